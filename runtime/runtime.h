#pragma once
// The asynchronous runtime: one io_context run by a fixed set of named worker threads, and a
// blocking pool for work that would hold a worker for long (file I/O, slow SQLite calls, decoding,
// hashing, transfers).
//
// This header stays light on purpose; coroutine users include runtime/async.h.
#include <cstddef>
#include <memory>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace runtime {

struct RuntimeOptions {
  // 0 picks the machine's hardware concurrency (at least 2).
  std::size_t workers = 0;
  // 0 picks the default size of the blocking pool.
  std::size_t blocking_threads = 0;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Stops the workers and the pool and joins them. Coroutines still suspended are destroyed
  // with the io_context, so the objects they lock must outlive the runtime.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io_context();
  boost::asio::thread_pool& blocking_pool();
  std::size_t worker_count() const;
  std::size_t blocking_thread_count() const;

  // The runtime whose worker is the calling thread, or null on any other thread.
  static Runtime* current();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
