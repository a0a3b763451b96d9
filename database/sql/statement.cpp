/*
 * Prepares nothing itself: it binds, steps and reads statements that are already compiled, and
 * keeps reusable ones in a cache. A Statement either owns its sqlite3_stmt or leases it from a
 * cache entry, and release() finalizes or resets it accordingly. The working order is bind, then
 * step until it answers false, reading columns after each true. A leased entry is marked in_use,
 * which keeps evict() from finalizing it. What column() returns for text and blobs points into
 * SQLite's memory until the next step, while row() copies.
 */
#include "database/sql/statement.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>
#include <utility>

#include "database/sql/error.h"
#include "database/sql/statement_cache.h"

namespace database::sql {

namespace detail {

// The splice relinks the list node without moving it, so the iterators in index_ and the entry
// pointers held by statements stay valid. An entry that is in use is returned like any other.
CacheEntry* StatementCache::find(std::string_view sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return &*it->second;
}

CacheEntry* StatementCache::insert(std::string sql, sqlite3_stmt* stmt) {
  entries_.push_front(CacheEntry{std::move(sql), stmt, false});
  // The key is a view of the string inside the list node, so the node must exist first. The text
  // must not be cached yet: emplace would keep the old mapping.
  index_.emplace(std::string_view(entries_.front().sql), entries_.begin());
  evict();
  return &entries_.front();
}

void StatementCache::evict() {
  // Walks from the oldest entry to the newest. With capacity 2 and entries A, B, C, where C is
  // oldest but in use, C is skipped and B is finalized.
  auto it = entries_.end();
  while (entries_.size() > capacity_ && it != entries_.begin()) {
    --it;
    if (it->in_use) continue;
    // Must come before the list erase, which destroys the string this key refers to.
    index_.erase(std::string_view(it->sql));
    sqlite3_finalize(it->stmt);
    it = entries_.erase(it);
  }
}

// Finalizes entries without looking at in_use, so leased statements must be released before this
// runs.
void StatementCache::clear() {
  for (auto& entry : entries_) sqlite3_finalize(entry.stmt);
  entries_.clear();
  index_.clear();
}

}  // namespace detail

Statement::Statement(sqlite3* db, sqlite3_stmt* owned) : db_(db), stmt_(owned) {}

Statement::Statement(sqlite3* db, detail::CacheEntry* leased) : db_(db), stmt_(leased->stmt), leased_(leased) {
  leased_->in_use = true;
}

// The source is left empty, otherwise both destructors would release the same statement.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      leased_(std::exchange(other.leased_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    leased_ = std::exchange(other.leased_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (stmt_ == nullptr) return;
  if (leased_ != nullptr) {
    // The result is ignored because reset only repeats the error of the last step. Bindings
    // survive a reset, so they are cleared separately, or the next user of the entry would inherit
    // them.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    leased_->in_use = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  leased_ = nullptr;
}

std::string_view Statement::sql() const {
  if (stmt_ == nullptr) return {};
  const char* text = sqlite3_sql(stmt_);
  return text != nullptr ? std::string_view(text) : std::string_view();
}

namespace {

// The number N of a parameter named "$N" or "?N"; 0 when the name is not of that form.
size_t parameter_number(const char* name) {
  if (name == nullptr || (name[0] != '$' && name[0] != '?')) return 0;
  std::string_view digits(name + 1);
  size_t n = 0;
  // "$12" gives 12. "$1a" stops before the end, "$" has no digits and an overflowing number sets
  // ec, so these give 0, as "$0" does.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return n;
}

// The case numbers follow the order of the alternatives in Value, with Null falling to the
// default; reordering the variant means renumbering here. SQLITE_TRANSIENT makes SQLite copy the
// data, so the values need not outlive the call.
int bind_one(sqlite3_stmt* stmt, int index, const Value& value) {
  switch (value.index()) {
    case 1: return sqlite3_bind_int64(stmt, index, std::get<int64_t>(value));
    case 2: return sqlite3_bind_double(stmt, index, std::get<double>(value));
    case 3: {
      const auto& s = std::get<std::string>(value);
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case 4: {
      const auto& b = std::get<Bytes>(value);
      // A null pointer would bind NULL; an empty BLOB must stay a BLOB.
      if (b.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
      return sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    default: return sqlite3_bind_null(stmt, index);
  }
}

}  // namespace

// The cursor is not reset here, so the next statement of the same text goes on where this one
// stopped. For "a = ? AND b = $3" the slots are 0 and 2, leaving next_positional 1,
// highest_numbered 3 and used() 3.
core::Result<void> Statement::bind(std::span<const Value> values, BindCursor& cursor) {
  const int count = sqlite3_bind_parameter_count(stmt_);
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt_, i);
    size_t slot = 0;
    if (name == nullptr) {
      slot = cursor.next_positional++;
    } else if (size_t n = parameter_number(name); n > 0) {
      slot = n - 1;
      if (n > cursor.highest_numbered) cursor.highest_numbered = n;
    } else {
      return core::fail(fmt::format("unsupported parameter name {} (use ? or $N)", name));
    }
    // With two values, "$3" gives slot 2 and fails naming parameter 3. Parameters bound before the
    // failure stay bound.
    if (slot >= values.size())
      return core::fail(
          fmt::format("the statement refers to parameter {} but only {} values were given", slot + 1, values.size()));
    if (int rc = bind_one(stmt_, i, values[slot]); rc != SQLITE_OK) return core::fail(database_error(db_));
  }
  return {};
}

core::Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return core::fail(database_error(db_));
}

// Answering 0 for an empty Statement makes get() fail with the index error before it reaches
// SQLite.
int Statement::column_count() const { return stmt_ == nullptr ? 0 : sqlite3_column_count(stmt_); }

ValueRef Statement::column(int column) const {
  // The column's value read once: each sqlite3_column_* call finds the column again and checks for
  // a failed allocation after it, which for rows of many small values costs more than the reading.
  // The value is unprotected, which is sound here: a connection is used by one thread at a time
  // and opened without a mutex of its own.
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  ValueRef v;
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      v.type = SqlType::Integer;
      v.integer = sqlite3_value_int64(value);
      break;
    case SQLITE_FLOAT:
      v.type = SqlType::Real;
      v.real = sqlite3_value_double(value);
      break;
    case SQLITE_TEXT: {
      v.type = SqlType::Text;
      // The text is fetched before its length, since fetching may convert the value and the length
      // must match the converted form.
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const int n = sqlite3_value_bytes(value);
      v.bytes = text != nullptr ? std::string_view(text, static_cast<size_t>(n)) : std::string_view();
      break;
    }
    case SQLITE_BLOB: {
      v.type = SqlType::Blob;
      // SQLite gives a null pointer for an empty BLOB; the view is then empty but the type stays
      // Blob.
      const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
      const int n = sqlite3_value_bytes(value);
      v.bytes = data != nullptr ? std::string_view(data, static_cast<size_t>(n)) : std::string_view();
      break;
    }
    default: v.type = SqlType::Null;
  }
  return v;
}

Row Statement::row() const {
  const int n = column_count();
  std::vector<Value> values;
  values.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) values.push_back(*Decoder<Value>::decode(column(i)));
  return Row(std::move(values));
}

std::string Statement::index_error(int column) const {
  return fmt::format("no column found for index {} (the row has {} columns)", column, column_count());
}

std::string Row::index_error(int column) const {
  return fmt::format("no column found for index {} (the row has {} columns)", column, values_.size());
}

}  // namespace database::sql
