// Importing dropped files and folders: reserved destinations, the task bodies and the command.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/file/importer.h"
#include "app/commands/task/bodies.h"
#include "file/modify_guard/import.h"
#include "file/tests/support.h"
#include "runtime/sleep.h"
#include "testing/budget.h"

namespace app::commands::file {
namespace {

namespace stdfs = std::filesystem;
using ::file::modify_guard::ImportTarget;
using ::file::modify_guard::prepare_import_targets;
using ::file::testing::read_file;
using ::file::testing::run;
using ::file::testing::TempDir;
using ::file::testing::tree_of;
using ::file::testing::write_file;

TEST(PrepareImportTargetsTest, ReservesOneFreeDestinationPerSourceInOrder) {
  TempDir dir;
  write_file(dir / "in/pack.zip", "zip");
  write_file(dir / "in/PACK.ZIP", "zip");
  write_file(dir / "in/archive.tar.zip", "zip");
  write_file(dir / "in/photo.png", "png");
  write_file(dir / "in/.gitignore", "x");
  write_file(dir / "in/.zip", "x");
  write_file(dir / "in/Textures/t.png", "t");
  write_file(dir / "in/Textures.old/t.png", "t");
  write_file(dir / "in/one/a.txt", "1");
  write_file(dir / "in/two/a.txt", "2");
  write_file(dir / "target/photo.png", "existing");
  write_file(dir / "target/.gitignore", "existing");
  stdfs::create_directories(dir / "target/Textures");
  stdfs::create_directories(dir / "target/Textures.old");
  stdfs::create_directories(dir / "target/pack");
  const auto in = dir / "in";
  const auto target = dir / "target";

  struct Case {
    stdfs::path source;
    const char* destination;
    bool is_zip;
    bool reserved = true;
    std::string reserve_error = {};
  };
  const Case cases[] = {
      {in / "pack.zip", "pack (1)", true},
      {in / "PACK.ZIP", "PACK", true},
      {in / "archive.tar.zip", "archive.tar", true},
      {in / "photo.png", "photo (1).png", false},
      {in / ".gitignore", ".gitignore (1)", false},
      {in / ".zip", ".zip", false},
      {in / "Textures", "Textures (1)", false},
      {in / "Textures.old", "Textures (1).old", false},
      {in / "one/a.txt", "a.txt", false},
      {in / "two/a.txt", "a (1).txt", false},
      {in / "missing.txt", "missing.txt", false, false},
      {"/", "", false, false, "Source path has no file name: /"},
  };
  std::vector<stdfs::path> sources;
  for (const auto& c : cases) sources.push_back(c.source);
  auto targets = prepare_import_targets(sources, target, true);
  ASSERT_EQ(targets.size(), std::size(cases));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(targets[i], (ImportTarget{c.source, *c.destination ? target / c.destination : target, c.is_zip,
                                        c.reserved, c.reserve_error}))
        << c.source;
  }
  // Reserved at once: empty folders for archives and folders, empty files for files, nothing else.
  EXPECT_TRUE(stdfs::is_directory(target / "pack (1)"));
  EXPECT_TRUE(stdfs::is_directory(target / "Textures (1)"));
  EXPECT_EQ(read_file(target / "a (1).txt"), "");
  EXPECT_EQ(read_file(target / "photo.png"), "existing");
  EXPECT_FALSE(stdfs::exists(target / "missing.txt"));
}

TEST(PrepareImportTargetsTest, WithoutAnExtractorArchivesAreFiles) {
  TempDir dir;
  write_file(dir / "pack.zip", "zip");
  auto targets = prepare_import_targets({dir / "pack.zip"}, dir / "target", false);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], (ImportTarget{dir / "pack.zip", dir / "target/pack.zip", false, true}));
  EXPECT_TRUE(stdfs::is_regular_file(dir / "target/pack.zip"));
}

TEST(PrepareImportTargetsTest, ConcurrentImportsOfOneNameGetDistinctDestinations) {
  TempDir dir;
  write_file(dir / "in/model.fbx", "m");
  stdfs::create_directories(dir / "target");
  constexpr int kThreads = 6;
  std::vector<stdfs::path> got(kThreads * 4);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<stdfs::path> four(4, dir / "in/model.fbx");
      auto targets = prepare_import_targets(four, dir / "target", true);
      for (int i = 0; i < 4; ++i) got[t * 4 + i] = targets[i].destination;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<stdfs::path>(got.begin(), got.end()).size(), got.size());
  EXPECT_EQ(::file::testing::names_in(dir / "target").size(), got.size());
}

