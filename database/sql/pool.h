#pragma once
// The program's pool of exactly one SQLite connection.
//
// Callers wait for the connection in the order they asked, for at most the acquire timeout. The
// connection is replaced when it has lived past its lifetime, has been idle too long, or is found
// broken; every replacement gets the same settings. A `PooledConnection` is the borrowed
// connection: it may be moved into a blocking job and gives the connection back when dropped, on
// whatever thread that happens.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

#include "core/result.h"
#include "database/sql/connection.h"

namespace database::sql {

struct PoolOptions {
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  // Acquisitions slower than this are logged at warn level.
  std::chrono::milliseconds slow_acquire{2'000};
};

namespace detail {
struct PoolState;
}

class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  Connection& get() const { return *connection_; }
  // Gives the connection back now.
  void release();

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<detail::PoolState> state, std::unique_ptr<Connection> connection);
  std::shared_ptr<detail::PoolState> state_;
  std::unique_ptr<Connection> connection_;
};

class Pool {
 public:
  // Opens the connection at once (failing with SQLite's error, or with the time-out text when
  // opening outlasts the acquire timeout), checks it once as a hand-out would and keeps it.
  static core::Result<Pool> create(ConnectOptions connect, PoolOptions options = {});

  // Waits for the connection behind earlier callers. Fails with "pool timed out while waiting
  // for an open connection" after the acquire timeout, with the closed-pool text once closed, or
  // with SQLite's error when a replacement connection cannot be opened. Cancellable while it
  // waits (operation_aborted, as every awaitable primitive of the runtime).
  boost::asio::awaitable<core::Result<PooledConnection>> acquire() const;

  // Marks the pool closed, closes the idle connection and waits until a connection that is out
  // has been given back, then closes that too. A closed pool never hands out a connection.
  boost::asio::awaitable<void> close() const;
  bool is_closed() const;

  // Open connections (0 or 1) and, of those, the ones in the pool.
  size_t size() const;
  size_t idle() const;
  // Callers queued for the connection.
  size_t waiting() const;
  const PoolOptions& options() const;

 private:
  explicit Pool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PoolState> state_;
};

}  // namespace database::sql
