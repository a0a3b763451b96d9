#include <gtest/gtest.h>

#include <fstream>

#include "testing/small_disk.h"
#include "testing/zip_writer.h"
#include "zindo/import_handler/destination.h"
#include "zindo/tests/import_fixture.h"

namespace zindo::import_handler::testing {
namespace {

using definitions::ImportPhase;
using testing_support::ScriptedResponse;
constexpr auto& server = testing_support::shared_https_server;

ScriptedResponse body(std::string text) {
  ScriptedResponse r;
  r.body = std::move(text);
  return r;
}

ScriptedResponse held_open() {
  ScriptedResponse r;
  r.hold_open = true;
  return r;
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ImportHandler : public Pipeline {
 protected:
  // The item's state in the newest progress event that carried it.
  std::optional<definitions::ImportItem> latest(int64_t zindo_item_id) {
    std::lock_guard lock(recorded_->mutex);
    for (auto e = recorded_->progress.rbegin(); e != recorded_->progress.rend(); ++e)
      for (const auto& item : e->items)
        if (item.zindo_item_id == zindo_item_id) return item;
    return std::nullopt;
  }
  std::vector<events::ImportFailedEvent> failed_events() {
    std::lock_guard lock(recorded_->mutex);
    return recorded_->failed;
  }
};

TEST_F(ImportHandler, PlainFileIsDownloadedRecordedAndReportedCompleted) {
  server().on("/h/plain", body("hello"));
  ASSERT_TRUE(enqueue({request("/h/plain", "a.txt", 1, 10)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
  EXPECT_EQ(read_file(items_ / "b1" / "a.txt"), "hello");
  EXPECT_EQ(names_in(items_ / "b1"), std::vector<std::string>{"a.txt"});  // no temporary file left

  auto records = completed();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].zindo_item_id, 1);
  EXPECT_TRUE(records[0].downloaded);
  ASSERT_EQ(records[0].thumbnail, model::items::Thumbnail::url("https://img.example/t.png"));

  ASSERT_TRUE(eventually([&] { return latest(1) && latest(1)->phase == ImportPhase::Completed; }));
  const auto item = *latest(1);
  EXPECT_EQ(item.progress, 100.0);
  EXPECT_EQ(item.import_ids, std::vector<int64_t>{0});
  EXPECT_TRUE(entries().empty());  // pruned once the item has ended
  EXPECT_EQ(server().requests().back().header("User-Agent"), "Quorvel/0.2.0");
}

TEST_F(ImportHandler, ZipIsUnpackedIntoTheNextFreeFolderAndTheArchiveRemoved) {
  namespace zw = testing_support::zip_writer;
  server().on("/h/pack", body(zw::write_zip({{.name = "dir/x.txt", .data = "inside"}})));
  std::filesystem::create_directories(items_ / "b2" / "pack");
  ASSERT_TRUE(enqueue({request("/h/pack", "pack.zip", 2, 20)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
  EXPECT_EQ(names_in(items_ / "b2"), (std::vector<std::string>{"pack", "pack (1)"}));
  EXPECT_EQ(read_file(items_ / "b2" / "pack (1)" / "dir" / "x.txt"), "inside");
  EXPECT_TRUE(names_in(items_ / "b2" / "pack").empty());
  ASSERT_EQ(completed().size(), 1u);
  EXPECT_TRUE(completed()[0].downloaded);
}

TEST_F(ImportHandler, UpperCaseZipNameIsKeptAsAFile) {
  server().on("/h/upper", body("not unpacked"));
  ASSERT_TRUE(enqueue({request("/h/upper", "PACK.ZIP", 3, 30)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
  EXPECT_EQ(names_in(items_ / "b3"), std::vector<std::string>{"PACK.ZIP"});
}

// Two imports of one name each keep their own file; neither writes over the other's.
TEST_F(ImportHandler, TwoImportsOfOneNameGetTwoFiles) {
  server().on("/h/first", body("first"));
  server().on("/h/second", body("second"));
  ASSERT_TRUE(enqueue({request("/h/first", "same.txt", 4, 40)}));
  ASSERT_TRUE(enqueue({request("/h/second", "same.txt", 4, 40)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 2; }));
  EXPECT_EQ(names_in(items_ / "b4"), (std::vector<std::string>{"same (1).txt", "same.txt"}));
  EXPECT_EQ(read_file(items_ / "b4" / "same.txt"), "first");
  EXPECT_EQ(read_file(items_ / "b4" / "same (1).txt"), "second");
}

// A failed import removes only what it created: a file of that name that was there stays.
TEST_F(ImportHandler, FailedImportLeavesAnExistingFileOfTheSameNameAlone) {
  write_text(items_ / "b5" / "keep.txt", "the user's");
  ASSERT_TRUE(enqueue({request("/h/missing", "keep.txt", 5, 50)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Failed) == 1; }));
  EXPECT_EQ(read_file(items_ / "b5" / "keep.txt"), "the user's");
  EXPECT_EQ(names_in(items_ / "b5"), std::vector<std::string>{"keep.txt"});
}

TEST_F(ImportHandler, FailedDownloadStoresItsNotificationAndReportsFailed) {
  store_item(6, 60);
  ASSERT_TRUE(enqueue({request("/h/gone", "gone.txt", 6, 60)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Failed) == 1; }));
  ASSERT_TRUE(eventually([&] { return !failed_events().empty(); }));
  const auto failed = failed_events()[0];
  EXPECT_EQ(failed.name, "Item 6");
  EXPECT_EQ(failed.error, "Server returned error: HTTP status 404 Not Found");
  EXPECT_EQ(
      notification_contents(),
      std::vector<std::string>{
          R"({"type":"downloadFailed","data":[60,{"filename":"gone.txt","error":"Download failed: Server returned error: HTTP status 404 Not Found"}]})"});
  EXPECT_EQ(recorded_->new_notification, 1);
  EXPECT_TRUE(names_in(items_ / "b6").empty());
  ASSERT_TRUE(eventually([&] { return latest(6) && latest(6)->phase == ImportPhase::Failed; }));
}

// An archive that cannot be unpacked ends Failed with the extractor's text, never stays
// "Extracting", stores its notification, and leaves neither archive nor folder behind.
TEST_F(ImportHandler, FailedUnpackingEndsFailedWithTheExtractorsText) {
  namespace zw = testing_support::zip_writer;
  store_item(7, 70);
  server().on("/h/evil", body(zw::write_zip({{.name = "ok.txt", .data = "a"}, {.name = "../evil.txt", .data = "b"}})));
  ASSERT_TRUE(enqueue({request("/h/evil", "evil.zip", 7, 70)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Failed) == 1; }));
  ASSERT_TRUE(eventually([&] { return !failed_events().empty(); }));
  EXPECT_TRUE(failed_events()[0].error.starts_with("Invalid path: ")) << failed_events()[0].error;
  ASSERT_TRUE(eventually([&] { return latest(7) && latest(7)->phase == ImportPhase::Failed; }));
  EXPECT_TRUE(eventually([&] { return entries().empty(); }));
  auto rows = notification_contents();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find(R"("filename":"evil.zip","error":"Invalid path: )"), std::string::npos) << rows[0];
  EXPECT_TRUE(names_in(items_ / "b7").empty());
  EXPECT_FALSE(std::filesystem::exists(items_ / "evil.txt"));
}

// A batch is admitted whole or not at all: when the disk refuses one file's name (a track title
// longer than a file name may be), no file of the batch starts and none of their names is left
// claimed on disk, so that the link that failed leaves no download behind it.
TEST_F(ImportHandler, ABatchWithANameTheDiskRefusesStartsNoFile) {
  server().on("/h/batch-first", body("first"));
  server().on("/h/batch-after", body("after"));
  const std::string too_long = std::string(300, 'n') + ".bin";
  auto refused = enqueue({request("/h/batch-first", "first.bin", 13, 130), request("/h/batch-first", too_long, 13, 130),
                          request("/h/batch-first", "third.bin", 13, 130)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Failed to start download: Failed to reserve destination file: File name too long (os error 36)");
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(names_in(items_ / "b13").empty());

  // The next import runs to its end and takes the next import id; the refused batch's files were
  // never asked for.
  ASSERT_TRUE(enqueue({request("/h/batch-after", "after.bin", 14, 140)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
  ASSERT_TRUE(eventually([&] { return latest(14) && latest(14)->phase == ImportPhase::Completed; }));
  EXPECT_EQ(latest(14)->import_ids, std::vector<int64_t>{0});
  EXPECT_EQ(server().request_count("/h/batch-first"), 0u);
  EXPECT_EQ(ended_total(), 1u);
  EXPECT_TRUE(names_in(items_ / "b13").empty());
  ASSERT_EQ(completed().size(), 1u);
  EXPECT_EQ(completed()[0].zindo_item_id, 14);
}

// Held transfers stay running until the test lets them go: no stall rule may end one while the
// queue is being counted, however slowly the machine runs.
class HeldQueue : public ImportHandler {
 protected:
  HeldQueue() { low_speed_time_ = std::chrono::hours(1); }
  // A test that stopped early must not leave the runtime waiting an hour for its transfers.
  void TearDown() override {
    server().on("/h/hold", ScriptedResponse{.status = 404});
    server().release_held();
  }
};

TEST_F(HeldQueue, AdmitsBatchesOnlyWhileTenOrFewerDownloadsRun) {
  server().on("/h/hold", held_open());
  const std::size_t asked_before = server().request_count("/h/hold");
  std::vector<definitions::ImportFileRequest> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(request("/h/hold", fmt::format("f{}.bin", i), 8, 80));
  ASSERT_TRUE(enqueue(std::move(seven)));

  std::vector<definitions::ImportFileRequest> four;
  for (int i = 0; i < 4; ++i) four.push_back(request("/h/hold", fmt::format("g{}.bin", i), 9, 90));
  auto refused = enqueue(std::move(four));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Download queue size exceeds the limit: (remaining: 3)");
  EXPECT_EQ(recorded_->queue_full, 1);
  EXPECT_EQ(entries().size(), 7u);
  EXPECT_FALSE(std::filesystem::exists(items_ / "b9"));  // nothing of the refused batch was made

  std::vector<definitions::ImportFileRequest> three;
  for (int i = 0; i < 3; ++i) three.push_back(request("/h/hold", fmt::format("h{}.bin", i), 9, 90));
  ASSERT_TRUE(enqueue(std::move(three)));
  auto map = entries();
  ASSERT_EQ(map.size(), 10u);
  for (int64_t id = 0; id < 10; ++id)
    EXPECT_TRUE(map.contains(id)) << id;  // consecutive ids, none taken by the refusal

  auto full = enqueue({request("/h/hold", "last.bin", 9, 90)});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text(), "Download queue size exceeds the limit: (remaining: 0)");
  EXPECT_EQ(recorded_->queue_full, 2);

  // Skip mode with the queue full: registered anyway, and no queue-full event.
  base::SkippedImportRequest skipped{"Skipped", "Shop", std::nullopt, 11, 110};
  ASSERT_TRUE(enqueue({}, skipped));
  EXPECT_EQ(recorded_->queue_full, 2);
  ASSERT_TRUE(eventually([&] { return latest(11).has_value(); }))
      << recorded_->progress.size() << " progress events; skipped entry still pending: " << entries().contains(10);
  EXPECT_EQ(latest(11)->phase, ImportPhase::DownloadSkipped);
  EXPECT_EQ(latest(11)->import_ids, std::vector<int64_t>{10});
  auto records = completed();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].zindo_item_id, 11);
  EXPECT_FALSE(records[0].downloaded);
  EXPECT_EQ(records[0].thumbnail, std::nullopt);

  // Nothing of the ten has ended while the queue was counted; five transfers hold the five
  // permits, the other five wait for one.
  EXPECT_EQ(ended_total(), 0u);
  ASSERT_TRUE(eventually([&] { return server().request_count("/h/hold") - asked_before == 5; }));
  // The server drops the five held transfers and answers the five queued behind them with an
  // error: all ten fail, and room opens again.
  server().on("/h/hold", ScriptedResponse{.status = 404});
  server().release_held();
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Failed) == 10; }));
  server().on("/h/after", body("x"));
  EXPECT_TRUE(enqueue({request("/h/after", "after.txt", 12, 120)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
}

// Five imports whose host drips a byte every half second hold the five transfer permits; cancelling
// their import jobs ends their transfers, so a sixth import, queued behind them, goes through, and
// nothing of the five stays in their folders.
class DrippingHosts : public ImportHandler {
 protected:
  // The product's own floor: a drip of 2 B/s never trips it.
  DrippingHosts() { low_speed_time_ = std::chrono::seconds(60); }
};

TEST_F(DrippingHosts, CancelledImportsFreeTheirTransferPermits) {
  ScriptedResponse drip = body(std::string(1'000'000, 'd'));
  drip.paced_part = 1;
  drip.body_delay = std::chrono::milliseconds(500);
  server().on("/h/drip", drip);
  server().on("/h/sixth", body("sixth"));
  auto semaphore = runtime::block_on(
      runtime_, [](base::ImportHandlerHandle h) -> boost::asio::awaitable<std::shared_ptr<runtime::AsyncSemaphore>> {
        auto held = co_await h->lock();
        co_return held->downloader().semaphore();
      }(handler_));
  for (int64_t item = 40; item < 45; ++item) ASSERT_TRUE(enqueue({request("/h/drip", "drip.bin", item, item * 10)}));
  // Each dripping transfer has its temporary file once its head is in.
  ASSERT_TRUE(eventually([&] {
    for (int64_t item = 40; item < 45; ++item)
      if (names_in(items_ / fmt::format("b{}", item)).size() != 2) return false;
    return semaphore->available() == 0;
  }));
  ASSERT_TRUE(enqueue({request("/h/sixth", "sixth.txt", 45, 450)}));
  ASSERT_TRUE(eventually([&] { return semaphore->waiting() == 1; }));
  EXPECT_EQ(ended_total(), 0u);

  // The import jobs are the container's tasks 0 to 4, in the order they were enqueued.
  for (task::TaskId id = 0; id < 5; ++id) {
    auto status = runtime::block_on(
        runtime_, [](base::TaskContainerHandle tasks, task::TaskId id) -> boost::asio::awaitable<task::TaskStatus> {
          auto container = co_await tasks->lock();
          auto handle = container->get(id);
          container.unlock();
          auto record = co_await handle->lock();
          co_return co_await record->cancel();
        }(tasks_, id));
    EXPECT_EQ(status, task::TaskStatus::Cancelled) << id;
  }
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
  EXPECT_EQ(read_file(items_ / "b45" / "sixth.txt"), "sixth");
  EXPECT_EQ(ended(task::TaskStatus::Cancelled), 5u);
  ASSERT_TRUE(eventually([&] { return semaphore->available() == 5; }));
  for (int64_t item = 40; item < 45; ++item) EXPECT_TRUE(names_in(items_ / fmt::format("b{}", item)).empty()) << item;
}

// A run that ended mid-transfer (a kill, a crash) left its hidden temporary file and the empty file
// reserved under the final name. Importing the file again clears exactly those and gets the plain
// name; whatever else is in the folder stays as it was.
TEST_F(ImportHandler, LeftoversOfAnUnfinishedRunGiveWayToTheNextImport) {
  const auto folder = items_ / "b50";
  std::filesystem::create_directories(folder / ".folder.2.part");
  write_text(folder / ".k.bin.3.part", "partial");
  write_text(folder / "k.bin", "");
  write_text(folder / ".other.bin.0-1.part", "partial");
  write_text(folder / "other.bin", "");
  write_text(folder / ".kept.bin.0.part", "partial");
  write_text(folder / "kept.bin", "the user's");  // has content: not a reservation
  write_text(folder / "empty.txt", "");           // no temporary file beside it
  write_text(folder / ".k.bin.part", "no id");    // not the temporary files' form
  write_text(folder / ".k.bin.x1.part", "not a number");
  std::filesystem::create_symlink("empty.txt", folder / ".link.4.part");
  // A name at the file system's limit, whose temporary name had to be cut on a character.
  const std::string longest = std::string(2, 'k') + [] {
    std::string kana;
    for (int i = 0; i < 83; ++i) kana += "\u30ab";
    return kana;
  }() + ".bin";
  ASSERT_EQ(longest.size(), 255u);
  write_text(folder / destination::part_name(longest, 1234, 0), "partial");
  write_text(folder / longest, "");
  server().on("/h/again", body("whole"));
  ASSERT_TRUE(enqueue({request("/h/again", "k.bin", 50, 500)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
  EXPECT_EQ(read_file(folder / "k.bin"), "whole");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".folder.2.part", ".k.bin.part", ".k.bin.x1.part",
                                                        ".link.4.part", "empty.txt", "k.bin", "kept.bin"}));
  EXPECT_EQ(read_file(folder / "kept.bin"), "the user's");
}

// A transfer under way in this run is not a leftover: a second import of its name beside it takes
// the next numbered name and the first one's files stay. Also for a name so long that its
// temporary name is cut.
class TransferUnderWay : public ImportHandler, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TransferUnderWay, IsNotALeftover) {
  const std::string stem(GetParam(), 'l');
  const std::string name = stem + ".bin";
  const std::string numbered = stem + " (1).bin";
  const std::string part = destination::part_name(name, 0, 0);  // the first import of the run
  ScriptedResponse drip = body(std::string(1'000'000, 'd'));
  drip.paced_part = 1;
  drip.body_delay = std::chrono::milliseconds(500);
  server().on("/h/drip-live", drip);
  server().on("/h/beside", body("beside"));
  const auto folder = items_ / "b51";
  ASSERT_TRUE(enqueue({request("/h/drip-live", name, 51, 510)}));
  ASSERT_TRUE(eventually([&] { return names_in(folder) == std::vector<std::string>{part, name}; }));
  ASSERT_TRUE(enqueue({request("/h/beside", name, 51, 510)}));
  ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Completed) == 1; }));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{part, numbered, name}));
  EXPECT_EQ(read_file(folder / numbered), "beside");
  // Its import job cancelled, the dripping transfer ends and takes its files with it.
  auto status =
      runtime::block_on(runtime_, [](base::TaskContainerHandle tasks) -> boost::asio::awaitable<task::TaskStatus> {
        auto container = co_await tasks->lock();
        auto handle = container->get(0);
        container.unlock();
        auto record = co_await handle->lock();
        co_return co_await record->cancel();
      }(tasks_));
  EXPECT_EQ(status, task::TaskStatus::Cancelled);
  ASSERT_TRUE(eventually([&] { return names_in(folder) == std::vector<std::string>{numbered}; }));
}

// "live.bin", and a name of 250 bytes whose temporary name would be 260.
INSTANTIATE_TEST_SUITE_P(ImportHandler, TransferUnderWay, ::testing::Values(4, 246));

// A file whose name is as long as the file system allows downloads under that name.
TEST_F(ImportHandler, AFileNamedToTheLimitDownloads) {
  const std::string name = std::string(251, 'n') + ".bin";
  server().on("/h/longest", body("longest"));
  ASSERT_TRUE(enqueue({request("/h/longest", name, 53, 530)}));
  ASSERT_TRUE(eventually([&] { return ended_total() == 1; }));
  EXPECT_EQ(ended(task::TaskStatus::Completed), 1u);
  for (const auto& failed : failed_events()) ADD_FAILURE() << failed.error;
  EXPECT_EQ(read_file(items_ / "b53" / name), "longest");
  EXPECT_EQ(names_in(items_ / "b53"), std::vector<std::string>{name});
}

TEST(TemporaryFileNames, OnlyTheTransfersOwnFormNamesATarget) {
  struct Case {
    std::string_view name;
    std::optional<std::string> target;
  };
  for (const auto& c : std::vector<Case>{{".a.zip.0.part", "a.zip"},
                                         {".a.zip.12-3.part", "a.zip"},
                                         {".a.1.2.part", "a.1"},
                                         {".a b.7.part", "a b"},
                                         {"a.zip.0.part", std::nullopt},
                                         {".a.zip.part", std::nullopt},
                                         {".a.zip.-1.part", std::nullopt},
                                         {".a.zip.1-.part", std::nullopt},
                                         {".a.zip.1-2-3.part", std::nullopt},
                                         {".a.zip.0.parts", std::nullopt},
                                         {"..0.part", std::nullopt},
                                         {".0.part", std::nullopt},
                                         {".part", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(destination::part_target(c.name), c.target) << c.name;
  }
  // The form the downloader writes is the form that is recognised.
  EXPECT_EQ(destination::part_target(destination::part_name("x.bin", 5, 0)), "x.bin");
  EXPECT_EQ(destination::part_target(destination::part_name("x.bin", 5, 2)), "x.bin");
  // A name too long for the form is cut to fit, never inside a character.
  struct Long {
    std::string name;
    std::int64_t id;
    unsigned n;
    std::size_t kept;  // bytes of the name the form keeps
  };
  const std::string kana = [] {
    std::string text;
    for (int i = 0; i < 85; ++i) text += "\u30ab";  // 3 bytes each
    return text;
  }();
  for (const auto& c : std::vector<Long>{{std::string(255, 'a'), 5, 0, 247},
                                         {std::string(248, 'a'), 5, 0, 247},
                                         {std::string(247, 'a'), 5, 0, 247},
                                         {std::string(255, 'a'), 9'223'372'036'854'775'807, 4'294'967'295u, 218},
                                         {kana, 1234, 0, 243},
                                         {kana, 12345, 0, 243},
                                         {kana, 123456, 2, 240}}) {
    const std::string part = destination::part_name(c.name, c.id, c.n);
    EXPECT_LE(part.size(), 255u) << part;
    EXPECT_EQ(destination::part_target(part), c.name.substr(0, c.kept)) << part;
  }
}

// Made before the pipeline's runtime starts its threads: without the right to mount, a process
// may take a mount namespace of its own only while it has one thread.
struct SmallDiskFirst {
  testing_support::SmallDisk disk_{256 * 1024};
};

// The item directory on a disk of 256 KiB: a file or an unpacked archive that does not fit.
class FullDisk : protected SmallDiskFirst, public ImportHandler {
 protected:
  void SetUp() override {
    ImportHandler::SetUp();
    if (HasFatalFailure()) return;
    if (!disk_.mounted()) GTEST_SKIP() << "no small disk for this test: " << disk_.why_not();
    items_ = disk_.path() / "items";
    std::filesystem::create_directories(items_);
    empty_ = disk_.free_bytes();
  }
  std::uint64_t empty_ = 0;
};

// The import ends Failed with the writer's text and its notification; nothing of it stays on the
// disk, under its own name or a temporary one, and no library record is made.
TEST_F(FullDisk, AnImportThatDoesNotFitEndsFailedAndLeavesNothing) {
  namespace zw = testing_support::zip_writer;
  struct Case {
    const char* name;
    std::string file;
    std::string body;
    std::string error_prefix;
  };
  const std::vector<Case> cases{
      {"download", "big.bin", std::string(1 << 20, 'x'), "Failed to write file: No space left on device"},
      // A few KiB to download, 2 MiB once unpacked: refused before anything is written.
      {"unpacking-large", "large.zip", zw::write_zip({{.name = "dir/big.dat", .data = std::string(2 << 20, 'z')}}),
       "Not enough free space: the archive's files need 2097152 bytes, "},
  };
  int64_t item = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++item;
    const int64_t variation = item * 10;
    store_item(item, variation);
    const std::size_t failed_before = ended(task::TaskStatus::Failed);
    const std::size_t events_before = failed_events().size();
    const std::string path = fmt::format("/h/full/{}", c.name);
    server().on(path, body(c.body));
    ASSERT_TRUE(enqueue({request(path, c.file, item, variation)}));
    ASSERT_TRUE(eventually([&] { return ended(task::TaskStatus::Failed) == failed_before + 1; }));
    EXPECT_EQ(ended(task::TaskStatus::Completed), 0u);
    ASSERT_TRUE(eventually([&] { return failed_events().size() == events_before + 1; }));
    const std::string error = failed_events().back().error;
    EXPECT_TRUE(error.starts_with(c.error_prefix)) << error;
    ASSERT_TRUE(eventually([&] { return latest(item) && latest(item)->phase == ImportPhase::Failed; }));
    const auto rows = notification_contents();
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.back().find(fmt::format(R"("data":[{},{{"filename":"{}","error":")", variation, c.file)),
              std::string::npos)
        << rows.back();
    EXPECT_TRUE(names_in(items_ / fmt::format("b{}", item)).empty());
    EXPECT_EQ(disk_.free_bytes(), empty_);
  }
  EXPECT_TRUE(completed().empty());
}

}  // namespace
}  // namespace zindo::import_handler::testing