// A NUL in a source path must not send the free-name search round for ever: the system would cut
// every candidate back to the taken name before the NUL.
TEST(PrepareImportTargetsTest, ASourceHoldingNulIsNotLookedAtAndItsTaskFails) {
  TempDir dir;
  stdfs::create_directories(dir / "in/sub");
  stdfs::create_directories(dir / "target/sub");
  const stdfs::path source = (dir / "in").string() + std::string("/sub\0x", 6);
  auto targets = prepare_import_targets({source}, dir / "target", true);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_FALSE(targets[0].reserved);
  EXPECT_EQ(targets[0].reserve_error, "Path contains a NUL byte: " + source.string());
  EXPECT_EQ(::file::testing::names_in(dir / "target"), std::vector<std::string>{"sub"});
  auto result = run(::file::modify_guard::import_path_task(targets[0], {}, std::nullopt));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to copy file: Path contains a NUL byte: " + source.string());
  EXPECT_TRUE(stdfs::is_empty(dir / "target/sub"));
}

TEST(PrepareImportTargetsTest, AReservationThatFailsIsLeftAloneByItsTask) {
  TempDir dir;
  // The name is taken, and its numbered form is longer than any entry name may be.
  const std::string name = std::string(251, 'n') + ".txt";
  write_file(dir / "in" / name, "x");
  write_file(dir / "out" / name, "there before");
  auto targets = prepare_import_targets({dir / "in" / name}, dir / "out", true);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_FALSE(targets[0].reserved);
  EXPECT_EQ(targets[0].reserve_error, "File name too long (os error 36)");
  auto result = run(::file::modify_guard::import_path_task(targets[0], {}, std::nullopt));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to copy file: File name too long (os error 36)");
  EXPECT_EQ(::file::testing::names_in(dir / "out"), std::vector<std::string>{name});
  EXPECT_EQ(read_file(dir / "out" / name), "there before");

  // A source path longer than the system takes is not "gone": its task says why it failed.
  const stdfs::path huge = dir / std::string(5000, 'h') / "x.txt";
  auto unreadable = prepare_import_targets({huge}, dir / "out", true);
  EXPECT_FALSE(unreadable[0].reserved);
  auto failed = run(::file::modify_guard::import_path_task(unreadable[0], {}, std::nullopt));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to copy file: File name too long (os error 36)");
  EXPECT_EQ(::file::testing::names_in(dir / "out"), std::vector<std::string>{name});
}

TEST(ImportPathTaskTest, CopiesUnpacksOrDoesNothing) {
  TempDir dir;
  write_file(dir / "in/folder/sub/x", "x");
  write_file(dir / "in/file.txt", "file");
  write_file(dir / "in/pack.zip", "zip");
  stdfs::create_directories(dir / "in/dir.zip");
  std::vector<std::pair<stdfs::path, stdfs::path>> extracted;
  ::file::modify_guard::ZipExtractor extractor =
      [&](stdfs::path source, stdfs::path destination) -> boost::asio::awaitable<core::Result<void>> {
    extracted.emplace_back(source, destination);
    if (stdfs::is_directory(source)) co_return core::fail("Invalid Zip archive: could not find central directory end");
    write_file(destination / "entry", "unpacked");
    co_return core::Result<void>{};
  };
  auto sources = std::vector<stdfs::path>{dir / "in/folder", dir / "in/file.txt", dir / "in/pack.zip",
                                          dir / "in/dir.zip", dir / "in/gone"};
  auto targets = prepare_import_targets(sources, dir / "out", true);
  auto& logs = ::file::testing::capture_logs();
  std::vector<core::Result<void>> results;
  for (auto& target : targets)
    results.push_back(run(::file::modify_guard::import_path_task(target, extractor, dir / "out")));

  EXPECT_TRUE(results[0] && results[1] && results[2] && results[4]);
  ASSERT_FALSE(results[3]);
  EXPECT_EQ(results[3].error(),
            "Failed to extract zip: Invalid Zip archive: could not find central directory end; "
            "the incomplete import was removed: " +
                (dir / "out/dir").string());
  EXPECT_EQ(logs.take_messages(::file::modify_guard::kImporterLogTarget), std::vector<std::string>{results[3].error()});
  // The folder reserved for the archive that failed is gone with it.
  EXPECT_EQ(tree_of(dir / "out"),
            (std::vector<std::string>{"file.txt", "folder/", "folder/sub/", "folder/sub/x", "pack/", "pack/entry"}));
  EXPECT_EQ(read_file(dir / "out/file.txt"), "file");
  EXPECT_EQ(extracted.size(), 2u);
}

