/*
 * Turns command lines into item imports by two routes. Launch links are parsed and run on the
 * calling thread, which blocks until they finish. Later launches go into a mutex-guarded queue
 * that one detached thread empties, blocking on each import before it takes the next.
 */
#include "app/deep_link/arrival.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/deep_link/execute.h"
#include "app/deep_link/parser.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"

namespace app::deep_link {
namespace {

struct Arrival {
  // Weak, so a queued launch does not keep the application alive.
  std::weak_ptr<App> app;
  std::vector<std::string> argv;
};

// One thread for the whole process, started at the first hand-over; it is never joined (the
// process ends without a shutdown step of its own).
class HandOverQueue {
 public:
  void push(Arrival arrival) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(arrival));
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    ready_.notify_one();
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "deep-link");
    while (true) {
      Arrival next;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers a push that happens before the thread first waits, as well as
        // spurious wake-ups.
        ready_.wait(lock, [this] { return !pending_.empty(); });
        next = std::move(pending_.front());
        pending_.pop_front();
      }
      AppHandle app = next.app.lock();
      // The application is gone, so its links are dropped.
      if (!app) continue;
      auto requests = parse_deep_links(next.argv);
      runtime::block_on(app->runtime(), execute_deep_links(std::move(requests), app));
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Arrival> pending_;
  bool started_ = false;
};

HandOverQueue& queue() {
  // Deliberately not destroyed: the detached thread may still be using the mutex and the queue
  // while the process exits.
  static auto* const instance = new HandOverQueue;
  return *instance;
}

}  // namespace

void execute_launch_links(const AppHandle& app, const std::vector<std::string>& argv) {
  auto requests = parse_deep_links(argv);
  if (requests.empty()) return;
  runtime::block_on(app->runtime(), execute_deep_links(std::move(requests), app));
}

void hand_over(const AppHandle& app, std::vector<std::string> argv) { queue().push({app, std::move(argv)}); }

}  // namespace app::deep_link
