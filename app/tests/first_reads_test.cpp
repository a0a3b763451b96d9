/*
 * Checks that the home screen's reads made at start answer the first matching call, and that they
 * never hide a later write. The fixture opens a real database in a temporary folder, stores one
 * item and puts FirstReads on top of the command list and the App. The tests start the reads, wait
 * until the answers are held, and compare what is handed out with the same command dispatched
 * afresh. Log lines tell whether a held answer was used or the command was run again.
 */
#include "app/first_reads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/catalogue.h"
#include "app/command.h"
#include "app/commands/common.h"
#include "database/database.h"
#include "database/items/create.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/capture_logger.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using commands::DatabaseState;

struct Answer {
  bool ok = false;
  std::string json;
};

class FirstReadsTest : public ::testing::Test {
 protected:
  // The order matters: add_item() goes through the database member, and the commands look the same
  // object up in the App's state.
  void SetUp() override {
    auto pool = runtime::block_on(runtime, database::connect_database_task(dir.path() / "data.db"));
    ASSERT_TRUE(pool) << pool.error();
    database = std::make_shared<DatabaseState>(std::move(*pool));
    ASSERT_TRUE(app->state().place(database));
    add_item("First");
  }

  // Stored as the commands store an item: in a transaction of its own on the program's connection.
  void add_item(const std::string& name) {
    // State and name are passed as parameters because a coroutine keeps its parameters in its own
    // frame, while captures would stay in the lambda object.
    auto stored = runtime::block_on(runtime,
                                    [](std::shared_ptr<DatabaseState> state,
                                       std::string name) -> boost::asio::awaitable<core::Result<std::string>> {
                                      auto guard = co_await state->lock();
                                      // Declared after the guard, the connection is let go before
                                      // the lock is.
                                      auto connection = co_await guard->acquire();
                                      if (!connection) co_return std::unexpected(connection.error());
                                      if (auto begun = (*connection)->execute("BEGIN"); !begun)
                                        co_return std::unexpected(begun.error());
                                      auto id = database::items::insert_user_item(**connection,
                                                                                  {.name = name, .shop_name = "Shop"});
                                      // A failed insert is rolled back, and its own error is still
                                      // what co_return id hands on. If COMMIT or ROLLBACK fails,
                                      // that error is returned instead.
                                      if (auto ended = (*connection)->execute(id ? "COMMIT" : "ROLLBACK"); !ended)
                                        co_return std::unexpected(ended.error());
                                      co_return id;
                                    }(database, name));
    ASSERT_TRUE(stored) << stored.error();
  }

