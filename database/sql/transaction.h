#pragma once
// A transaction on one connection: "BEGIN" when made, "COMMIT" or "ROLLBACK" when asked, and
// "ROLLBACK" when dropped unfinished.
#include "core/result.h"
#include "database/sql/connection.h"

namespace database::sql {

class Transaction {
 public:
  // Begins a deferred transaction ("BEGIN"): no lock is taken until the first statement.
  static core::Result<Transaction> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Connection& connection() const { return *connection_; }
  Connection* operator->() const { return connection_; }

  core::Result<void> commit();
  core::Result<void> rollback();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection), active_(true) {}
  void rollback_if_active();

  Connection* connection_ = nullptr;
  bool active_ = false;
};

}  // namespace database::sql