TEST(ImportPathTaskTest, AFileCopyFailureIsPrefixedAndLogged) {
  TempDir dir;
  write_file(dir / "in/file.txt", "file");
  auto targets = prepare_import_targets({dir / "in/file.txt"}, dir / "out", true);
  stdfs::remove(dir / "in/file.txt");
  auto& logs = ::file::testing::capture_logs();
  auto result = run(::file::modify_guard::import_path_task(targets[0], {}, std::nullopt));
  ASSERT_TRUE(result);  // gone by the time its task runs: nothing to do, and no empty file left
  EXPECT_FALSE(stdfs::exists(dir / "out/file.txt"));
  write_file(dir / "in/file.txt", "file");
  stdfs::remove(dir / "out/file.txt");
  stdfs::create_directories(dir / "out/file.txt");  // the reserved destination became a folder
  result = run(::file::modify_guard::import_path_task(targets[0], {}, std::nullopt));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to copy file: Is a directory (os error 21); the incomplete import was removed: " +
                                (dir / "out/file.txt").string());
  EXPECT_EQ(logs.take_messages(::file::modify_guard::kImporterLogTarget), std::vector<std::string>{result.error()});
}

// The file-size limit makes the copy fail after its first megabyte, as a full disk would; the
// partial copy went under the reserved name and is removed, the file that held the name is kept.
TEST(ImportPathTaskTest, AFileCopyThatFailsHalfwayIsRemoved) {
  TempDir dir;
  write_file(dir / "in/big.bin", std::string(3 << 20, 'b'));
  write_file(dir / "out/big.bin", "there before");
  auto targets = prepare_import_targets({dir / "in/big.bin"}, dir / "out", true);
  ASSERT_EQ(targets[0].destination, dir / "out/big (1).bin");
  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = run(::file::modify_guard::import_path_task(targets[0], {}, std::nullopt));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, handler);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to copy file: File too large (os error 27); the incomplete import was removed: " +
                                (dir / "out/big (1).bin").string());
  EXPECT_EQ(::file::testing::names_in(dir / "out"), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(read_file(dir / "out/big.bin"), "there before");
}