  // Asks FirstReads and not the command list. When it declines, taken becomes false and the future
  // must not be read, since nothing will fulfil it.
  std::future<Answer> call_through(std::string_view command, const nlohmann::json& args, bool* taken = nullptr) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    const bool took = reads.answer(command, args.dump(), [promise](bool ok, JsonText json) {
      promise->set_value({ok, std::move(json).joined()});
    });
    if (taken) *taken = took;
    return future;
  }

  // Goes past FirstReads straight to the command, so the answer shows the database as it is now
  // and serves as the measure for the held ones.
  Answer fresh(std::string_view command, const nlohmann::json& args) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    EXPECT_TRUE(commands.dispatch_command(
        app, command, command::Payload{args, false},
        [&promise](bool ok, JsonText json) { promise.set_value({ok, std::move(json).joined()}); }));
    return future.get();
  }

  // Looks once a millisecond and gives up after 60,000 rounds, which is at least a minute. The
  // ASSERT leaves only this helper.
  static void wait_until_held(const FirstReads& these, std::string_view command) {
    for (int waited = 0; !these.holds_answer(command); ++waited) {
      ASSERT_LT(waited, 60'000) << command << " was never read";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Each look takes the new records out of the logger, so they are gathered in seen; a line
  // fetched while searching for another text can still be found later.
  bool logged(std::string_view text) {
    for (auto& record : logs.take()) seen.push_back(std::move(record.message));
    return std::ranges::any_of(seen, [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  // The folder comes first so that it is destroyed last, after the members that use the database
  // inside it.
  testing_support::TempDir dir;
  runtime::Runtime runtime{runtime::RuntimeOptions{2, 2}};
  AppHandle app = std::make_shared<App>(runtime);
  CommandCollection commands = build_command_list();
  std::shared_ptr<DatabaseState> database;
  FirstReads reads{commands, app};
  testing_support::CaptureLogger& logs = testing_support::capture_logs();
  std::vector<std::string> seen;  // log lines taken so far
};

TEST_F(FirstReadsTest, TheFirstCallGetsTheReadsAnswerWhenNothingWasWritten) {
  for (const bool call_waits : {false, true}) {
    SCOPED_TRACE(call_waits ? "the call came before the read ended" : "the read ended before the call");
    // Emptied for each round, or the lines of the first round would satisfy the checks of the
    // second.
    logs.take();
    seen.clear();
    // A read is handed out once, so each round needs a FirstReads of its own.
    FirstReads these{commands, app};
    std::vector<std::future<Answer>> answers;
    const auto call_all = [&] {
      for (const auto& read : home_screen_reads()) {
        auto promise = std::make_shared<std::promise<Answer>>();
        answers.push_back(promise->get_future());
        EXPECT_TRUE(these.answer(read.command, read.args.dump(), [promise](bool ok, JsonText json) {
          promise->set_value({ok, std::move(json).joined()});
        })) << read.command;
      }
    };
    if (call_waits) {
      // Held here, the database keeps the reads from beginning until the calls have come.
      auto held = runtime::block_on(runtime, database->lock());
      these.start(home_screen_reads());
      call_all();
      // A wait of zero only asks for the state: with the database held, no call may have its
      // answer yet.
      for (auto& answer : answers) EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
      // From here the reads can run, and the waiting calls get their answers.
      held.unlock();
    } else {
      these.start(home_screen_reads());
      for (const auto& read : home_screen_reads()) wait_until_held(these, read.command);
      call_all();
    }
    const auto home = home_screen_reads();
    // call_all() pushed the futures in the order of home_screen_reads(), so index k names the same
    // read in both.
    for (std::size_t k = 0; k < answers.size(); ++k) {
      const auto& read = home[k];
      const Answer answer = answers[k].get();
      EXPECT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(answer.json, fresh(read.command, read.args).json) << read.command;
      EXPECT_TRUE(logged("Answered " + read.command + " from the read made at start")) << read.command;
    }
  }
}

// The page must never see the library as it was before a write that came after the read.
TEST_F(FirstReadsTest, AWriteAfterTheReadIsNeverHidden) {
  reads.start(home_screen_reads());
  for (const auto& read : home_screen_reads()) wait_until_held(reads, read.command);
  add_item("Written after the read");
  for (const auto& read : home_screen_reads()) {
    bool taken = false;
    const Answer answer = call_through(read.command, read.args, &taken).get();
    // FirstReads still takes the call although its answer is out of date; it runs the command
    // again and passes on the new result.
    EXPECT_TRUE(taken) << read.command;
    ASSERT_TRUE(answer.ok) << answer.json;
    // Two entries, the fixture's "First" and the item just added. The answer from before the write
    // would have one.
    EXPECT_EQ(nlohmann::json::parse(answer.json).size(), 2u) << answer.json;
    EXPECT_EQ(answer.json, fresh(read.command, read.args).json) << read.command;
    EXPECT_TRUE(logged("Running " + read.command + " again")) << read.command;
  }
}

TEST_F(FirstReadsTest, AReadIsHandedOutOnceAndOnlyForItsOwnArguments) {
  reads.start(home_screen_reads());
  for (const auto& read : home_screen_reads()) wait_until_held(reads, read.command);
  // Differs from the read made at start in its sort alone.
  auto other = home_screen_reads()[1].args;
  other["sort"] = "Name";
  struct Case {
    std::string command;
    nlohmann::json args;
    bool taken;
  } cases[] = {
      {"get_all_items", nlohmann::json::object(), true},
      {"get_all_items", nlohmann::json::object(), false},  // the read went with the first call
      {"get_filtered_and_sorted_item_ids", other, false},
      {"get_filtered_and_sorted_item_ids", home_screen_reads()[1].args, false},  // dropped by the call before
      {"get_item_by_id", {{"itemId", "u0000001"}}, false},
  };
  // The cases depend on their order, as each call changes what is still held. A call with other
  // arguments is declined and drops the held read too, so the right arguments come too late after
  // it.
  for (const auto& c : cases) {
    bool taken = false;
    auto answer = call_through(c.command, c.args, &taken);
    EXPECT_EQ(taken, c.taken) << c.command << " " << c.args.dump();
    // Only a call that was taken has a future that will be fulfilled.
    if (taken) {
      EXPECT_TRUE(answer.get().ok);
    }
  }
  EXPECT_FALSE(reads.holds_answer("get_all_items"));
  EXPECT_FALSE(reads.holds_answer("get_filtered_and_sorted_item_ids"));
}

}  // namespace
}  // namespace app
