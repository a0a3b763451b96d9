#include "database/sql/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>

#include "database/sql/error.h"
#include "database/sql/query_builder.h"
#include "database/sql/statement_cache.h"
#include "logging/log.h"

namespace database::sql {

namespace {

constexpr auto kSlowStatement = std::chrono::seconds(1);

std::atomic<uint64_t> commits{0};

// SQLite calls it only for transactions that wrote. A commit that then fails still counts, which
// only makes a reader read again.
int count_commit(void*) {
  commits.fetch_add(1, std::memory_order_acq_rel);
  return 0;  // let the commit go on
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// A short one-line form of a statement text for the log.
std::string summary(std::string_view sql) {
  std::string out;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
    if (out.size() >= 120) {
      out.append("...");
      break;
    }
  }
  return out;
}

void log_statement(std::string_view sql, const ExecResult& result, size_t rows_returned,
                   std::chrono::steady_clock::duration elapsed) {
  const bool slow = elapsed > kSlowStatement;
  const auto level = slow ? logging::Level::Warn : logging::Level::Debug;
  if (!logging::enabled(level, STATEMENT_LOG_TARGET)) return;
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  logging::log(level, STATEMENT_LOG_TARGET,
               fmt::format("{}summary=\"{}\" rows_affected={} rows_returned={} elapsed={:.3f}ms",
                           slow ? "slow statement: " : "", summary(sql), result.rows_affected, rows_returned, ms));
}

core::Result<void> exec_plain(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return core::fail(database_error(db));
  return {};
}

// Every connection gets these before anyone sees it; a replacement connection gets them again.
core::Result<void> apply_settings(sqlite3* db, const ConnectOptions& options) {
  sqlite3_extended_result_codes(db, 1);
  if (int rc = sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count())); rc != SQLITE_OK)
    return core::fail(database_error(db));
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, options.max_variable_number);
  // Plans that do not depend on the values bound: otherwise a statement with `column LIKE ?` is
  // prepared again on every run after a bind (SQLite checks whether the new pattern could use an
  // index), which for the search's statement costs more than a small run itself. No statement here
  // leans on a bound value for its plan: there are no statistics, and the search's patterns start
  // with a wildcard.
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr) != SQLITE_OK)
    return core::fail(database_error(db));
  sqlite3_commit_hook(db, &count_commit, nullptr);
  // Recursive triggers stay off explicitly: the update-time triggers rewrite their own table.
  if (auto r = exec_plain(db, "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = OFF;"); !r) return r;
  // SQLite silently falls back to read-only access when the file cannot be written; the program
  // needs read and write, so that is a failure now rather than on the first write.
  if (sqlite3_db_readonly(db, "main") == 1)
    return core::fail(database_error(SQLITE_READONLY, "attempt to write a readonly database"));
  // Reading the schema now makes a file that is not a database fail at open.
  if (auto r = exec_plain(db, "SELECT 1 FROM sqlite_schema LIMIT 1"); !r) return r;
  return {};
}

// Once, before the first connection. SQLite's memory statistics take one mutex for the whole
// process on every allocation, which the reads in parts, each on a connection of its own, would
// otherwise queue on; nothing here reads them. A sort keeps up to 16 MiB in memory before it
// writes runs to a temporary file (by default 1 MiB, less than a large library's rows take).
void configure_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_PMASZ, 4096);
  });
}

}  // namespace

uint64_t committed_writes() { return commits.load(std::memory_order_acquire); }

std::optional<DatabaseState> database_state(Connection& connection) {
  DatabaseState state{connection.serial(), committed_writes(), 0, 0, sqlite3_total_changes64(connection.handle())};
  auto row =
      connection.fetch_one("SELECT data_version, schema_version FROM pragma_data_version, pragma_schema_version");
  if (!row) return std::nullopt;
  auto data = row->get<int64_t>(0);
  auto schema = row->get<int64_t>(1);
  if (!data || !schema) return std::nullopt;
  state.data_version = *data;
  state.schema_version = *schema;
  return state;
}

struct Connection::Impl {
  Impl(sqlite3* db, ConnectOptions options)
      : db(db), options(std::move(options)), cache(this->options.statement_cache_capacity) {}

  // Never reused, unlike the handle's address.
  static inline std::atomic<uint64_t> opened{0};
  const uint64_t serial = ++opened;
  ~Impl() { close(); }

