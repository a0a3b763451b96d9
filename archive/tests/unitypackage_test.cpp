/*
 * Packs small Unity packages with the tar command and reads them back as folder trees through
 * read_unitypackage_file_tree, checking the tree, the error text or the log. The fixture writes
 * members to a staging folder, archives them into the item folder and opens them with one parser
 * per test. That parser remembers a path's result for ten seconds of a clock the test moves by
 * hand, so a test that rewrites a package must advance now_ before it can see the new content.
 * Inside a package, the entries of one asset are matched by their folder.
 */
#include "archive/unitypackage.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/commands/file/file_tree.h"
#include "archive_tools.h"
#include "file/item_path.h"
#include "file/tests/support.h"
#include "zip/encoding.h"

namespace archive {
namespace {

namespace stdfs = std::filesystem;
using file::common::FileTree;
using file::testing::read_file;
using file::testing::run;
using file::testing::TempDir;
using file::testing::write_file;
using testing::quote;
using testing::sh;
using testing::shape;

struct Member {
  std::string name;  // below the staging folder
  std::string content;
};

class UnityPackageTest : public ::testing::Test {
 protected:
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
  // The clock reads now_ through this, so moving now_ forward ages what the parser remembers
  // without waiting. now_ is declared first and is therefore set before the parser exists.
  unitypackage::UnityPackageParser parser_{[this] { return now_; }};
  TempDir dir_;

