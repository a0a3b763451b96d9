/*
 * Gives import tests a fixture that wires up the handler and its collaborators, plus helpers to
 * drive it and inspect the outcome. SetUp builds in dependency order: the database, the
 * notification factory on top of it, the download manager, the task container, and last the
 * handler that receives them. Results come back through the outlet's callbacks and the container's
 * status callback, which write to one shared record under its mutex. Helpers that touch the
 * handler, database or manager block the test thread on a coroutine that takes the matching async
 * lock and returns a copy.
 */
#pragma once
// A running import pipeline for tests: a runtime, a real data.db, the loopback HTTPS server as the
// download host and the marketplace web pages, and an outlet that keeps every event it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/sql/with_connection.h"
#include "database/zindo/store.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "task/cancellable_task.h"
#include "testing/budget.h"
#include "testing/temp_dir.h"
#include "zindo/handles.h"
#include "zindo/import_handler/base.h"

#include <fmt/format.h>
#include <algorithm>
#include "testing/shared_https_server.h"

namespace zindo::import_handler::testing {

namespace ih = ::zindo::import_handler;

// Everything the pipeline announced, in order.
struct Recorded {
  std::mutex mutex;
  // An event carries a list of items, so the newest state of one item is found by searching from
  // the back.
  std::vector<events::ImportProgressEvent> progress;
  std::vector<events::ImportFailedEvent> failed;
  int queue_full = 0;
  int new_notification = 0;
  // Tests read an entry as the end of a task: while ten downloads are held open, this is expected
  // to stay empty.
  std::vector<std::pair<task::TaskId, task::TaskStatus>> statuses;
};

// Each callback captures its own shared pointer, so the record lives as long as the outlet does,
// even past the fixture.
inline event_emitter::OutletHandle make_outlet(std::shared_ptr<Recorded> r) {
  auto outlet = std::make_shared<event_emitter::ImportEventOutlet>();
  outlet->progress = [r](const events::ImportProgressEvent& e) -> core::Result<void> {
    std::lock_guard lock(r->mutex);
    r->progress.push_back(e);
    return {};
  };
  outlet->failed = [r](const events::ImportFailedEvent& e) -> core::Result<void> {
    std::lock_guard lock(r->mutex);
    r->failed.push_back(e);
    return {};
  };
  outlet->queue_full = [r]() -> core::Result<void> {
    std::lock_guard lock(r->mutex);
    ++r->queue_full;
    return {};
  };
  outlet->new_notification = [r]() -> core::Result<void> {
    std::lock_guard lock(r->mutex);
    ++r->new_notification;
    return {};
  };
  return outlet;
}

// Polls `done` until it holds or the hang budget is spent; the pipeline runs on the runtime's threads.
inline bool eventually(const std::function<bool()>& done) {
  return testing_support::wait_until(done, testing_support::kHangBudget, std::chrono::milliseconds(5));
}

// A file that cannot be opened gives "<missing>", which keeps it distinct from an empty file,
// which gives "".
inline std::string read_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string out;
  char buffer[65536];
  // Zero bytes read ends the loop. A file of 150000 bytes arrives as 65536, 65536 and 18928.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// A folder that does not exist gives an empty list, because the error code overload then yields
// the end iterator. An empty result therefore does not prove that the folder was created.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    out.push_back(entry.path().filename().string());
  // Directory order is unspecified, so sorting makes exact comparisons possible. The order is
  // bytewise: "same (1).txt" precedes "same.txt" because a space sorts before a dot.
  std::sort(out.begin(), out.end());
  return out;
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::shared_https_server();
    auto pool = runtime::block_on(runtime_, database::connect_database_task(dir_.path() / "data.db"));
    // A fatal assertion leaves only this function, so a derived SetUp must check HasFatalFailure
    // after calling it, as FullDisk does.
    ASSERT_TRUE(pool) << pool.error();
    database_ = std::make_shared<runtime::AsyncMutex<database::sql::Pool>>(std::move(*pool));
    // The factory shares the fixture's database handle, so notification_contents reads the same
    // database that the factory uses.
    factory_ = std::make_shared<runtime::AsyncMutex<database::notification::NotificationFactory>>(database_);
    manager_ = std::make_shared<runtime::AsyncMutex<download_manager::DownloadManager>>();
    // Capturing the member directly would capture the fixture pointer; the local copy lets the
    // callback own the record instead.
    auto recorded = recorded_;
    auto on_status = std::make_shared<const task::StatusCallback>([recorded](task::TaskId id, task::TaskStatus status) {
      std::lock_guard lock(recorded->mutex);
      recorded->statuses.emplace_back(id, status);
    });
    tasks_ = std::make_shared<runtime::AsyncMutex<task::TaskContainer>>(runtime_, std::move(on_status));
    base::ImportHandlerOptions options;
    options.downloader.web_base = web_base();
    // Read once, here. GoogleTest calls SetUp after construction, so derived fixtures choose their
    // value in the constructor.
    options.downloader.low_speed_time = low_speed_time_;
    auto handler = base::ZindoImportHandler::create("0.2.0", runtime_, make_outlet(recorded_), tasks_, factory_,
                                                    manager_, options);
    ASSERT_TRUE(handler) << handler.error();
    handler_ = *handler;
    // Only a path: nothing is created here, and FullDisk points it at another disk afterwards.
    items_ = dir_.path() / "items";
  }

  static std::string web_base() {
    return fmt::format("https://localhost:{}", testing_support::shared_https_server().port());
  }
  // The path is appended unchanged, so it must bring its own leading slash.
  static std::string url(std::string_view path) {
    return testing_support::shared_https_server().origin() + std::string(path);
  }

  // The item number picks the folder: item 2 with "pack.zip" is destined for b2/pack.zip under
  // items_. Call it after SetUp, when items_ is set.
  definitions::ImportFileRequest request(std::string_view path, std::string filename, int64_t item = 1,
                                         int64_t variation = 10) {
    definitions::ImportFileRequest r;
    r.name = fmt::format("Item {}", item);
    r.shop_name = "Shop";
    r.url = url(path);
    r.destination = items_ / fmt::format("b{}", item) / filename;
    r.filename = filename;
    r.thumbnail_url = "https://img.example/t.png";
    r.zindo_item_id = item;
    r.variation_id = variation;
    std::string lower = filename;
    // The cast matters for non-ASCII names: passing a negative char to tolower is undefined
    // behaviour.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.is_zip = lower.ends_with(".zip");
    return r;
  }

  // Success means the batch was admitted, not that it was imported; tests wait for the outcome
  // separately. An empty batch with a filled skipped request exercises skip mode.
  std::expected<void, base::ImportError> enqueue(std::vector<definitions::ImportFileRequest> requests,
                                                 base::SkippedImportRequest skipped = {}) {
    auto handler = handler_;
    // Arguments are passed as parameters because the coroutine frame keeps those, whereas captures
    // would live in the lambda object and tie the coroutine to its lifetime.
    return runtime::block_on(
        runtime_,
        [](base::ImportHandlerHandle h, std::vector<definitions::ImportFileRequest> rs,
           base::SkippedImportRequest s) -> boost::asio::awaitable<std::expected<void, base::ImportError>> {
          // The handler stays locked until its enqueue finishes, so calls made through here cannot
          // interleave.
          auto held = co_await h->lock();
          auto result = co_await held->enqueue(std::move(rs), std::move(s));
          co_return result;
        }(handler, std::move(requests), std::move(skipped)));
  }

  common::EntryMap entries() {
    // The argument entries_handle() runs to completion first, so the handler's lock is released
    // before the map's lock is taken.
    return runtime::block_on(runtime_, [](common::EntriesHandle e) -> boost::asio::awaitable<common::EntryMap> {
      auto map = co_await e->lock();
      // Returns a snapshot; a polling test must call again to see changes.
      co_return *map;
    }(entries_handle()));
  }
  common::EntriesHandle entries_handle() {
    return runtime::block_on(runtime_,
                             [](base::ImportHandlerHandle h) -> boost::asio::awaitable<common::EntriesHandle> {
                               auto held = co_await h->lock();
                               co_return held->entries();
                             }(handler_));
  }
  std::vector<download_manager::ImportCompletedItem> completed() {
    return runtime::block_on(runtime_,
                             [](download_manager::DownloadManagerHandle m)
                                 -> boost::asio::awaitable<std::vector<download_manager::ImportCompletedItem>> {
                               auto held = co_await m->lock();
                               co_return held->items;
                             }(manager_));
  }
  // Task statuses of the application's container seen so far.
  std::size_t ended(task::TaskStatus status) {
    std::lock_guard lock(recorded_->mutex);
    return static_cast<std::size_t>(std::count_if(recorded_->statuses.begin(), recorded_->statuses.end(),
                                                  [status](const auto& s) { return s.second == status; }));
  }
  std::size_t ended_total() {
    std::lock_guard lock(recorded_->mutex);
    return recorded_->statuses.size();
  }

  // Stores a marketplace item owning `variation`, so a failure's notification has its row.
  void store_item(int64_t item, int64_t variation) {
    model::zindo::ZindoItem z;
    z.id = item;
    z.name = fmt::format("Item {}", item);
    z.shop = {"shop", "Shop", std::nullopt};
    z.category = {"Parent", {5, "Sub"}};
    z.variations = {{variation, std::string("V"), std::nullopt}};
    auto stored = runtime::block_on(
        runtime_,
        [](zindo::DatabaseHandle db, model::zindo::ZindoItem zi) -> boost::asio::awaitable<core::Result<void>> {
          auto pool = co_await db->lock();
          // The reference stays valid because zi lives in the coroutine frame, which lasts until
          // the awaited work is done.
          auto work = [&zi](database::sql::Connection& c) { return database::zindo::insert_zindo_item(c, zi); };
          core::Result<void> r = co_await ::database::sql::with_connection(*pool, std::move(work));
          co_return r;
        }(database_, std::move(z)));
    ASSERT_TRUE(stored) << stored.error();
  }

  std::vector<std::string> notification_contents() {
    return runtime::block_on(
        runtime_, [](zindo::DatabaseHandle db) -> boost::asio::awaitable<std::vector<std::string>> {
          auto pool = co_await db->lock();
          auto work = [](database::sql::Connection& c) -> core::Result<std::vector<std::string>> {
            std::vector<std::string> out;
            auto cursor = c.query("SELECT content FROM notifications WHERE title IS NULL ORDER BY id");
            if (!cursor) return std::unexpected(cursor.error());
            for (;;) {
              // Three outcomes: an error, false after the last row, or true with a row to read.
              auto more = cursor->next();
              if (!more) return std::unexpected(more.error());
              if (!*more) break;
              auto text = cursor->get<std::string>(0);
              if (!text) return std::unexpected(text.error());
              out.push_back(*text);
            }
            return out;
          };
          auto r = co_await ::database::sql::with_connection(*pool, std::move(work));
          // A failed query becomes a visible marker rather than an empty list, which could pass
          // for no notifications.
          co_return r.value_or(std::vector<std::string>{"<query failed>"});
        }(database_));
  }

  // A stalled transfer is abandoned after this long; set before SetUp.
  std::chrono::seconds low_speed_time_{2};
  // Members are destroyed in reverse order, so the runtime outlasts the fixture's handles to the
  // handler, tasks and database declared below it.
  runtime::Runtime runtime_;
  testing_support::TempDir dir_{"quorvel-import"};
  std::filesystem::path items_;
  zindo::DatabaseHandle database_;
  database::notification::NotificationFactoryHandle factory_;
  download_manager::DownloadManagerHandle manager_;
  base::TaskContainerHandle tasks_;
  std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
  base::ImportHandlerHandle handler_;
};

}  // namespace zindo::import_handler::testing