  void close() {
    spares.clear();
    cache.clear();
    if (db != nullptr) sqlite3_close_v2(db);
    db = nullptr;
  }

  sqlite3* db;
  ConnectOptions options;
  detail::StatementCache cache;
  std::vector<Connection> spares;
};

Connection::Connection() = default;
Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

core::Result<Connection> Connection::open(const ConnectOptions& options) {
  configure_library();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE |
                    (options.create_if_missing ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(options.filename.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db != nullptr ? database_error(db) : database_error(rc);
    sqlite3_close_v2(db);
    return core::fail(std::move(text));
  }
  if (auto settings = apply_settings(db, options); !settings) {
    sqlite3_close_v2(db);
    return core::fail(std::move(settings.error()));
  }
  return Connection(std::make_unique<Impl>(db, options));
}

bool Connection::is_open() const { return impl_ && impl_->db != nullptr; }
sqlite3* Connection::handle() const { return impl_ ? impl_->db : nullptr; }
uint64_t Connection::serial() const { return impl_ ? impl_->serial : 0; }
const ConnectOptions& Connection::options() const { return impl_->options; }
bool Connection::in_transaction() const { return is_open() && sqlite3_get_autocommit(impl_->db) == 0; }
size_t Connection::cached_statement_count() const { return impl_ ? impl_->cache.size() : 0; }

void Connection::close() {
  if (impl_) impl_->close();
}

core::Result<Statement> Connection::prepare(std::string_view sql, std::string_view* tail) {
  if (!is_open()) return core::fail(database_error(SQLITE_MISUSE, "the connection is closed"));
  sqlite3* db = impl_->db;
  if (detail::CacheEntry* entry = impl_->cache.find(sql); entry != nullptr && !entry->in_use) {
    if (tail != nullptr) *tail = {};
    return Statement(db, entry);
  }
  sqlite3_stmt* stmt = nullptr;
  const char* end = nullptr;
  const int rc =
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &end);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return core::fail(database_error(db));
  }
  std::string_view rest = sql.substr(static_cast<size_t>(end - sql.data()));
  if (tail != nullptr) *tail = rest;
  if (stmt == nullptr) return Statement();  // only blanks or comments
  // Only whole single-statement texts are cached, under their full text.
  if (is_blank(rest) && impl_->cache.capacity() > 0 && impl_->cache.find(sql) == nullptr) {
    return Statement(db, impl_->cache.insert(std::string(sql), stmt));
  }
  return Statement(db, stmt);
}

