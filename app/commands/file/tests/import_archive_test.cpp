// Archives dropped into an item's folder: the importer unpacks them into the folder it reserves,
// and on a full disk each import fails and takes what it had made with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/file/importer.h"
#include "app/commands/task/bodies.h"
#include "archive/tests/archive_tools.h"
#include "file/tests/support.h"
#include "testing/small_disk.h"
#include "testing/zip_writer.h"

namespace app::commands::file {
namespace {

namespace stdfs = std::filesystem;
namespace zw = testing_support::zip_writer;
using ::archive::testing::sh;
using ::file::testing::run;
using ::file::testing::TempDir;
using ::file::testing::tree_of;
using ::file::testing::write_file;

// An entry written as by MS-DOS tools: no Unix mode.
zw::Entry raw(std::string name, std::string data) {
  zw::Entry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.version_made_by = 0x0014;
  e.external_attributes = 0;
  return e;
}

// The importer unpacks a dropped archive into the folder it reserved for it.
TEST(ExtractZipTest, TheImporterUnpacksDroppedArchives) {
  TempDir dir;
  write_file(dir / "drop/src/Body/tex.png", "png");
  ASSERT_TRUE(sh(dir / "drop/src", "zip -q -r ../Pack.ZIP ."));
  write_file(dir / "Items/b42/Pack/keep.txt", "taken");  // the archive's name is taken already
  ::app::commands::task::ContainerState container(::file::testing::test_runtime(), nullptr);
  importer::ItemLookup lookup = [](std::string) -> boost::asio::awaitable<core::Result<bool>> { co_return true; };
  auto ids = run(importer::import_file_to_item_directory(dir / "Items", "b42", {(dir / "drop/Pack.ZIP").string()},
                                                         std::nullopt, lookup, container));
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  auto status =
      run(::app::commands::task::wait_for_task_completion(container, static_cast<::task::TaskId>(*(*ids)[0])));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ::task::TaskStatus::Completed);
  EXPECT_EQ(tree_of(dir / "Items/b42"), (std::vector<std::string>{"Pack (1)/", "Pack (1)/Body/",
                                                                  "Pack (1)/Body/tex.png", "Pack/", "Pack/keep.txt"}));
}

// Files, folders and archives dropped into an item's folder on a full disk: each task ends
// Failed with the writer's text and takes what it had made with it.
TEST(FullDiskTest, ImportsIntoAFullItemFolderFailAndRemoveWhatTheyMade) {
  testing_support::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk for this test: " << disk.why_not();
  TempDir dir;
  write_file(dir / "drop/big.bin", std::string(1 << 20, 'b'));
  write_file(dir / "drop/Folder/inner/big.bin", std::string(1 << 20, 'f'));
  write_file(dir / "drop/Pack.zip", zw::write_zip({raw("tex/big.dat", std::string(2 << 20, 'z'))}));
  const stdfs::path items = disk.path() / "Items";
  stdfs::create_directories(items / "b42");
  const std::uint64_t empty = disk.free_bytes();
  ::app::commands::task::ContainerState container(::file::testing::test_runtime(), nullptr);
  importer::ItemLookup lookup = [](std::string) -> boost::asio::awaitable<core::Result<bool>> { co_return true; };
  const struct {
    std::string source;
    std::string error_start;
    std::string made;
  } cases[] = {
      {"big.bin", "Failed to copy file: ", "big.bin"},
      {"Folder", "Failed to copy directory: ", "Folder"},
      {"Pack.zip", "Failed to extract zip: Not enough free space: ", "Pack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto ids = run(importer::import_file_to_item_directory(items, "b42", {(dir / "drop" / c.source).string()},
                                                           std::nullopt, lookup, container));
    ASSERT_TRUE(ids) << ids.error();
    ASSERT_EQ(ids->size(), 1u);
    ASSERT_TRUE((*ids)[0]);
    const auto id = static_cast<::task::TaskId>(*(*ids)[0]);
    auto status = run(::app::commands::task::wait_for_task_completion(container, id));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, ::task::TaskStatus::Failed);
    auto error = run(::app::commands::task::get_task_error(container, id));
    ASSERT_TRUE(error && *error);
    EXPECT_TRUE((*error)->starts_with(c.error_start)) << **error;
    if (c.made != "Pack") {
      EXPECT_NE((*error)->find("No space left on device"), std::string::npos) << **error;
    }
    EXPECT_NE((*error)->find("; the incomplete import was removed: " + (items / "b42" / c.made).string()),
              std::string::npos)
        << **error;
    EXPECT_TRUE(tree_of(items / "b42").empty());
    EXPECT_EQ(disk.free_bytes(), empty);
  }
}

}  // namespace
}  // namespace app::commands::file
