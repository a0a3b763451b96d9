/*
 * Pairs scripted answers with open dialogs, first come, first served; whichever side arrives early
 * is queued under the mutex.
 */
#include "platform/dialogs.h"

namespace platform::dialogs {

void ScriptedDialogs::open(OpenRequest, Answer answer) {
  std::unique_lock lock(mutex_);
  if (answers_.empty()) {
    waiting_.push_back(std::move(answer));
    return;
  }
  std::string json = std::move(answers_.front());
  answers_.pop_front();
  // The callback runs unlocked, so it may open another dialog without deadlocking.
  lock.unlock();
  answer(std::move(json));
}

void ScriptedDialogs::post_answer(std::string json) {
  std::unique_lock lock(mutex_);
  if (waiting_.empty()) {
    answers_.push_back(std::move(json));
    return;
  }
  Answer answer = std::move(waiting_.front());
  waiting_.pop_front();
  lock.unlock();
  answer(std::move(json));
}

}  // namespace platform::dialogs