// A pipe among the files stops a folder copy partway: the half-filled folder goes, what was
// beside it stays.
TEST(ImportPathTaskTest, AFolderCopyThatFailsHalfwayIsRemoved) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) write_file(dir / "in/pack" / ("f" + std::to_string(i)), "x");
  write_file(dir / "in/pack/sub/deep.txt", "d");
  ASSERT_EQ(::mkfifo((dir / "in/pack/sub/pipe").c_str(), 0600), 0);
  write_file(dir / "out/pack/own.txt", "mine");
  auto targets = prepare_import_targets({dir / "in/pack"}, dir / "out", true);
  ASSERT_EQ(targets[0].destination, dir / "out/pack (1)");
  auto result = run(::file::modify_guard::import_path_task(targets[0], {}, dir / "out"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to copy directory: ")) << result.error();
  EXPECT_NE(result.error().find("is not a regular file"), std::string::npos) << result.error();
  EXPECT_TRUE(result.error().ends_with("; the incomplete import was removed: " + (dir / "out/pack (1)").string()))
      << result.error();
  EXPECT_EQ(tree_of(dir / "out"), (std::vector<std::string>{"pack/", "pack/own.txt"}));
}

// A task that never got to run (its runtime shut down first) still owns its reservation.
TEST(ImportPathTaskTest, ATaskDroppedBeforeItRanTakesItsReservationWithIt) {
  TempDir dir;
  write_file(dir / "in/file.txt", "file");
  auto targets = prepare_import_targets({dir / "in/file.txt"}, dir / "out", true);
  ASSERT_TRUE(stdfs::exists(dir / "out/file.txt"));
  { auto never_run = ::file::modify_guard::import_path_task(targets[0], {}, std::nullopt); }
  EXPECT_TRUE(stdfs::is_empty(dir / "out"));
}

// The command, with a real task container.
class ImportCommandTest : public ::testing::Test {
 protected:
  ImportCommandTest() : container_(::file::testing::test_runtime(), nullptr) {}

  core::Result<importer::TaskIds> import(std::vector<std::string> paths,
                                         std::optional<std::vector<std::string>> working_dir, std::string id = "b42",
                                         ::file::modify_guard::ZipExtractor extractor = {}) {
    importer::ItemLookup lookup = [this](std::string wanted) -> boost::asio::awaitable<core::Result<bool>> {
      if (!lookup_error_.empty()) co_return core::fail(lookup_error_);
      co_return wanted == "b42";
    };
    return run(importer::import_file_to_item_directory(items(), id, std::move(paths), std::move(working_dir), lookup,
                                                       container_, std::move(extractor)));
  }

  // Waits for every task and answers their error texts ("" for a completed one).
  std::vector<std::string> outcomes(const importer::TaskIds& ids) {
    std::vector<std::string> texts;
    for (const auto& id : ids) {
      auto status = run(app::commands::task::wait_for_task_completion(container_, static_cast<::task::TaskId>(*id)));
      auto error = run(app::commands::task::get_task_error(container_, static_cast<::task::TaskId>(*id)));
      texts.push_back(status && *status == ::task::TaskStatus::Completed ? "" : error && *error ? **error : "?");
    }
    return texts;
  }

  stdfs::path items() const { return dir_ / "Items"; }

  TempDir dir_;
  app::commands::task::ContainerState container_;
  std::string lookup_error_;
};

TEST_F(ImportCommandTest, StartsOneTaskPerPathIntoTheWorkingFolder) {
  write_file(dir_ / "drop/a.txt", "a");
  write_file(dir_ / "drop/Folder/b.txt", "b");
  // A real archive, unpacked into the folder reserved under its stem.
  write_file(dir_ / "zipsrc/inner/c.txt", "c");
  const std::string zip_command = "cd '" + (dir_ / "zipsrc").string() + "' && zip -q -r ../drop/pack.zip inner";
  ASSERT_EQ(std::system(zip_command.c_str()), 0);
  auto ids =
      import({(dir_ / "drop/a.txt").string(), (dir_ / "drop/Folder").string(), (dir_ / "drop/pack.zip").string()},
             std::vector<std::string>{"Textures", "Body"});
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_EQ(ids->size(), 3u);
  EXPECT_EQ(outcomes(*ids), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(tree_of(items() / "b42"),
            (std::vector<std::string>{"Textures/", "Textures/Body/", "Textures/Body/Folder/",
                                      "Textures/Body/Folder/b.txt", "Textures/Body/a.txt", "Textures/Body/pack/",
                                      "Textures/Body/pack/inner/", "Textures/Body/pack/inner/c.txt"}));
  EXPECT_EQ(read_file(items() / "b42/Textures/Body/pack/inner/c.txt"), "c");
}

// Cancelled while the archive is being unpacked: the folder reserved for it goes with what it
// held, the folder that had the name before stays.
TEST_F(ImportCommandTest, ACancelledImportLeavesNothingBehind) {
  write_file(dir_ / "drop/pack.zip", "zip");
  write_file(items() / "b42/pack/keep.txt", "older");
  ::file::modify_guard::ZipExtractor slow = [](stdfs::path,
                                               stdfs::path destination) -> boost::asio::awaitable<core::Result<void>> {
    write_file(destination / "half.bin", "half");
    co_await runtime::sleep(std::chrono::hours(1));
    co_return core::Result<void>{};
  };
  auto ids = import({(dir_ / "drop/pack.zip").string()}, std::nullopt, "b42", slow);
  ASSERT_TRUE(ids) << ids.error();
  const auto id = static_cast<::task::TaskId>(*(*ids)[0]);
  testing_support::wait_until([&] { return stdfs::exists(items() / "b42/pack (1)/half.bin"); });
  ASSERT_TRUE(stdfs::exists(items() / "b42/pack (1)/half.bin"));
  EXPECT_EQ(run(app::commands::task::cancel_task_request(container_, id)), ::task::TaskStatus::Cancelled);
  EXPECT_EQ(run(app::commands::task::wait_for_task_completion(container_, id)), ::task::TaskStatus::Cancelled);
  EXPECT_EQ(tree_of(items() / "b42"), (std::vector<std::string>{"pack/", "pack/keep.txt"}));
}

TEST_F(ImportCommandTest, PathsHoldingNulAreRefusedBeforeAnythingIsCreated) {
  stdfs::create_directories(dir_ / "drop/sub");
  stdfs::create_directories(items() / "b42/sub");
  const std::string nul_source = (dir_ / "drop").string() + std::string("/sub\0x", 6);
  auto source = import({(dir_ / "drop/sub").string(), nul_source}, std::nullopt);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error(), "Path contains a NUL byte: " + nul_source);
  const std::string nul_folder("a\0b", 3);
  auto folder = import({(dir_ / "drop/sub").string()}, std::vector<std::string>{nul_folder});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Path contains a NUL byte: " + (items() / "b42" / nul_folder).string());
  EXPECT_EQ(tree_of(items() / "b42"), std::vector<std::string>{"sub/"});
}

TEST_F(ImportCommandTest, NoPathsStillCreatesTheItemFolder) {
  auto ids = import({}, std::nullopt);
  ASSERT_TRUE(ids);
  EXPECT_TRUE(ids->empty());
  EXPECT_TRUE(stdfs::is_directory(items() / "b42"));
}

TEST_F(ImportCommandTest, RefusalsComeBeforeAnythingIsCreated) {
  auto unknown = import({}, std::vector<std::string>{"x"}, "b7");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Item directory not found: " + (items() / "b7/x").string());
  lookup_error_ = "Failed to fetch item: error returned from database: (code: 1) no such table: registered_items";
  auto failing = import({}, std::nullopt);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error(), lookup_error_);
  EXPECT_FALSE(stdfs::exists(items()));
}

