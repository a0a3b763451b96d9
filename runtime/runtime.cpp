#include "runtime/runtime.h"

#include <pthread.h>

#include <fmt/format.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logging/log.h"

namespace runtime {
namespace {

constexpr const char* kTarget = "runtime";
constexpr std::size_t kDefaultBlockingThreads = 16;

thread_local Runtime* t_current = nullptr;

void name_this_thread(const std::string& name) {
  // Linux limits thread names to 15 bytes; longer names are refused, so cut them.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

struct Runtime::Impl {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::vector<std::thread> workers;
  // Built with no threads of its own: ours attach to it so that they carry our names.
  boost::asio::thread_pool pool{0};
  std::vector<std::thread> blocking;

  explicit Impl(std::size_t worker_count) : io(static_cast<int>(worker_count)) {}
};

Runtime::Runtime(RuntimeOptions options) {
  std::size_t workers = options.workers;
  if (workers == 0) workers = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  std::size_t blocking = options.blocking_threads == 0 ? kDefaultBlockingThreads : options.blocking_threads;

  impl_ = std::make_unique<Impl>(workers);
  impl_->work.emplace(impl_->io.get_executor());
  for (std::size_t i = 0; i < blocking; ++i) {
    impl_->blocking.emplace_back([this, i] {
      name_this_thread(fmt::format("rt-blocking-{}", i));
      impl_->pool.attach();
    });
  }
  for (std::size_t i = 0; i < workers; ++i) {
    impl_->workers.emplace_back([this, i] {
      name_this_thread(fmt::format("rt-worker-{}", i));
      t_current = this;
      // A handler that throws ends run(); keep the worker serving the rest.
      for (;;) {
        try {
          impl_->io.run();
          break;
        } catch (const std::exception& e) {
          logging::error(kTarget, "Runtime worker caught an exception: {}", e.what());
        } catch (...) {
          logging::error(kTarget, "Runtime worker caught an unknown exception");
        }
      }
      t_current = nullptr;
    });
  }
}

Runtime::~Runtime() {
  impl_->work.reset();
  impl_->io.stop();
  for (auto& worker : impl_->workers) worker.join();
  // Blocking jobs finish before the io_context (and the coroutine frames they write into) goes.
  impl_->pool.stop();
  for (auto& thread : impl_->blocking) thread.join();
}

boost::asio::io_context& Runtime::io_context() { return impl_->io; }
boost::asio::thread_pool& Runtime::blocking_pool() { return impl_->pool; }
std::size_t Runtime::worker_count() const { return impl_->workers.size(); }
std::size_t Runtime::blocking_thread_count() const { return impl_->blocking.size(); }
Runtime* Runtime::current() { return t_current; }

}  // namespace runtime
