// The JSON forms and type descriptions of the status and its change event.
#include <gtest/gtest.h>

#include "model/types.h"
#include "task/definitions.h"

namespace task {
namespace {

// The enum values go out as quoted names.
TEST(TaskDefinitionsTest, JsonForms) {
  struct Case {
    TaskStatus status;
    const char* json;
  };
  for (const Case& c : {Case{TaskStatus::Running, "\"Running\""}, Case{TaskStatus::Completed, "\"Completed\""},
                        Case{TaskStatus::Cancelled, "\"Cancelled\""}, Case{TaskStatus::Failed, "\"Failed\""}}) {
    EXPECT_EQ(model::describe::to_json(c.status), c.json);
  }
  // A negative id keeps its sign, and the fields come out in the order id, status.
  EXPECT_EQ(model::describe::to_json(TaskStatusChanged{-4, TaskStatus::Failed}), R"({"id":-4,"status":"Failed"})");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: an id passed through one would come
  // out ending in 992.
  EXPECT_EQ(model::describe::to_json(TaskStatusChanged{9007199254740993, TaskStatus::Completed}),
            R"({"id":9007199254740993,"status":"Completed"})");
}

TEST(TaskDefinitionsTest, TheEventNameComesFromThePayloadType) {
  EXPECT_EQ(model::describe::event_name<TaskStatusChanged>(), "task-status-changed");
}

}  // namespace
}  // namespace task
