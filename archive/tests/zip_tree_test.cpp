/*
 * Lists ZIP archives as file trees and checks the trees, error texts and log lines that come out.
 * Fixture tests mostly write an archive below a temporary items folder with put, list it with
 * open, and compare the tree as one string made by shape. The parser lives as long as the fixture
 * and reads its time from now_, so a test ages cached listings by moving that field. Name cleaning
 * and duration texts are checked directly, without an archive.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/commands/file/file_tree.h"
#include "archive/zip_parser.h"
#include "archive_tools.h"
#include "file/item_path.h"
#include "file/tests/support.h"
#include "testing/zip_writer.h"

namespace file {
namespace {

namespace stdfs = std::filesystem;
namespace zw = testing_support::zip_writer;
using common::FileTree;
using testing::run;
using testing::shape;
using testing::TempDir;
using testing::write_file;

zw::Entry named(std::string name, std::uint16_t flags = 0) {
  zw::Entry e;
  e.name = std::move(name);
  e.data = "d";
  e.flags = flags;
  return e;
}

// The result has one piece more than folders: deep_name(2) gives "d/d/x".
std::string deep_name(std::size_t folders) {
  std::string name;
  for (std::size_t i = 0; i < folders; ++i) name += "d/";
  return name + "x";
}

class ZipTreeTest : public ::testing::Test {
 protected:
  // The parser's clock reads this field through the captured this pointer, so a change made
  // between two calls to open takes effect at the next one.
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
  zip_parser::ZipParser parser_{[this] { return now_; }};
  TempDir dir_;

  stdfs::path items() const { return dir_ / "Items"; }
  // The folder must stay the same as the id and work folder that open passes, or open looks in
  // another place.
  void put(const std::string& filename, const std::vector<zw::Entry>& entries) {
    write_file(items() / "b1/Pack" / filename, zw::write_zip(entries));
  }
  core::Result<FileTree> open(const std::string& filename) {
    return run(commands::file_tree::read_zip_file_tree(items(), "b1", {"Pack"}, filename, parser_));
  }
};

TEST(ZipNameCleaningTest, PiecesBecomeNamesAFileSystemAccepts) {
  // Device names are matched without regard to case, on the part before the first dot, and need
  // exactly one digit after com or lpt. In the last case 254 letters and a two-byte character make
  // 256 bytes; a cut at 255 would split the character, so it goes whole. The split literals keep
  // the letter b out of the hex escape before it.
  const std::pair<std::string, std::string> cases[] = {
      {"a:b?.txt", "ab.txt"},
      {"<x>|*\"y\\", "xy"},
      {"CON.txt", ""},
      {"con", ""},
      {"Com7", ""},
      {"lpt0.a.b", ""},
      {"com", "com"},
      {"cons", "cons"},
      {"com10", "com10"},
      {"...", ""},
      {".hidden", ".hidden"},
      {"readme. ", "readme"},
      {"a\x01\x1f"
       "b",
       "ab"},
      {"a\xc2\x85\xc2\x9f"
       "b\xc2\xa0",
       "ab\xc2\xa0"},
      {"", ""},
      {std::string(300, 'x'), std::string(255, 'x')},
      {std::string(254, 'x') + "\xc3\xa9", std::string(254, 'x')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(zip_parser::clean_piece(in), out) << in;
}

TEST_F(ZipTreeTest, EntryNamesBuildTheTree) {
  // A backslash separates folders like a slash, and ".." is cleaned to an empty name instead of
  // climbing, so "a/../b" puts b under a nameless folder inside a.
  put("a.zip", {named("dir/"), named("dir/a.txt"), named("x\\sub\\a.txt"), named("a/../b"), named("a:b?.txt"),
                named("CON.txt"), named("readme. "), named("dir/a.txt"),
                named("\x93\xfa\x96\x7b/"),               // Shift_JIS without the UTF-8 flag
                named("\x93\xfa\x96\x7b.txt", 0x0800)});  // flagged UTF-8 but is not: read as Shift_JIS
  auto tree = open("a.zip");
  ASSERT_TRUE(tree) << tree.error();
  // Folders come before files at each level, and the repeated dir/a.txt shows once. A folder's own
  // entry, such as "dir/", appears as a nameless file inside it, while CON.txt leaves the nameless
  // file at the top.
  EXPECT_EQ(shape(*tree),
            "'a'[''['b']],'dir'['','a.txt'],'x'['sub'['a.txt']],'\xe6\x97\xa5\xe6\x9c\xac'[''],'','ab.txt','readme',"
            "'\xe6\x97\xa5\xe6\x9c\xac.txt'");
}

TEST_F(ZipTreeTest, EmptyNamesAreLeftOutWithAWarning) {
  put("a.zip", {named(""), named("kept"), named("")});
  auto& logs = testing::capture_logs();
  auto tree = open("a.zip");
  ASSERT_TRUE(tree);
  EXPECT_EQ(shape(*tree), "'kept'");
  // There is one warning for each empty entry. Only names empty from the start are dropped; one
  // that cleaning empties stays in the tree.
  EXPECT_EQ(logs.take_messages(zip_parser::kFilenamesLogTarget),
            (std::vector<std::string>{"Ignoring empty filename", "Ignoring empty filename"}));
}

TEST_F(ZipTreeTest, OnlyZipFilesAreRead) {
  // The two names differ only in case, so this needs a file system that tells them apart;
  // otherwise the second archive would replace the first.
  put("X.ZIP", {named("a")});
  put("x.Zip", {named("b")});
  EXPECT_EQ(shape(open("X.ZIP").value()), "'a'");
  EXPECT_EQ(shape(open("x.Zip").value()), "'b'");
  auto& logs = testing::capture_logs();
  // ".zip" counts as a bare name without an extension, just as "zip" does.
  for (const std::string name : {"x.rar", "zip", ".zip"}) {
    write_file(items() / "b1/Pack" / name, "whatever");
    auto result = open(name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "File is not a ZIP file: " + (items() / "b1/Pack" / name).string());
  }
  auto lines = logs.take_messages(commands::file_tree::kLogTarget);
  // Stops the test here on a wrong count, since the next check reads the first element.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "Failed to extract ZIP file tree: File is not a ZIP file: " + (items() / "b1/Pack/x.rar").string() +
                " ( path: \"" + (items() / "b1/Pack/x.rar").string() + "\" )");
}

// Archives outside the item's folder are not opened: not by "..", an absolute name, an empty id
// or a link out of the folder, whether they exist there or not.
TEST_F(ZipTreeTest, ArchivesOutsideTheItemFolderAreRefusedWithoutALogLine) {
  write_file(dir_ / "outside/x.zip", zw::write_zip({named("secret")}));
  write_file(items() / "b2/y.zip", zw::write_zip({named("other item")}));
  put("in.zip", {named("inside")});
  stdfs::create_directory_symlink(dir_ / "outside", items() / "b1/Pack/out");
  struct Case {
    std::string id;
    std::vector<std::string> workdir;
    std::string filename;
  };
  // From Items/b1/Pack, three ".." lead up to the temporary folder. Items/b2 lies inside the items
  // folder but belongs to another item, so it is refused too. none.zip does not exist and still
  // gets the same error as x.zip. The bare link "out" has no ZIP extension, yet the error is about
  // its place, so that check comes first.
  const Case refused[] = {
      {"b1", {"Pack"}, "../../../outside/x.zip"},
      {"b1", {}, (dir_ / "outside/x.zip").string()},
      {"b1", {".."}, "b2/y.zip"},
      {"b1", {"..", "b2"}, "y.zip"},
      {"", {"b2"}, "y.zip"},
      {"b1", {"Pack", "out"}, "x.zip"},
      {"b1", {"Pack", "out"}, "none.zip"},
      {"b1", {"Pack"}, "out"},
  };
  auto& logs = testing::capture_logs();
  for (const auto& c : refused) {
    auto tree = run(commands::file_tree::read_zip_file_tree(items(), c.id, c.workdir, c.filename, parser_));
    ASSERT_FALSE(tree) << c.filename;
    EXPECT_EQ(tree.error(), "File is not in the base directory: " +
                                item_path::compose_item_path(items(), c.id, c.workdir, c.filename).string());
  }
  // The explicit length of 10 keeps the NUL and the ".zip" after it; without it the string would
  // end at "x.zip". The folder is the link from above, so the NUL error must come before the one
  // about the base directory.
  const std::string cut("x.zip\0.zip", 10);
  auto nul = run(commands::file_tree::read_zip_file_tree(items(), "b1", {"Pack", "out"}, cut, parser_));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "Path contains a NUL byte: " + (items() / "b1/Pack/out" / cut).string());
  EXPECT_TRUE(logs.take_messages(commands::file_tree::kLogTarget).empty());
  // An archive in the proper folder still opens, so the refusals above come from the paths and not
  // from the setup.
  EXPECT_EQ(shape(open("in.zip").value()), "'inside'");
}

TEST_F(ZipTreeTest, UnreadableArchivesFailWithTheCachesTexts) {
  write_file(items() / "b1/Pack/text.zip", "just some text");
  auto text = open("text.zip");
  ASSERT_FALSE(text);
  // The cache puts this prefix before any error of its compute step, even though the hashing
  // itself worked. A file that cannot be opened fails earlier and gets the other prefix.
  EXPECT_TRUE(text.error().starts_with("Failed to compute hash: Failed to read zip file: ")) << text.error();
  auto missing = open("missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read file: No such file or directory (os error 2)");
  // A truncated copy of a real archive fails the same way.
  put("whole.zip", {named("a"), named("b")});
  auto bytes = testing::read_file(items() / "b1/Pack/whole.zip");
  // A ZIP file closes with an end record of at least 22 bytes, so losing 10 bytes leaves that
  // record incomplete.
  write_file(items() / "b1/Pack/cut.zip", bytes.substr(0, bytes.size() - 10));
  auto cut = open("cut.zip");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("Failed to compute hash: Failed to read zip file: ")) << cut.error();
}

// A crafted name with tens of thousands of folders must not overflow the stack of whatever walks
// the tree; the deepest name the limit allows still lists.
TEST_F(ZipTreeTest, NamesNestedTooDeeplyFailInsteadOfOverflowingTheStack) {
  // With the final "x" the name has exactly kMaxPathDepth pieces.
  put("ok.zip", {named(deep_name(common::kMaxPathDepth - 1))});
  auto ok = open("ok.zip");
  ASSERT_TRUE(ok) << ok.error();
  // 30,000 folders make a name of 60,001 bytes, which still fits the 16-bit name length of a ZIP
  // entry. The harmless a.txt is not listed either: one such name fails the whole archive.
  put("deep.zip", {named("a.txt"), named(deep_name(30'000))});
  auto deep = open("deep.zip");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(),
            "Failed to compute hash: Failed to read zip file: an entry name nests deeper than 1024 folders");
}

TEST_F(ZipTreeTest, AnUnchangedArchiveIsServedFromTheCache) {
  put("a.zip", {named("one")});
  auto first = open("a.zip");
  ASSERT_TRUE(first);
  stdfs::remove(items() / "b1/Pack/a.zip");
  // Five seconds is within the ten for which the cache trusts a path's hash, so the removed file
  // is not missed.
  now_ += std::chrono::seconds(5);
  EXPECT_EQ(open("a.zip"), first);  // nothing opened
  put("a.zip", {named("two")});
  // Now 15 seconds have passed since the hash was taken, so the file is hashed again and its new
  // contents lead to a new tree.
  now_ += std::chrono::seconds(10);
  EXPECT_EQ(shape(open("a.zip").value()), "'two'");
}

TEST_F(ZipTreeTest, RealToolsArchivesListLikeZipinfo) {
  write_file(dir_ / "src/Assets/Models/body.fbx", "f");
  write_file(dir_ / "src/Assets/Textures/a.png", "p");
  write_file(dir_ / "src/readme.txt", "r");
  stdfs::create_directories(items() / "b1/Pack");
  // Running inside src with "." keeps the stored names relative to it. The zip program has to be
  // installed, and it stores entries for the folders, which show as nameless files below.
  ASSERT_TRUE(testing::sh(dir_ / "src", "zip -q -r " + testing::quote(items() / "b1/Pack/real.zip") + " ."));
  auto tree = open("real.zip");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(shape(*tree), "'Assets'['Models'['','body.fbx'],'Textures'['','a.png'],''],'readme.txt'");
}

TEST(DurationTextTest, UsesTheLargestUnitAndAllDigits) {
  using std::chrono::nanoseconds;
  // A value moves to the next unit once it reaches 1 of it, as 1000 does and 999 does not.
  // Trailing zeros are dropped, but no digit is rounded away: 1000000001 keeps all nine decimals.
  const std::pair<long long, std::string> cases[] = {{0, "0ns"},
                                                     {999, "999ns"},
                                                     {1000, "1µs"},
                                                     {1500000, "1.5ms"},
                                                     {2000000000, "2s"},
                                                     {1000000001, "1.000000001s"},
                                                     {12345678, "12.345678ms"}};
  for (const auto& [ns, text] : cases) EXPECT_EQ(commands::file_tree::duration_text(nanoseconds(ns)), text);
}

}  // namespace
}  // namespace file