TEST_F(ImportCommandTest, WorkingFoldersThatLeaveTheItemFolderAreRefused) {
  write_file(dir_ / "drop/evil.txt", "e");
  stdfs::create_directories(dir_ / "outside");
  stdfs::create_directories(items() / "b42");
  stdfs::create_directory_symlink(dir_ / "outside", items() / "b42/link");
  const std::vector<std::vector<std::string>> attacks = {{".."},   {"."},   {""},     {"a", ".."},
                                                         {"/tmp"}, {"a/b"}, {"link"}, {"link", "deeper"}};
  for (const auto& working_dir : attacks) {
    auto result = import({(dir_ / "drop/evil.txt").string()}, working_dir);
    ASSERT_FALSE(result) << working_dir.back();
    EXPECT_TRUE(result.error().starts_with("File is not in the base directory: ")) << result.error();
  }
  auto bad_id = import({}, std::nullopt, "../b42");
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error(), "File is not in the base directory: " + (items() / "../b42").string());
  EXPECT_TRUE(stdfs::is_empty(dir_ / "outside"));
  EXPECT_EQ(::file::testing::names_in(items() / "b42"), std::vector<std::string>{"link"});
}

TEST_F(ImportCommandTest, DroppingTheItemsOwnFolderOntoItFailsInsteadOfRecursing) {
  write_file(items() / "b42/model.fbx", "m");
  auto ids = import({(items() / "b42").string()}, std::nullopt);
  ASSERT_TRUE(ids);
  auto texts = outcomes(*ids);
  EXPECT_EQ(texts[0], "Failed to copy directory: Destination path " + (items() / "b42/b42").string() +
                          " is inside source path " + (items() / "b42").string() +
                          "; the incomplete import was removed: " + (items() / "b42/b42").string());
  EXPECT_EQ(tree_of(items() / "b42"), (std::vector<std::string>{"model.fbx"}));
}

TEST_F(ImportCommandTest, ATargetFolderThatCannotBeMadeIsLogged) {
  write_file(items(), "a file where the item directory goes");
  auto& logs = ::file::testing::capture_logs();
  auto result = import({}, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to create directory: Not a directory (os error 20)");
  EXPECT_EQ(logs.take_messages(importer::kLogTarget), std::vector<std::string>{result.error()});
}

}  // namespace
}  // namespace app::commands::file