  stdfs::path folder() const { return dir_ / "Items/b1"; }
  // A package written by tar in the given format, members in the given order.
  void pack(const std::string& filename, const std::vector<Member>& members, const std::string& format = "gnu",
            bool dot_prefix = false, bool compress = true) {
    // Clears what an earlier pack in the same test left, so that its files and folders cannot
    // clash with the new members.
    stdfs::remove_all(dir_ / "stage");
    std::string list;
    for (const auto& m : members) {
      write_file(dir_ / "stage" / m.name, m.content);
      // Members are named one by one instead of archiving the folder, since tar then stores them
      // in this order, on which the duplicate-path test relies.
      list += " " + quote(dot_prefix ? "./" + m.name : m.name);
    }
    stdfs::create_directories(folder());
    const std::string flags = compress ? "-czf" : "-cf";
    // A failed ASSERT in a helper leaves only the helper, not the test that called it; the failure
    // is still recorded.
    ASSERT_TRUE(sh(dir_ / "stage", "tar --format=" + format + " " + flags + " " + quote(folder() / filename) + list));
  }
  // The item is b1 with no subfolder, and each call shares parser_, so a second open of the same
  // name within ten seconds can be answered from memory.
  core::Result<FileTree> open(const std::string& filename) {
    return run(
        app::commands::file::file_tree::read_unitypackage_file_tree(dir_ / "Items", "b1", {}, filename, parser_));
  }
};

TEST(Utf8ErrorTest, NamesTheBadSequenceLikeTheStandardLibrary) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xe2\x82"
       "x",
       "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xf0\x9f\x98"
       "x",
       "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, error] : cases)
    EXPECT_EQ(unitypackage::utf8_error(zip::encoding::as_bytes(bytes)), error) << bytes;
}

TEST_F(UnityPackageTest, EveryTarFormatGivesTheSameTree) {
  // With "/pathname" the name is 159 bytes, more than the 100 of a tar header's name field, so
  // each format has to store it in its own extended way.
  const std::string long_id(150, 'f');
  const std::vector<Member> members = {{long_id + "/pathname", "Assets/Long/x.prefab"},
                                       {long_id + "/asset", "binary"},
                                       {"0a1b/pathname", "Assets/Long"},
                                       {"0a1b/preview.png", "PNG"}};
  for (const std::string format : {"gnu", "pax", "ustar", "oldgnu", "posix"}) {
    for (bool dot : {false, true}) {
      pack("p.unitypackage", members, format, dot);
      // The same file name is packed again on each pass. Eleven seconds put the remembered result
      // past its ten, so each variant is really read.
      now_ += std::chrono::seconds(11);
      auto tree = open("p.unitypackage");
      ASSERT_TRUE(tree) << format << ": " << tree.error();
      // "Assets/Long" is an asset with a preview and also the folder of x.prefab, so a single node
      // has to carry both. UE5H is "PNG" in base64.
      EXPECT_EQ(shape(*tree), "'Assets'['Long'=UE5H['x.prefab']]") << format << (dot ? " with ./" : "");
    }
  }
}

TEST_F(UnityPackageTest, AssetsAreMatchedByFolderWhateverTheLetterCase) {
  pack("X.UnityPackage", {{"ABCD/Pathname", "Assets/a.png"},
                          {"abcd/PREVIEW.PNG", "\x89PNG"},
                          {"only/preview.png", "lonely"},
                          {"nopreview/pathname", "Assets/b.mat"},
                          {"newline/pathname", "Assets/c.txt\n"},
                          {"other/asset.meta", "ignored"}});
  auto tree = open("X.UnityPackage");
  ASSERT_TRUE(tree) << tree.error();
  // The folders "only" and "other" have no pathname entry and so add nothing to the tree. The
  // newline at the end of a pathname stays part of the name.
  EXPECT_EQ(shape(*tree), "'Assets'['a.png'=iVBORw==,'b.mat','c.txt\n']");
  EXPECT_TRUE(model::describe::to_json(*tree).value().starts_with(
      R"([{"filename":"Assets","preview_png_base64":null,"children":[{"filename":"a.png","preview_png_base64":"iVBORw==")"));
}

TEST_F(UnityPackageTest, DuplicatePathsTakeThePreviewOfTheFirstInTheArchive) {
  const Member one_path{"one/pathname", "Assets/same"}, one_preview{"one/preview.png", "1"};
  const Member two_path{"two/pathname", "Assets/same"}, two_preview{"two/preview.png", "2"};
  // Both packages hold the same four entries and differ in order alone. Each gives the node the
  // preview of the asset packed first: MQ== is "1" and Mg== is "2".
  pack("a.unitypackage", {one_path, one_preview, two_path, two_preview});
  pack("b.unitypackage", {two_path, two_preview, one_path, one_preview});
  EXPECT_EQ(shape(open("a.unitypackage").value()), "'Assets'['same'=MQ==]");
  EXPECT_EQ(shape(open("b.unitypackage").value()), "'Assets'['same'=Mg==]");
}

TEST_F(UnityPackageTest, WrongNamesAndMissingFilesFailWithTheirKind) {
  pack("X.zip", {{"a/pathname", "x"}});
  // Both archives are valid, so the refusal comes from the name alone. To std::filesystem,
  // ".unitypackage" is a stem without an extension.
  pack(".unitypackage", {{"a/pathname", "x"}});
  auto& logs = file::testing::capture_logs();
  for (const std::string name : {"X.zip", ".unitypackage"}) {
    auto result = open(name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File is not a Unity package: " + (folder() / name).string());
  }
  auto missing = open("gone.unitypackage");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to handle cache: No such file or directory (os error 2)");
  auto lines = logs.take_messages(app::commands::file::file_tree::kLogTarget);
  // Each of the three failed opens logs one line, so the missing file's is the last. The log adds
  // the path, which that error text itself does not contain.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Failed to extract Unity package file tree (path: \"" +
                          (folder() / "gone.unitypackage").string() + "\"): " + missing.error());
}

TEST_F(UnityPackageTest, PackagesOutsideTheItemFolderAreRefused) {
  pack("in.unitypackage", {{"a/pathname", "Assets/in"}});
  stdfs::create_directories(dir_ / "outside");
  stdfs::copy_file(folder() / "in.unitypackage", dir_ / "outside/x.unitypackage");
  stdfs::create_directory_symlink(dir_ / "outside", folder() / "out");
  struct Case {
    std::string id;
    std::vector<std::string> workdir;
    std::string filename;
  };
  // The ".." and the empty id spell ways back to the real in.unitypackage and must be refused all
  // the same. The linked folder is tried with a file that exists and with one that does not. In
  // the last name a C string would end at the NUL and name the real package, while the full 29
  // bytes still end in the right extension.
  const Case refused[] = {
      {"b1", {}, "../../outside/x.unitypackage"},
      {"b1", {}, (dir_ / "outside/x.unitypackage").string()},
      {"b1", {".."}, "b1/in.unitypackage"},
      {"", {"b1"}, "in.unitypackage"},
      {"b1", {"out"}, "x.unitypackage"},
      {"b1", {"out"}, "none.unitypackage"},
      {"b1", {}, std::string("in.unitypackage\0.unitypackage", 29)},
  };
  for (const auto& c : refused) {
    auto tree = run(app::commands::file::file_tree::read_unitypackage_file_tree(dir_ / "Items", c.id, c.workdir,
                                                                                c.filename, parser_));
    ASSERT_FALSE(tree) << c.filename;
    // The message must show the path as joined from its parts, not as resolved, so the test
    // composes it the same way.
    const auto path = file::item_path::compose_item_path(dir_ / "Items", c.id, c.workdir, c.filename).string();
    EXPECT_TRUE(tree.error() == "File is not in the base directory: " + path ||
                tree.error() == "Path contains a NUL byte: " + path)
        << tree.error();
  }
  // The same package opens by its plain name, which shows that the paths caused the refusals and
  // not the file.
  EXPECT_EQ(shape(open("in.unitypackage").value()), "'Assets'['in']");
}

TEST_F(UnityPackageTest, AssetPathsNestedTooDeeplyFailInsteadOfOverflowingTheStack) {
  std::string path;
  // Gives 30,000 nested folders, far past the limit of 1024. One such path fails the whole
  // package, although its other asset is fine.
  for (int i = 0; i < 30'000; ++i) path += "d/";
  pack("Deep.unitypackage", {{"a/pathname", "Assets/ok.txt"}, {"b/pathname", path + "x"}});
  auto result = open("Deep.unitypackage");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to read or process Unitypackage: an asset path nests deeper than 1024 folders");
}

TEST_F(UnityPackageTest, APathnameThatIsNotUtf8FailsAndIsNotCached) {
  // The second path's literal is split after \xff because b, a and d are hex digits and would be
  // read as part of the escape. "Assets/" takes bytes 0 to 6, hence index 7 in the error.
  pack("bad.unitypackage", {{"a/pathname", "Assets/ok"},
                            {"b/pathname",
                             "Assets/\xff"
                             "bad"}});
  auto result = open("bad.unitypackage");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to decode Unitypackage: invalid utf-8 sequence of 1 bytes from index 7");
  EXPECT_TRUE(run(parser_.cache().get_value(0)) == std::nullopt);
  pack("bad.unitypackage", {{"a/pathname", "Assets/ok"}});
  now_ += std::chrono::seconds(10);
  EXPECT_EQ(shape(open("bad.unitypackage").value()), "'Assets'['ok']");
}

TEST_F(UnityPackageTest, DamagedHeadersAreSkippedAndBrokenStreamsFail) {
  // Left uncompressed so that a chosen header byte can be changed before gzip is run.
  pack("plain.tar", {{"a/pathname", "Assets/a"}, {"b/pathname", "Assets/b"}, {"c/pathname", "Assets/c"}}, "gnu", false,
       false);
  std::string tar = read_file(folder() / "plain.tar");
  ASSERT_GT(tar.size(), 3u * 1024);
  // Each member takes a 512-byte header and one 512-byte block for its short content, so the
  // second header starts at 1024. Its checksum field begins 148 bytes in. The reader has to pass
  // over b and still find c.
  tar[1024 + 148] ^= 0x01;  // the second header's checksum
  write_file(dir_ / "damaged.tar", tar);
  ASSERT_TRUE(sh(dir_.path(), "gzip -c damaged.tar > " + quote(folder() / "damaged.unitypackage")));
  auto tree = open("damaged.unitypackage");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(shape(*tree), "'Assets'['a','c']");

  const std::string gz = read_file(folder() / "damaged.unitypackage");
  // Half of a gzip stream ends before its data is complete, which must be an error and not a
  // shorter tree.
  write_file(folder() / "cut.unitypackage", gz.substr(0, gz.size() / 2));
  auto cut = open("cut.unitypackage");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "Failed to read or process Unitypackage: unexpected end of file");

  write_file(folder() / "text.unitypackage", "plain text, not gzip");
  auto text = open("text.unitypackage");
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("Failed to read or process Unitypackage: ")) << text.error();

  // A package without any pathname entry is valid and gives an empty tree, not an error.
  pack("none.unitypackage", {{"a/asset", "x"}});
  EXPECT_EQ(open("none.unitypackage").value(), FileTree{});
}

TEST_F(UnityPackageTest, AnUnchangedPackageIsServedFromTheCache) {
  pack("p.unitypackage", {{"a/pathname", "Assets/old"}});
  auto first = open("p.unitypackage");
  ASSERT_TRUE(first);
  pack("p.unitypackage", {{"a/pathname", "Assets/new"}});
  // At nine seconds the old tree is still returned although the file has changed.
  now_ += std::chrono::seconds(9);
  EXPECT_EQ(open("p.unitypackage"), first);
  // The ten seconds count from the first read: the answer given at nine did not renew them, so one
  // more second is enough for the new content to be read.
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(shape(open("p.unitypackage").value()), "'Assets'['new']");
}

}  // namespace
}  // namespace archive
