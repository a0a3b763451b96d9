#pragma once
// The means to abort one task, kept apart from spawn.h so that holders stay light.
#include <memory>

namespace runtime {
namespace detail {
class TaskCore;
}

// Requests the abort of one task: its next awaited operation ends with operation_aborted.
// Copyable; harmless once the task has ended.
class AbortHandle {
 public:
  AbortHandle();
  explicit AbortHandle(std::shared_ptr<detail::TaskCore> core);
  void abort() const;
  bool is_finished() const;

 private:
  std::shared_ptr<detail::TaskCore> core_;
};

}  // namespace runtime
