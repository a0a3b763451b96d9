#pragma once
// The state of a background task and the payload of "task-status-changed".
#include <cstdint>

#include "model/describe.h"

namespace task {

// In declaration order; the order is part of the type description.
enum class TaskStatus {
  Running,    // the job has not ended yet
  Completed,  // the job returned success
  Cancelled,  // the job was aborted, or an exception escaped it
  Failed,     // the job returned an error text
};

// Sent once per task, when it ends.
struct TaskStatusChanged {
  std::int64_t id = 0;
  TaskStatus status = TaskStatus::Running;
  bool operator==(const TaskStatusChanged&) const = default;
};

constexpr auto describe_type(model::describe::tag<TaskStatus>) {
  using model::describe::value;
  return model::describe::enumeration<TaskStatus>(
      "TaskStatus", "::task::definitions:10:12", value(TaskStatus::Running, "Running"),
      value(TaskStatus::Completed, "Completed"), value(TaskStatus::Cancelled, "Cancelled"),
      value(TaskStatus::Failed, "Failed"));
}

constexpr auto describe_type(model::describe::tag<TaskStatusChanged>) {
  using model::describe::field;
  return model::describe::record<TaskStatusChanged>("TaskStatusChanged", "::task::definitions:18:8",
                                                    field(&TaskStatusChanged::id, "id"),
                                                    field(&TaskStatusChanged::status, "status"));
}

}  // namespace task
