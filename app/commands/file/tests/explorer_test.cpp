// Listing an item's folder and composing paths: the read-only folder-view commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/file/explorer.h"
#include "file/item_path.h"
#include "file/tests/support.h"

namespace app::commands::file::explorer {
namespace {

namespace stdfs = std::filesystem;
using ::file::testing::run;
using ::file::testing::TempDir;
using ::file::testing::write_file;

// A directory entry without its time, which would differ from run to run. An absent extension and
// an empty one are different values here: a name without an extension has none, while "dot." has
// an empty one.
struct Row {
  std::string name;
  std::optional<std::string> extension;
  bool is_directory;
  std::uint64_t size;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const std::vector<DirEntry>& entries) {
  std::vector<Row> out;
  for (const auto& e : entries) out.push_back({e.name, e.extension, e.is_directory, e.size_in_bytes});
  return out;
}

TEST(GetFileEntriesTest, ListsFoldersFirstWithLinksAsThemselves) {
  TempDir dir;
  const auto folder = dir / "Items/b42/Textures";
  write_file(folder / "b.txt", "bb");
  write_file(folder / "a.TXT", "a");
  write_file(folder / "A", "");
  write_file(folder / "archive.tar.gz", "zzz");
  write_file(folder / ".gitignore", "");
  write_file(folder / "dot.", "");
  stdfs::create_directories(folder / "Zeta");
  stdfs::create_directories(folder / "alpha.old");
  // A link to a folder; it must be listed among the files, with its own size, and not as a folder.
  stdfs::create_directory_symlink(folder / "Zeta", folder / "zlink.d");
  // The byte 0xff cannot occur in UTF-8, so the listing has to replace it with U+FFFD to yield
  // valid text.
  write_file(folder / "bad\xff.txt", "");

  auto entries = run(get_file_entries(dir / "Items", "b42", {"Textures"}));
  ASSERT_TRUE(entries) << entries.error();
  // The size of a symbolic link is the length of the target path stored in it, which depends on
  // the temporary folder's name.
  const auto link_size = stdfs::read_symlink(folder / "zlink.d").native().size();
  // The order ignores letter case: "alpha.old" precedes "Zeta", though by byte value "Z" sorts
  // before "a". Folders have no extension even with a dot in the name, a leading dot starts none,
  // and "archive.tar.gz" keeps just the last part.
  EXPECT_EQ(rows(*entries), (std::vector<Row>{{"alpha.old", std::nullopt, true, 0},
                                              {"Zeta", std::nullopt, true, 0},
                                              {".gitignore", std::nullopt, false, 0},
                                              {"A", std::nullopt, false, 0},
                                              {"a.TXT", "TXT", false, 1},
                                              {"archive.tar.gz", "gz", false, 3},
                                              {"b.txt", "txt", false, 2},
                                              {"bad\uFFFD.txt", "txt", false, 0},
                                              {"dot.", "", false, 0},
                                              {"zlink.d", "d", false, link_size}}));
}

TEST(GetFileEntriesTest, TakesTheLastWriteTimeInUtc) {
  TempDir dir;
  write_file(dir / "Items/b42/f", "");
  // UTIME_OMIT leaves the access time alone. The second pair sets the write time to 1714552200
  // seconds and 250,000,000 nanoseconds, which is 08:30:00.250 UTC on 1 May 2024.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1714552200, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "Items/b42/f").c_str(), times, 0), 0);
  auto entries = run(get_file_entries(dir / "Items", "b42", {}));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(core::to_json_text((*entries)[0].updated_at), "2024-05-01T08:30:00.250Z");
}

TEST(GetFileEntriesTest, AMissingFolderIsEmptyAndAFileIsAnError) {
  TempDir dir;
  auto& logs = ::file::testing::capture_logs();
  // Nothing has been created yet, not even the item's folder, and still the answer is an empty
  // list without a log line.
  auto missing = run(get_file_entries(dir / "Items", "b42", {}));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  EXPECT_TRUE(logs.take().empty());

  write_file(dir / "Items/b42/file", "x");
  // The name is plain and lies inside the item folder, so the containment check lets it through
  // and the failure comes from reading a file as a folder.
  auto file = run(get_file_entries(dir / "Items", "b42", {"file"}));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a directory (os error 20)");
  EXPECT_EQ(logs.take_messages(kLogTarget),
            std::vector<std::string>{"Failed to read directory: Not a directory (os error 20) ( path: \"" +
                                     (dir / "Items/b42/file").string() + "\" )"});
}

// Only the item's own folder and what really lies below it: every way out is refused alike,
// whether the place outside exists or not; places inside answer as before.
TEST(GetFileEntriesTest, StaysInsideTheItemFolder) {
  TempDir dir;
  write_file(dir / "Items/b42/Textures/skin.png", "p");
  write_file(dir / "Items/other/secret.txt", "s");
  write_file(dir / "outside/secret.txt", "s");
  // Two links with plain names, one leading out of the item folder and one staying within it; they
  // can be told apart only by resolving them.
  stdfs::create_directory_symlink(dir / "outside", dir / "Items/b42/out");
  stdfs::create_directory_symlink(dir / "Items/b42/Textures", dir / "Items/b42/in");
  struct Case {
    std::string id;
    std::vector<std::string> workdir;
  };
  // Covers parts that are "..", ".", empty, absolute or made of several names, and the link that
  // leads out. "out" followed by "none" does not exist as a whole, so the check must resolve the
  // part that does exist; answering an empty list would reveal that nothing is there.
  const Case refused[] = {
      {"b42", {".."}},
      {"b42", {"..", "other"}},
      {"b42", {"..", "..", "..", "..", "etc"}},
      {"", {}},
      {".", {}},
      {"..", {}},
      {"b42", {"/etc"}},
      {"/etc", {}},
      {"b42", {"Textures/../.."}},
      {"b42", {"out"}},
      {"b42", {"out", "none"}},
      {"b42", {"Textures", ""}},
  };
  for (const auto& c : refused) {
    auto entries = run(get_file_entries(dir / "Items", c.id, c.workdir));
    ASSERT_FALSE(entries) << c.id << "/" << (c.workdir.empty() ? "" : c.workdir.back());
    EXPECT_EQ(entries.error(),
              "File is not in the base directory: " +
                  ::file::item_path::compose_item_path(dir / "Items", c.id, c.workdir, std::nullopt).string());
  }
  // A NUL must not cut the name: "Textures\0x" is not Textures.
  const std::string cut("Textures\0x", 10);
  auto nul = run(get_file_entries(dir / "Items", "b42", {cut}));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "Path contains a NUL byte: " + (dir / "Items/b42" / cut).string());

