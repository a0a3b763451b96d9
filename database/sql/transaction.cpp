#include "database/sql/transaction.h"

#include <utility>

#include "logging/log.h"

namespace database::sql {

core::Result<Transaction> Transaction::begin(Connection& connection) {
  if (auto r = connection.execute("BEGIN"); !r) return std::unexpected(std::move(r.error()));
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), active_(std::exchange(other.active_, false)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    rollback_if_active();
    connection_ = other.connection_;
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

Transaction::~Transaction() { rollback_if_active(); }

void Transaction::rollback_if_active() {
  if (!active_) return;
  active_ = false;
  // SQLite may have rolled back by itself already (some errors do); then there is nothing to undo.
  if (!connection_->in_transaction()) return;
  if (auto r = connection_->execute("ROLLBACK"); !r)
    logging::warn("database::sql", "failed to roll back a dropped transaction: {}", r.error());
}

core::Result<void> Transaction::commit() {
  active_ = false;
  if (auto r = connection_->execute("COMMIT"); !r) {
    // A failed COMMIT can leave the transaction open (for instance while another process holds a
    // lock); it must not stay open on a connection that goes back to the pool.
    if (connection_->in_transaction()) (void)connection_->execute("ROLLBACK");
    return std::unexpected(std::move(r.error()));
  }
  return {};
}

core::Result<void> Transaction::rollback() {
  active_ = false;
  if (auto r = connection_->execute("ROLLBACK"); !r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace database::sql
