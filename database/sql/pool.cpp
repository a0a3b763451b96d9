#include "database/sql/pool.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>

#include "database/sql/error.h"
#include "logging/log.h"
#include "runtime/blocking.h"
#include "runtime/semaphore.h"

namespace database::sql {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {
constexpr std::string_view kLogTarget = "database::sql::pool";
}

namespace detail {

struct PoolState {
  PoolState(ConnectOptions connect, PoolOptions options) : connect(std::move(connect)), options(options) {}

  const ConnectOptions connect;
  const PoolOptions options;
  // Hands out the one connection, first come first served.
  runtime::AsyncSemaphore gate{1};

  mutable std::mutex mutex;
  bool closed = false;
  std::unique_ptr<Connection> idle;  // the connection while it is in the pool
  bool out = false;                  // the connection is borrowed
  // The permit of the current borrower, held here so the borrowed connection is a plain value.
  std::optional<runtime::AsyncSemaphore::Permit> permit;
  Clock::time_point opened_at{};
  Clock::time_point idle_since{};
};

}  // namespace detail

namespace {

// A connection can be handed out when it is open and no transaction was left open on it.
bool is_alive(Connection& connection) {
  if (!connection.is_open()) return false;
  if (!connection.in_transaction()) return true;
  return connection.execute("ROLLBACK").has_value() && !connection.in_transaction();
}

}  // namespace

core::Result<Pool> Pool::create(ConnectOptions connect, PoolOptions options) {
  auto state = std::make_shared<detail::PoolState>(std::move(connect), options);
  const auto start = Clock::now();
  auto connection = Connection::open(state->connect);
  if (!connection) return std::unexpected(std::move(connection.error()));
  if (Clock::now() - start > options.acquire_timeout) return core::fail(std::string(kPoolTimedOut));
  state->idle = std::make_unique<Connection>(std::move(*connection));
  state->opened_at = state->idle_since = Clock::now();
  return Pool(std::move(state));
}

asio::awaitable<core::Result<PooledConnection>> Pool::acquire() const {
  using namespace asio::experimental::awaitable_operators;
  auto state = state_;
  const auto start = Clock::now();
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) co_return core::fail(std::string(kPoolClosed));
  }

  std::optional<runtime::AsyncSemaphore::Permit> permit;
  if (auto ready = state->gate.try_acquire()) {
    permit.emplace(std::move(*ready));
  } else {
    asio::steady_timer deadline(co_await asio::this_coro::executor, state->options.acquire_timeout);
    auto first = co_await (state->gate.acquire() || deadline.async_wait(asio::use_awaitable));
    if (first.index() == 1) co_return core::fail(std::string(kPoolTimedOut));
    permit.emplace(std::move(std::get<0>(first)));
  }

  std::unique_ptr<Connection> connection;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) co_return core::fail(std::string(kPoolClosed));
    connection = std::move(state->idle);
  }

  const auto now = Clock::now();
  const bool expired = connection && (now - state->opened_at >= state->options.max_lifetime ||
                                      now - state->idle_since >= state->options.idle_timeout);
  if (!connection || expired || !is_alive(*connection)) {
    // Opening reads the file and may wait on another process's lock: not on a worker.
    auto fresh = co_await runtime::blocking([&]() -> core::Result<Connection> {
      if (connection) connection->close();
      connection.reset();
      return Connection::open(state->connect);
    });
    if (!fresh) co_return std::unexpected(std::move(fresh.error()));
    connection = std::make_unique<Connection>(std::move(*fresh));
    state->opened_at = Clock::now();
  }

  const auto waited = Clock::now() - start;
  if (waited > state->options.slow_acquire)
    logging::warn(kLogTarget, "acquiring the connection took {} ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());

  {
    std::lock_guard lock(state->mutex);
    state->out = true;
    state->permit = std::move(permit);
  }
  co_return PooledConnection(std::move(state), std::move(connection));
}

asio::awaitable<void> Pool::close() const {
  auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    state->closed = true;
    if (state->idle) state->idle->close();
    state->idle.reset();
  }
  // Queues behind the borrower and every earlier waiter; they all see the pool closed.
  auto permit = co_await state->gate.acquire();
  std::lock_guard lock(state->mutex);
  if (state->idle) state->idle->close();
  state->idle.reset();
}

bool Pool::is_closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

size_t Pool::size() const {
  std::lock_guard lock(state_->mutex);
  return (state_->idle ? 1 : 0) + (state_->out ? 1 : 0);
}

size_t Pool::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle ? 1 : 0;
}

size_t Pool::waiting() const { return state_->gate.waiting(); }

const PoolOptions& Pool::options() const { return state_->options; }

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolState> state, std::unique_ptr<Connection> connection)
    : state_(std::move(state)), connection_(std::move(connection)) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept = default;

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

PooledConnection::~PooledConnection() { release(); }

void PooledConnection::release() {
  if (!state_) return;
  auto state = std::move(state_);
  std::unique_ptr<Connection> connection = std::move(connection_);
  // A transaction left open must not reach the next borrower; a connection that cannot be
  // brought back to a clean state is dropped and replaced on the next hand-out.
  if (connection && !is_alive(*connection)) connection.reset();
  std::optional<runtime::AsyncSemaphore::Permit> permit;
  {
    std::lock_guard lock(state->mutex);
    state->out = false;
    if (state->closed) {
      if (connection) connection->close();
    } else {
      state->idle = std::move(connection);
      state->idle_since = Clock::now();
    }
    permit = std::move(state->permit);
    state->permit.reset();
  }
  // Released last, outside the lock: the next waiter finds the connection in place.
}

}  // namespace database::sql
