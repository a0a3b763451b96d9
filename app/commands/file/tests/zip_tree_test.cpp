/*
 * Checks how the entry names of a ZIP archive become a file tree, which archives are refused with
 * which text, and when a tree is answered again from the cache. The fixture writes archives into
 * the folder of one item and reads them through the listing command with one parser per test, so a
 * later read can meet what an earlier one left behind. The parser asks the fixture for the time,
 * which lets a test move the clock instead of waiting. A slower reference tree, built from the
 * archive reader's own entries, is compared with the listing over thousands of names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "app/commands/file/file_tree.h"
#include "archive/tests/archive_tools.h"
#include "archive/zip_parser.h"
#include "file/item_path.h"
#include "file/tests/support.h"
#include "testing/zip_writer.h"
#include "zip/archive.h"

namespace app::commands::file::file_tree {
namespace {

namespace stdfs = std::filesystem;
namespace zw = testing_support::zip_writer;
using ::archive::testing::shape;
using ::file::common::FileTree;
using ::file::testing::run;
using ::file::testing::TempDir;
using ::file::testing::write_file;

// An entry with one byte of content, even when the name ends in "/". `flags` is the ZIP general
// purpose bit field, in which 0x0800 declares the name to be UTF-8.
zw::Entry named(std::string name, std::uint16_t flags = 0) {
  zw::Entry e;
  e.name = std::move(name);
  e.data = "d";
  e.flags = flags;
  return e;
}

// The leaf comes on top of the folders: `deep_name(3)` is "d/d/d/x", which has four pieces.
std::string deep_name(std::size_t folders) {
  std::string name;
  for (std::size_t i = 0; i < folders; ++i) name += "d/";
  return name + "x";
}

// The tree the names of `zip` make when every entry is taken from the archive reader and each
// piece between "/" and "\\" is cleaned on its own: what the listing must give, however it gets there.
FileTree reference_tree(const std::string& zip) {
  auto bytes = std::vector<std::uint8_t>(zip.begin(), zip.end());
  auto archive = ::zip::archive::ZipArchive::open(std::make_shared<::zip::byte_source::MemorySource>(std::move(bytes)));
  EXPECT_TRUE(archive) << archive.error();
  ::file::common::TreeBuilder builder;
  // EXPECT only records the failure and goes on, and ASSERT cannot be used in a function that
  // returns a value. This return keeps the loop from reading entries of an archive that did not
  // open.
  if (!archive) return {};
  for (const auto& entry : archive->entries()) {
    // The listing leaves empty names out, so the reference must do the same.
    if (entry.name.empty()) continue;
    std::string cleaned;
    std::size_t start = 0;
    const std::string& name = entry.name;
    // `i` runs one past the last character so that the end of the name closes the last piece. For
    // "trail/" that piece starts at 6, the length of the name, where `substr` still gives an empty
    // view instead of throwing.
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
      cleaned += ::archive::zip_parser::clean_piece(std::string_view(name).substr(start, i - start));
      // Either separator is written back as "/", so "x\y/z" is inserted with the same folders as
      // "x/y/z". The end of the name adds none.
      if (i < name.size()) cleaned += '/';
      start = i + 1;
    }
    builder.insert(cleaned, std::nullopt);
  }
  return builder.finish();
}

// A fresh fixture is built for each test, so the folder, the clock and the parser start over and
// no tree is carried from one test to the next.
class ZipTreeTest : public ::testing::Test {
 protected:
  // The parser's lambda reads this field at each call, so adding seconds to it moves the parser's
  // time at once. It is declared before `parser_` so that it already has its value while the
  // parser is being built.
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
  ::archive::zip_parser::ZipParser parser_{[this] { return now_; }};
  TempDir dir_;

  stdfs::path items() const { return dir_ / "Items"; }
  // Writes to the place `shared` and `open` read from, id "b1" and folder "Pack". Using a filename
  // again replaces that archive.
  void put(const std::string& filename, const std::vector<zw::Entry>& entries) {
    write_file(items() / "b1/Pack" / filename, zw::write_zip(entries));
  }
  // Answers the parser's own tree, so tests can compare pointers to see whether two reads share
  // it. `open` is for tests that look only at the contents.
  core::Result<::archive::zip_parser::Tree> shared(const std::string& filename) {
    return run(app::commands::file::file_tree::read_zip_file_tree(items(), "b1", {"Pack"}, filename, parser_));
  }
  core::Result<FileTree> open(const std::string& filename) {
    auto tree = shared(filename);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return (*tree)->branches();
  }
};

TEST_F(ZipTreeTest, EntryNamesBuildTheTree) {
  put("a.zip", {named("dir/"), named("dir/a.txt"), named("x\\sub\\a.txt"), named("a/../b"), named("a:b?.txt"),
                named("CON.txt"), named("readme. "), named("dir/a.txt"),
                named("\x93\xfa\x96\x7b/"),               // Shift_JIS without the UTF-8 flag
                named("\x93\xfa\x96\x7b.txt", 0x0800)});  // flagged UTF-8 but is not: read as Shift_JIS
  auto tree = open("a.zip");
  ASSERT_TRUE(tree) << tree.error();
  // Folders are listed before files at each level. "dir/" leaves a file with an empty name in its
  // folder, and the repeated "dir/a.txt" appears once. ".." becomes an empty folder name instead
  // of climbing, so "a/../b" gives 'a'[''['b']]. "CON.txt" is cleaned down to the empty name at
  // the top, while "a:b?.txt" only loses its two forbidden characters. Both Shift_JIS names come
  // out as UTF-8.
  EXPECT_EQ(shape(*tree),
            "'a'[''['b']],'dir'['','a.txt'],'x'['sub'['a.txt']],'\xe6\x97\xa5\xe6\x9c\xac'[''],'','ab.txt','readme',"
            "'\xe6\x97\xa5\xe6\x9c\xac.txt'");
}

// Names that need no cleaning are taken as the directory holds them; every other name goes
// through the cleaning rules. Both must give what cleaning every name would, in one tree.
TEST_F(ZipTreeTest, NamesListAsIfEveryPieceWereCleaned) {
  std::vector<zw::Entry> entries;
  // Reserved device names stand beside near misses, such as "nul" and "nulx" or "lpt1" and "lpt",
  // because a shortcut for plain names is most likely to go wrong at that border. The rest vary
  // dots, spaces, empty pieces, both separators, control characters and forbidden characters.
  for (const std::string name : {"Assets/a.png",
                                 "Assets\\b.png",
                                 "Assets/c.png",
                                 "aux",
                                 "aux.txt",
                                 "Aux/x",
                                 "auxiliary",
                                 "nul",
                                 "Nul.x/y",
                                 "nulx",
                                 "lpt1",
                                 "lpt",
                                 "LPT9.a",
                                 "com9.txt",
                                 "com",
                                 "conx",
                                 "con",
                                 "prn.",
                                 "p",
                                 "a./b",
                                 "a /b",
                                 "a.b/c",
                                 "..",
                                 "./x",
                                 ".x",
                                 "a//b",
                                 "/lead",
                                 "trail/",
                                 "x\\y/z",
                                 "tab\tname",
                                 "del\x7f",
                                 "nb\xc2\xa0sp",
                                 "c1\xc2\x85x",
                                 "q\"uote",
                                 "st*r",
                                 "pi|pe",
                                 "co:lon",
                                 "\xe6\x97\xa5\xe6\x9c\xac/x"}) {
    entries.push_back(named(name));
  }
  entries.push_back(named("long/" + std::string(255, 'x')));
  entries.push_back(named("long/" + std::string(256, 'y')));
  // 254 letters and one two-byte character make 255 characters but 256 bytes, so a length counted
  // in the other unit than the cleaning rules use can show up as a difference.
  entries.push_back(named(std::string(254, 'z') + "\xc3\xa9/z"));
  entries.push_back(named("\x93\xfa\x96\x7b/sjis"));
  // The header name is plain ASCII, but the entry carries a second name with a colon and a
  // non-ASCII letter. A listing that judged by the header name alone could miss it.
  zw::Entry unicode = named("ascii-only/name");
  unicode.unicode_path = "uni:code/na\xc3\xafve";
  entries.push_back(unicode);
  // Random names over the characters the rules look at, with a fixed seed.
  std::mt19937 rng(16);
  // The last three bytes can meet by chance as a two-byte UTF-8 character or stand alone as
  // invalid UTF-8, so decoding is exercised along with cleaning.
  const std::string alphabet = "aAcCoOnNuUxXlLpPtT19./\\: *?\x01\xc2\x85\xa0";
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 13, so empty names can occur as well. Taking remainders of the
    // generator's output, which the standard fixes, gives the same names with every standard
    // library; a distribution object would not.
    std::string name(rng() % 14, ' ');
    for (char& c : name) c = alphabet[rng() % alphabet.size()];
    entries.push_back(named(name));
  }
  // The same bytes go to the file and to the reference, so a difference can only come from how the
  // names were handled.
  const std::string zip = zw::write_zip(entries);
  write_file(items() / "b1/Pack/names.zip", zip);
  auto tree = open("names.zip");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(*tree, reference_tree(zip));
}

// The listing refuses what the archive reader refuses, with the reader's words, and only then
// looks at the names.
TEST_F(ZipTreeTest, ArchivesTheReaderRefusesFailWithItsText) {
  // The empty name here and the 2,000 folders of the third entry would each cause a message of
  // their own. Neither may appear, because the overlap has to be found before the names are looked
  // at.
  zw::Entry first = named("");
  first.data = std::string(100, 'a');
  // Stored data keeps its full 100 bytes. A local header with an empty name takes 30 bytes, so the
  // data covers offsets 30 to 129 and the offset 40 below falls inside it; compressed, the run of
  // one letter could end before that.
  first.method = zw::Stored;
  zw::Entry second = named("b");
  second.recorded_offset = 40;  // inside the first entry's data
  const std::string zip = zw::write_zip({first, second, named(deep_name(2'000))});
  write_file(items() / "b1/Pack/overlap.zip", zip);
  auto bytes = std::vector<std::uint8_t>(zip.begin(), zip.end());
  auto reader = ::zip::archive::ZipArchive::open(std::make_shared<::zip::byte_source::MemorySource>(std::move(bytes)));
  // Makes sure the premise holds: without a refusal by the reader there would be no text to
  // compare with.
  ASSERT_FALSE(reader);
  auto& logs = ::file::testing::capture_logs();
  auto tree = open("overlap.zip");
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), "Failed to compute hash: Failed to read zip file: " + reader.error());
  EXPECT_TRUE(logs.take_messages(::archive::zip_parser::kFilenamesLogTarget).empty());
}

TEST_F(ZipTreeTest, EmptyNamesAreLeftOutWithAWarning) {
  put("a.zip", {named(""), named("kept"), named("")});
  auto& logs = ::file::testing::capture_logs();
  auto tree = open("a.zip");
  ASSERT_TRUE(tree);
  EXPECT_EQ(shape(*tree), "'kept'");
  // Each empty entry gives its own warning, so two of them give two equal lines.
  EXPECT_EQ(logs.take_messages(::archive::zip_parser::kFilenamesLogTarget),
            (std::vector<std::string>{"Ignoring empty filename", "Ignoring empty filename"}));
}

TEST_F(ZipTreeTest, OnlyZipFilesAreRead) {
  put("X.ZIP", {named("a")});
  put("x.Zip", {named("b")});
  EXPECT_EQ(shape(open("X.ZIP").value()), "'a'");
  EXPECT_EQ(shape(open("x.Zip").value()), "'b'");
  auto& logs = ::file::testing::capture_logs();
  // "zip" has no dot, and a leading dot alone does not start an extension for std::filesystem, so
  // ".zip" has none either. The files are written first, so the refusal is about the name and not
  // about a missing file.
  for (const std::string name : {"x.rar", "zip", ".zip"}) {
    write_file(items() / "b1/Pack" / name, "whatever");
    auto result = open(name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "File is not a ZIP file: " + (items() / "b1/Pack" / name).string());
  }
  auto lines = logs.take_messages(app::commands::file::file_tree::kLogTarget);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "Failed to extract ZIP file tree: File is not a ZIP file: " + (items() / "b1/Pack/x.rar").string() +
                " ( path: \"" + (items() / "b1/Pack/x.rar").string() + "\" )");
}

// Archives outside the item's folder are not opened: not by "..", an absolute name, an empty id
// or a link out of the folder, whether they exist there or not.
TEST_F(ZipTreeTest, ArchivesOutsideTheItemFolderAreRefusedWithoutALogLine) {
  // Both archives are valid and would list if they were opened, so the refusals below come from
  // where they lie.
  write_file(dir_ / "outside/x.zip", zw::write_zip({named("secret")}));
  write_file(items() / "b2/y.zip", zw::write_zip({named("other item")}));
  put("in.zip", {named("inside")});
  stdfs::create_directory_symlink(dir_ / "outside", items() / "b1/Pack/out");
  struct Case {
    std::string id;
    std::vector<std::string> workdir;
    std::string filename;
  };
  // "b2/y.zip" lies under the items folder yet is refused, so being somewhere below that folder is
  // not enough. An empty id would turn the items folder itself into the item's folder. The last
  // case has no .zip ending but gets the base directory text, which shows that the place is
  // checked before the extension.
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
  auto& logs = ::file::testing::capture_logs();
  for (const auto& c : refused) {
    auto tree = run(app::commands::file::file_tree::read_zip_file_tree(items(), c.id, c.workdir, c.filename, parser_));
    ASSERT_FALSE(tree) << c.filename;
    // The text shows the path as it was asked for, with its ".." pieces and links unresolved.
    EXPECT_EQ(tree.error(), "File is not in the base directory: " +
                                ::file::item_path::compose_item_path(items(), c.id, c.workdir, c.filename).string());
  }
  // The length is given because a string built from the literal alone would stop at the NUL: 5
  // characters, the NUL and 4 more make 10. The name ends in .zip as a string but in "x.zip" for
  // the system. The folder leads outside too, so the NUL text shows that this check comes first.
  const std::string cut("x.zip\0.zip", 10);
  auto nul = run(app::commands::file::file_tree::read_zip_file_tree(items(), "b1", {"Pack", "out"}, cut, parser_));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "Path contains a NUL byte: " + (items() / "b1/Pack/out" / cut).string());
  EXPECT_TRUE(logs.take_messages(app::commands::file::file_tree::kLogTarget).empty());
  EXPECT_EQ(shape(open("in.zip").value()), "'inside'");
}

TEST_F(ZipTreeTest, UnreadableArchivesFailWithTheCachesTexts) {
  write_file(items() / "b1/Pack/text.zip", "just some text");
  auto text = open("text.zip");
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("Failed to compute hash: Failed to read zip file: ")) << text.error();
  auto missing = open("missing.zip");
  ASSERT_FALSE(missing);
  // A file that cannot be opened gets the system's text without the "Failed to compute hash"
  // prefix that unreadable contents get.
  EXPECT_EQ(missing.error(), "Failed to read file: No such file or directory (os error 2)");
  // A truncated copy of a real archive fails the same way.
  put("whole.zip", {named("a"), named("b")});
  auto bytes = ::file::testing::read_file(items() / "b1/Pack/whole.zip");
  // The record that ends a ZIP file is at least 22 bytes long, so losing the last 10 leaves it
  // incomplete.
  write_file(items() / "b1/Pack/cut.zip", bytes.substr(0, bytes.size() - 10));
  auto cut = open("cut.zip");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("Failed to compute hash: Failed to read zip file: ")) << cut.error();
}

// A crafted name with tens of thousands of folders must not overflow the stack of whatever walks
// the tree; the deepest name the limit allows still lists.
TEST_F(ZipTreeTest, NamesNestedTooDeeplyFailInsteadOfOverflowingTheStack) {
  // One folder fewer than the limit, plus the leaf, makes exactly `kMaxPathDepth` pieces.
  put("ok.zip", {named(deep_name(::file::common::kMaxPathDepth - 1))});
  auto ok = open("ok.zip");
  ASSERT_TRUE(ok) << ok.error();
  // The harmless "a.txt" shows that one name that is too deep fails the whole archive; the other
  // entries are not listed without it.
  put("deep.zip", {named("a.txt"), named(deep_name(30'000))});
  auto deep = open("deep.zip");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(),
            "Failed to compute hash: Failed to read zip file: an entry name nests deeper than 1024 folders");
}

TEST_F(ZipTreeTest, AnUnchangedArchiveIsServedFromTheCache) {
  put("a.zip", {named("one")});
  auto first = shared("a.zip");
  ASSERT_TRUE(first);
  stdfs::remove(items() / "b1/Pack/a.zip");
  // The archive is already deleted, so an answer 5 seconds after the first read can only come from
  // memory.
  now_ += std::chrono::seconds(5);
  auto again = shared("a.zip");  // nothing opened
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first->get());  // the cache's own tree, not a copy
  put("a.zip", {named("two")});
  // The clock is now 15 seconds past the first read and 10 past the last one, and this time the
  // replaced archive is noticed.
  now_ += std::chrono::seconds(10);
  EXPECT_EQ(shape(open("a.zip").value()), "'two'");
  EXPECT_EQ(shape((*first)->branches()), "'one'");  // a tree already answered stays as it was
  // Equal contents share one tree; a rewritten archive gets its own.
  put("copy.zip", {named("one")});
  auto copy = shared("copy.zip");
  ASSERT_TRUE(copy);
  // The filename differs but the bytes are the same, so the tree is found by content, even after
  // "a.zip" has moved on to another one.
  EXPECT_EQ(copy->get(), first->get());
  put("a.zip", {named("three")});
  now_ += std::chrono::seconds(11);
  auto third = shared("a.zip");
  ASSERT_TRUE(third);
  EXPECT_EQ(shape((*third)->branches()), "'three'");
  // `first` still holds its tree, so that address cannot have been used again and unequal pointers
  // mean two trees.
  EXPECT_NE(third->get(), first->get());
}

TEST_F(ZipTreeTest, RealToolsArchivesListLikeZipinfo) {
  write_file(dir_ / "src/Assets/Models/body.fbx", "f");
  write_file(dir_ / "src/Assets/Textures/a.png", "p");
  write_file(dir_ / "src/readme.txt", "r");
  stdfs::create_directories(items() / "b1/Pack");
  // Needs the `zip` program; without it the test fails here instead of being skipped.
  ASSERT_TRUE(::archive::testing::sh(dir_ / "src",
                                     "zip -q -r " + ::archive::testing::quote(items() / "b1/Pack/real.zip") + " ."));
  auto tree = open("real.zip");
  ASSERT_TRUE(tree) << tree.error();
  // `zip -r` also stores an entry for each folder, which is where the empty names come from. In
  // 'Assets' the empty name is last because folders are listed first.
  EXPECT_EQ(shape(*tree), "'Assets'['Models'['','body.fbx'],'Textures'['','a.png'],''],'readme.txt'");
}

TEST(DurationTextTest, UsesTheLargestUnitAndAllDigits) {
  using std::chrono::nanoseconds;
  // The unit is the largest one that gives at least 1, so 999 stays in ns and 1000 becomes "1µs".
  // Trailing zeros are dropped, but nothing is rounded: 1000000001 keeps all nine decimals.
  const std::pair<long long, std::string> cases[] = {{0, "0ns"},
                                                     {999, "999ns"},
                                                     {1000, "1µs"},
                                                     {1500000, "1.5ms"},
                                                     {2000000000, "2s"},
                                                     {1000000001, "1.000000001s"},
                                                     {12345678, "12.345678ms"}};
  for (const auto& [ns, text] : cases) EXPECT_EQ(app::commands::file::file_tree::duration_text(nanoseconds(ns)), text);
}

}  // namespace
}  // namespace app::commands::file::file_tree
