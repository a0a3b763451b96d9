/*
 * Checks the registered events and the way from an emit to the sink. Events are collected, mounted
 * on an App and then emitted, and the sink gets each one as a name and a JSON text. Mounting has
 * to come before the first emit, as the last test shows.
 */
#include <gtest/gtest.h>

#include "app/events.h"
#include "model/events.h"
#include "runtime/runtime.h"

namespace {
using namespace app;

class RecordingSink : public EventSink {
 public:
  void deliver(std::string_view name, std::string_view payload) override {
    // The views are copied, as they need not outlive the call.
    delivered.emplace_back(std::string(name), std::string(payload));
  }
  std::vector<std::pair<std::string, std::string>> delivered;
};

TEST(Events, NineEventsWithTheirNames) {
  auto events = collect_events();
  ASSERT_TRUE(events);
  std::vector<std::string> names;
  for (const auto& [name, registration] : events->entries()) names.push_back(name);
  // The expected names stand in alphabetical order, which is how entries() yields them.
  EXPECT_EQ(names,
            (std::vector<std::string>{"import-failed-event", "import-item-not-supported-event", "import-progress-event",
                                      "import-queue-full-event", "import-started-event", "new-notification-event",
                                      "progress-event", "task-status-changed", "update-progress"}));
  // Adding a type whose name is taken gives an error.
  auto again = events->add<model::events::ProgressEvent>();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Another event with name progress-event is already registered!");
}

TEST(Events, EmittedPayloadsReachTheSinkAsJson) {
  runtime::Runtime runtime{runtime::RuntimeOptions{1, 1}};
  App app(runtime);
  auto sink = std::make_shared<RecordingSink>();
  app.set_event_sink(sink);
  mount_events(app, *collect_events());
  ASSERT_TRUE(emit_new_notification_event(app));
  ASSERT_TRUE(emit(app, ::task::TaskStatusChanged{3, ::task::TaskStatus::Cancelled}));
  ASSERT_EQ(sink->delivered.size(), 2u);
  EXPECT_EQ(sink->delivered[0], (std::pair<std::string, std::string>{"new-notification-event", "{}"}));
  EXPECT_EQ(sink->delivered[1],
            (std::pair<std::string, std::string>{"task-status-changed", R"({"id":3,"status":"Cancelled"})"}));
}

TEST(EventsDeathTest, EmittingBeforeMountingStopsTheProcess) {
  runtime::Runtime runtime{runtime::RuntimeOptions{1, 1}};
  App app(runtime);
  // The statement runs in a child process, so its end leaves this one running.
  EXPECT_DEATH((void)emit_new_notification_event(app), "events were not mounted");
}

}  // namespace
