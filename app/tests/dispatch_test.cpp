/*
 * Calls the program's commands in process and compares the JSON text they answer with. The fixture
 * joins a real runtime and App to the list from build_command_list(); a call goes in by name with
 * JSON arguments and comes back through a promise as an ok flag and a text. The fixture starts
 * without a task container: tests that need one place it first, and one test relies on its
 * absence. The last tests need no App and look only at the described types, the camel-case keys
 * and the uniqueness of names.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/catalogue.h"
#include "app/command.h"
#include "runtime/async_mutex.h"
#include "runtime/runtime.h"
#include "task/cancellable_task.h"

namespace {
using namespace app;

struct Answer {
  bool ok;
  std::string json;
};

class DispatchTest : public ::testing::Test {
 protected:
  runtime::Runtime runtime{runtime::RuntimeOptions{2, 2}};
  // Members are built in the order they are declared and destroyed in reverse, so the runtime must
  // stand before the App that is built on it.
  AppHandle app = std::make_shared<App>(runtime);
  CommandCollection commands = build_command_list();

  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void place_container() {
    auto container = std::make_shared<runtime::AsyncMutex<::task::TaskContainer>>(
        runtime, std::make_shared<const ::task::StatusCallback>([](::task::TaskId, ::task::TaskStatus) {}));
    ASSERT_TRUE(app->state().place(container));
  }

  // Blocks the test thread until the command has answered. A name that nothing handles gives
  // nullopt without touching the future, which nobody would fulfil. The callback shares ownership
  // of the promise, and it may run only once, since a second set_value throws.
  std::optional<Answer> call(std::string_view name, nlohmann::json args, bool bytes = false) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    const bool handled = commands.dispatch_command(
        app, name, command::Payload{std::move(args), bytes},
        [promise](bool ok, JsonText json) { promise->set_value({ok, std::move(json).joined()}); });
    if (!handled) return std::nullopt;
    return future.get();
  }
};

TEST_F(DispatchTest, NamesMatchExactly) {
  place_container();
  // Near misses of a real name: other case, a trailing space, nothing at all, a prefix, and one
  // letter too many.
  for (const char* name : {"Get_Task_Status", "get_task_status ", "", "get_task", "get_task_statuss"}) {
    EXPECT_FALSE(call(name, nlohmann::json::object())) << name;
  }
  EXPECT_TRUE(call("get_task_status", {{"id", 0}}));
}

TEST_F(DispatchTest, FailureTextsOfParameters) {
  struct Case {
    const char* name;
    nlohmann::json args;
    bool bytes;
    std::string expected;
  };
  place_container();
  // Arguments that are no object, such as 5, fail with the same text as an object without the key.
  // The last two cases get past their parameters, the extra key being ignored, and fail on looking
  // up the task. Answers are JSON text, so even a plain message is expected inside quotes.
  const std::vector<Case> cases = {
      {"get_task_status", nlohmann::json::object(), false,
       "\"invalid args `id` for command `get_task_status`: command get_task_status missing required key id\""},
      {"get_task_status", 5, false,
       "\"invalid args `id` for command `get_task_status`: command get_task_status missing required key id\""},
      {"get_task_status",
       {{"id", "3"}},
       false,
       "\"invalid args `id` for command `get_task_status`: invalid type: string \\\"3\\\", expected i64\""},
      {"get_task_error", nullptr, true,
       "\"invalid args `id` for command `get_task_error`: command get_task_error expected a value for key id but "
       "the IPC call used a bytes payload\""},
      {"cancel_task_request", {{"id", 7}, {"other", true}}, false, "\"Task not found: 7\""},
      {"wait_for_task_completion", {{"id", 12}}, false, "\"Task not found: 12\""},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args, c.bytes);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(answer->ok) << c.name;
    EXPECT_EQ(answer->json, c.expected) << c.name;
  }
}

TEST_F(DispatchTest, MissingStateIsNamedBeforeArgumentsAreRead) {
  // The id is wrong as well, so the text shows which check comes first.
  auto answer = call("get_task_status", {{"id", "not even a number"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json,
            "\"state not managed for field `taskContainer` on command `get_task_status`. You must call `.manage()` "
            "before using this command\"");
}

TEST_F(DispatchTest, TaskCommandsAnswerTheContainersTasks) {
  place_container();
  auto container = app->state().get<runtime::AsyncMutex<::task::TaskContainer>>();
  auto lock = container->try_lock();
  ASSERT_TRUE(lock);
  const auto id =
      (*lock)->spawn([]() -> boost::asio::awaitable<core::Result<void>> { co_return core::fail("disk full"); }());
  // The commands reach the container through this same mutex, so it has to be free before this
  // thread blocks on their answers.
  lock->unlock();
  // Waiting first settles the task, so the two reads after it cannot race with its end. A failed
  // task is still a successful answer, hence ok is true.
  auto waited = call("wait_for_task_completion", {{"id", id}});
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->json, "\"Failed\"");
  EXPECT_TRUE(waited->ok);
  EXPECT_EQ(call("get_task_error", {{"id", id}})->json, "\"disk full\"");
  EXPECT_EQ(call("get_task_status", {{"id", id}})->json, "\"Failed\"");
}

TEST(CommandDescriptions, TaskCommandsDescribeTheirArgumentsAndResults) {
  model::types::TypeCollection types;
  const auto descriptions = build_command_list().collect_command_types(types);
  auto named = [&](std::string_view name) -> const command::CommandDescription& {
    for (const auto& d : descriptions)
      if (d.name == name) return d;
    ADD_FAILURE() << "no description of " << name;
    return descriptions.front();
  };
  // named() falls back to the first description, so the list must not be empty before it is used.
  ASSERT_FALSE(descriptions.empty());
  const auto& status = named("get_task_status");
  ASSERT_EQ(status.arguments.size(), 1u);
  EXPECT_EQ(status.arguments[0].first, "id");
  EXPECT_EQ(status.arguments[0].second, model::types::Shape::of(model::types::Primitive::I64));
  EXPECT_EQ(status.result.kind, model::types::Shape::Kind::Reference);
  EXPECT_EQ(status.error, model::types::Shape::of(model::types::Primitive::String));
  const auto& error = named("get_task_error");
  // Nullable, unlike the error type above.
  EXPECT_EQ(error.result, model::types::Shape::nullable(model::types::Shape::of(model::types::Primitive::String)));
}

TEST(CommandNames, CamelCaseKeys) {
  EXPECT_EQ(command::camel_case("item_id"), "itemId");
  EXPECT_EQ(command::camel_case("new_item_directory_path"), "newItemDirectoryPath");
  EXPECT_EQ(command::camel_case("unitypackage_parser"), "unitypackageParser");
  EXPECT_EQ(command::camel_case("id"), "id");
}

}  // namespace

namespace {
TEST(CommandCatalogue, NamesAreUnique) {
  model::types::TypeCollection types;
  const auto descriptions = app::build_command_list().collect_command_types(types);
  std::set<std::string> seen;
  for (const auto& d : descriptions) EXPECT_TRUE(seen.insert(d.name).second) << d.name;
}
}  // namespace