namespace {

// Runs each statement of a text in turn. `on_row` sees each row and returns false to stop.
template <typename OnRow>
core::Result<ExecResult> run(Connection& connection, std::string_view sql, std::span<const Value> params,
                             OnRow&& on_row) {
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = connection.handle();
  BindCursor cursor;
  ExecResult result;
  size_t rows_returned = 0;
  std::string_view rest = sql;
  bool stopped = false;
  while (!stopped && !is_blank(rest)) {
    std::string_view tail;
    auto statement = connection.prepare(rest, &tail);
    if (!statement) return std::unexpected(std::move(statement.error()));
    rest = tail;
    if (!*statement) continue;
    if (auto bound = statement->bind(params, cursor); !bound) return std::unexpected(std::move(bound.error()));
    if (is_blank(rest) && cursor.used() != params.size())
      return core::fail(
          fmt::format("{} values were given for a statement that takes {}", params.size(), cursor.used()));
    const int64_t changes_before = sqlite3_total_changes64(db);
    while (true) {
      auto more = statement->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      ++rows_returned;
      if (!on_row(*statement)) {
        stopped = true;
        break;
      }
    }
    // Statements that changed no row (reads, schema statements, pragmas) leave the count alone.
    if (!sqlite3_stmt_readonly(statement->handle()) && sqlite3_total_changes64(db) != changes_before)
      result.rows_affected += static_cast<uint64_t>(sqlite3_changes64(db));
  }
  if (!stopped && cursor.used() != params.size())
    return core::fail(fmt::format("{} values were given for statements that take {}", params.size(), cursor.used()));
  result.last_insert_rowid = sqlite3_last_insert_rowid(db);
  log_statement(sql, result, rows_returned, std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace

core::Result<ExecResult> Connection::execute(std::string_view sql, std::span<const Value> params) {
  if (!is_open()) return core::fail(database_error(SQLITE_MISUSE, "the connection is closed"));
  return run(*this, sql, params, [](const Statement&) { return true; });
}

core::Result<std::vector<Row>> Connection::fetch_all(std::string_view sql, std::span<const Value> params) {
  if (!is_open()) return core::fail(database_error(SQLITE_MISUSE, "the connection is closed"));
  std::vector<Row> rows;
  auto r = run(*this, sql, params, [&](const Statement& s) {
    rows.push_back(s.row());
    return true;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return rows;
}

core::Result<std::optional<Row>> Connection::fetch_optional(std::string_view sql, std::span<const Value> params) {
  if (!is_open()) return core::fail(database_error(SQLITE_MISUSE, "the connection is closed"));
  std::optional<Row> row;
  auto r = run(*this, sql, params, [&](const Statement& s) {
    row = s.row();
    return false;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return row;
}

core::Result<Row> Connection::fetch_one(std::string_view sql, std::span<const Value> params) {
  auto row = fetch_optional(sql, params);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return core::fail(std::string(kRowNotFound));
  return std::move(**row);
}

core::Result<Cursor> Connection::query(std::string_view sql, std::span<const Value> params) {
  std::string_view tail;
  auto statement = prepare(sql, &tail);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (!*statement || !is_blank(tail))
    return core::fail(fmt::format("a cursor reads exactly one statement: {}", summary(sql)));
  BindCursor cursor;
  if (auto bound = statement->bind(params, cursor); !bound) return std::unexpected(std::move(bound.error()));
  if (cursor.used() != params.size())
    return core::fail(fmt::format("{} values were given for a statement that takes {}", params.size(), cursor.used()));
  return Cursor(std::move(*statement));
}

core::Result<ExecResult> Connection::execute(const QueryBuilder& q) { return execute(q.sql(), q.values()); }
core::Result<std::vector<Row>> Connection::fetch_all(const QueryBuilder& q) { return fetch_all(q.sql(), q.values()); }
core::Result<std::optional<Row>> Connection::fetch_optional(const QueryBuilder& q) {
  return fetch_optional(q.sql(), q.values());
}
core::Result<Row> Connection::fetch_one(const QueryBuilder& q) { return fetch_one(q.sql(), q.values()); }

// Spares kept at most: as many as the largest read in parts uses.
constexpr std::size_t kMaxSpares = 16;

std::vector<Connection> Connection::take_spares(std::size_t count) {
  std::vector<Connection> out;
  if (!impl_) return out;
  auto& spares = impl_->spares;
  while (out.size() < count && !spares.empty()) {
    out.push_back(std::move(spares.back()));
    spares.pop_back();
  }
  return out;
}

void Connection::keep_spares(std::vector<Connection> spares) {
  if (!impl_) return;
  for (auto& spare : spares) {
    if (!spare.is_open() || spare.in_transaction() || impl_->spares.size() >= kMaxSpares) continue;
    // What its scans left in its page cache goes: a kept connection costs little while idle.
    sqlite3_db_release_memory(spare.handle());
    impl_->spares.push_back(std::move(spare));
  }
}

Beside::Beside(Connection& owner, ConnectOptions options, std::size_t parts)
    : owner_(owner), options_(std::move(options)), slots_(owner.take_spares(parts)) {
  slots_.resize(parts);
}

Beside::~Beside() { owner_.keep_spares(std::move(slots_)); }

Connection* Beside::part(std::size_t k) {
  if (k >= slots_.size()) return nullptr;
  if (!slots_[k].is_open()) {
    auto opened = Connection::open(options_);
    if (!opened) return nullptr;
    // A part reads its share once, but a lookup by id or a join steps down several trees per row:
    // the cache must hold all their upper pages, or each row reads them from the file again. A
    // quarter of the default keeps the parts' memory small while they run side by side.
    if (sqlite3_exec(opened->handle(), "PRAGMA cache_size = -256", nullptr, nullptr, nullptr) != SQLITE_OK)
      return nullptr;
    slots_[k] = std::move(*opened);
  }
  return &slots_[k];
}

std::optional<ConnectOptions> options_beside(const Connection& connection) {
  const ConnectOptions& options = connection.options();
  const std::string name = options.filename.string();
  if (name.empty() || name == ":memory:" || name.starts_with("file:") || connection.in_transaction())
    return std::nullopt;
  ConnectOptions own = options;
  own.create_if_missing = false;
  own.statement_cache_capacity = 4;
  return own;
}

}  // namespace database::sql
