#pragma once
// One SQLite connection with the settings every connection of the program gets, a statement cache,
// and the ways to run SQL on it. Not thread-safe: one user at a time (the pool sees to that), but
// it may move between threads.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "database/sql/row.h"
#include "database/sql/statement.h"
#include "database/sql/value.h"

struct sqlite3;

namespace database::sql {

class QueryBuilder;

// Target of the per-statement trace (debug; a slow statement at warn). Like a platform library's
// own tracing it lies outside the program's own prefixes, so the file logger keeps it out of the
// default log at debug level while a slow statement still reaches it.
inline constexpr std::string_view STATEMENT_LOG_TARGET = "sqlite::statement";

struct ConnectOptions {
  std::filesystem::path filename;
  // Create the file as an empty database when it does not exist.
  bool create_if_missing = true;
  // A statement that finds the file locked by another process retries this long.
  std::chrono::milliseconds busy_timeout{5000};
  // SQLite's standard limit; Debian's build raises the compiled maximum, so it is set explicitly.
  int max_variable_number = 32766;
  size_t statement_cache_capacity = 100;
};

struct ExecResult {
  uint64_t rows_affected = 0;
  int64_t last_insert_rowid = 0;
};

// Reads the rows of one statement as they come.
class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(Statement statement) : statement_(std::move(statement)) {}

  // Advances to the next row: true when there is one.
  core::Result<bool> next() { return statement_.step(); }
  int column_count() const { return statement_.column_count(); }
  ValueRef column(int column) const { return statement_.column(column); }
  template <typename T>
  core::Result<T> get(int column) const {
    return statement_.get<T>(column);
  }
  Row row() const { return statement_.row(); }

 private:
  Statement statement_;
};

class Connection {
 public:
  // Opens (or creates) the database and applies every connection setting.
  static core::Result<Connection> open(const ConnectOptions& options);

  Connection();
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  bool is_open() const;
  sqlite3* handle() const;
  // A number no other connection of this process has had (0 for none opened).
  uint64_t serial() const;
  const ConnectOptions& options() const;
  // True while a transaction is open on the connection.
  bool in_transaction() const;
  void close();

  // Runs every statement of the text in turn, binding `params` across them ("?" in order,
  // "$N" by number). Stops at the first statement that fails.
  core::Result<ExecResult> execute(std::string_view sql, std::span<const Value> params = {});
  core::Result<ExecResult> execute(const QueryBuilder& query);

  core::Result<std::vector<Row>> fetch_all(std::string_view sql, std::span<const Value> params = {});
  core::Result<std::vector<Row>> fetch_all(const QueryBuilder& query);
  // The first row, if any; the statement is not run further.
  core::Result<std::optional<Row>> fetch_optional(std::string_view sql, std::span<const Value> params = {});
  core::Result<std::optional<Row>> fetch_optional(const QueryBuilder& query);
  // The first row, or "no rows returned by a query that expected to return at least one row".
  core::Result<Row> fetch_one(std::string_view sql, std::span<const Value> params = {});
  core::Result<Row> fetch_one(const QueryBuilder& query);

  // A single statement whose rows are read one at a time; the cursor must not outlive the
  // connection.
  core::Result<Cursor> query(std::string_view sql, std::span<const Value> params = {});

  // Prepares through the statement cache (a statement already in use is prepared afresh).
  // `tail` receives what follows the first statement.
  core::Result<Statement> prepare(std::string_view sql, std::string_view* tail = nullptr);

  size_t cached_statement_count() const;

  // Connections of their own to this one's file, kept from earlier reads beside it: up to `count`
  // of them are handed out (none is opened here), and handed back for the next read.
  std::vector<Connection> take_spares(std::size_t count);
  void keep_spares(std::vector<Connection> spares);

  struct Impl;

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Write transactions committed so far by every connection of this process, whatever the file:
// a reader that noted the count before a read knows, while it is unchanged, that what it read is
// still what the database holds.
uint64_t committed_writes();

// What tells one state of the database from another, as seen from one connection: the writes this
// process committed (on any connection), the changes of other processes this connection has seen
// (data_version), the schema, and the rows this connection changed (its uncommitted writes inside
// a transaction, too). While it is unchanged, a read answers what it answered before.
struct DatabaseState {
  uint64_t connection = 0;
  uint64_t committed = 0;
  int64_t data_version = 0;
  int64_t schema_version = 0;
  int64_t changes = 0;
  bool operator==(const DatabaseState&) const = default;
};
// The state `connection` sees now, in one statement; none when it cannot be read.
std::optional<DatabaseState> database_state(Connection& connection);

// Options for another connection to `connection`'s file, to read beside it at once: none when that
// one would not see what `connection` sees (no plain file, or a transaction open on it).
std::optional<ConnectOptions> options_beside(const Connection& connection);

// The connections of one read in parts beside `owner`: part k uses its own, one kept from an
// earlier read or else opened on first use (on the part's thread, so that the opening runs at once
// too); all go back to `owner` when this ends, which is after every part has ended. `options` comes
// from options_beside.
class Beside {
 public:
  Beside(Connection& owner, ConnectOptions options, std::size_t parts);
  ~Beside();
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // Part k's connection; none when it would not open. Each k is called from one thread only.
  Connection* part(std::size_t k);

  // Runs `read(connection)` on a thread of its own with part k's connection; false when that
  // would not open.
  template <class Read>
  std::future<bool> start(std::size_t k, Read read) {
    return std::async(std::launch::async, [this, k, read = std::move(read)] {
      Connection* c = part(k);
      return c != nullptr && read(*c);
    });
  }

 private:
  Connection& owner_;
  ConnectOptions options_;
  std::vector<Connection> slots_;
};

// Steps `sql` to its end, handing each row to `read` (false from it stops the read, as a failure);
// false when the statement or a row fails.
template <class Read>
bool each_row(Connection& connection, std::string_view sql, std::span<const Value> params, Read read) {
  auto cursor = connection.query(sql, params);
  if (!cursor) return false;
  for (;;) {
    auto more = cursor->next();
    if (!more) return false;
    if (!*more) return true;
    if (!read(*cursor)) return false;
  }
}
template <class Read>
bool each_row(Connection& connection, std::string_view sql, Read read) {
  return each_row(connection, sql, {}, std::move(read));
}

}  // namespace database::sql
