#pragma once
// The container fixture of the task module's tests, with its four readings going through the
// task command bodies instead of the container's own interface.
#include "app/commands/task/bodies.h"
#include "task/tests/fixture.h"

namespace app::commands::task::testing {

using ::task::testing::CapturedRecord;
using ::task::testing::no_text;
using ::task::testing::text;

class TaskFixture : public ::task::testing::TaskFixture {
 protected:
  core::Result<::task::TaskStatus> wait(::task::TaskId id) {
    return runtime::block_on(rt_, wait_for_task_completion(container_, id));
  }
  core::Result<::task::TaskStatus> status(::task::TaskId id) {
    return runtime::block_on(rt_, get_task_status(container_, id));
  }
  core::Result<::task::TaskStatus> cancel(::task::TaskId id) {
    return runtime::block_on(rt_, cancel_task_request(container_, id));
  }
  core::Result<std::optional<std::string>> error(::task::TaskId id) {
    return runtime::block_on(rt_, get_task_error(container_, id));
  }
};

}  // namespace app::commands::task::testing
