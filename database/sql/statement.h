#pragma once
// A prepared statement in use: either borrowed from its connection's statement cache (reset and
// handed back when dropped) or owned (finalized when dropped).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "database/sql/decode.h"
#include "database/sql/row.h"
#include "database/sql/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace database::sql {

namespace detail {
struct CacheEntry;
}

// Where the next value comes from when binding the statements of one text in turn: "?" takes the
// next positional value, "$N" and "?N" take value N of the whole list.
struct BindCursor {
  size_t next_positional = 0;
  size_t highest_numbered = 0;
  size_t used() const { return next_positional > highest_numbered ? next_positional : highest_numbered; }
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* owned);
  Statement(sqlite3* db, detail::CacheEntry* leased);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* handle() const { return stmt_; }
  std::string_view sql() const;

  core::Result<void> bind(std::span<const Value> values, BindCursor& cursor);
  // One step: true while a row is available, false when done.
  core::Result<bool> step();

  int column_count() const;
  ValueRef column(int column) const;
  template <typename T>
  core::Result<T> get(int column) const {
    if (column < 0 || column >= column_count()) return core::fail(index_error(column));
    return decode_column<T>(this->column(column), column);
  }
  Row row() const;

 private:
  std::string index_error(int column) const;
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  detail::CacheEntry* leased_ = nullptr;
};

}  // namespace database::sql