  // 5000 characters exceed the 255 bytes Linux file systems commonly allow for a name. The
  // system's error must come through instead of the empty list given for a missing folder.
  auto long_name = run(get_file_entries(dir / "Items", "b42", {std::string(5000, 'x')}));
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error(), "File name too long (os error 36)");

  auto own = run(get_file_entries(dir / "Items", "b42", {}));
  ASSERT_TRUE(own) << own.error();
  // Textures and the two links: the link that leads out is still listed as an entry, although
  // entering it is refused.
  EXPECT_EQ(own->size(), 3u);
  auto linked = run(get_file_entries(dir / "Items", "b42", {"in"}));  // a link that stays inside
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(rows(*linked), (std::vector<Row>{{"skin.png", "png", false, 1}}));
  // Two missing levels below the item folder give an empty list, in contrast to the refused "out"
  // and "none" above.
  auto missing = run(get_file_entries(dir / "Items", "b42", {"none", "deeper"}));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

TEST(ResolveAbsolutePathTest, ComposesWithoutTesting) {
  struct Case {
    std::vector<std::string> workdir;
    std::string name;
    const char* expected;
  };
  // An empty name leaves a trailing slash, ".." is kept as written, and an absolute name replaces
  // everything before it, as joining with std::filesystem::path does. None of these paths needs to
  // exist.
  const Case cases[] = {
      {{}, "", "/data/Items/b42/"},
      {{"Textures", "Body"}, "", "/data/Items/b42/Textures/Body/"},
      {{}, "a.png", "/data/Items/b42/a.png"},
      {{".."}, "x", "/data/Items/b42/../x"},
      {{}, "/etc", "/etc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(resolve_absolute_path("/data/Items", "b42", c.workdir, c.name)), c.expected);
}

}  // namespace
}  // namespace app::commands::file::explorer
