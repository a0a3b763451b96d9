#pragma once
// A real migrated data.db in a temporary folder, sample records, and ways to watch or break the
// statements the store sends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "database/schema/schema.h"
#include "database/sql/connection.h"
#include "database/sql/transaction.h"
#include "database/tests/temp_dir.h"
#include "model/zindo.h"
#include "testing/tz_scope.h"

namespace database::zindo::testing {

// Fails the test (and throws it out of the body) when a result holds an error.
template <typename T>
T ok(core::Result<T> result) {
  if (!result) throw std::runtime_error(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Every statement SQLite starts on the connection (trigger bodies left out), in order. Given a
// prefix, it also interrupts the first statement whose text starts with it: meant for queries,
// since an interrupted write makes SQLite roll the whole transaction back by itself.
class StatementTrace {
 public:
  explicit StatementTrace(sql::Connection& c, std::string interrupt_prefix = {})
      : db_(c.handle()), interrupt_prefix_(std::move(interrupt_prefix)) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::on_statement, this);
    if (!interrupt_prefix_.empty()) sqlite3_progress_handler(db_, 1, &StatementTrace::on_progress, this);
  }
  ~StatementTrace() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
  }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  const std::vector<std::string>& statements() const { return statements_; }
  size_t count() const { return statements_.size(); }
  size_t count(std::string_view prefix) const {
    size_t n = 0;
    for (const auto& s : statements_) n += s.starts_with(prefix) ? 1 : 0;
    return n;
  }
  void clear() { statements_.clear(); }

 private:
  // `x` is the statement's text, or "-- TRIGGER name" when a trigger body starts (while the
  // statement handle still shows the outer statement's text).
  static int on_statement(unsigned, void* self, void* stmt, void* x) {
    auto* me = static_cast<StatementTrace*>(self);
    const char* started = static_cast<const char*>(x);
    if (started != nullptr && std::string_view(started).starts_with("--")) return 0;
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text == nullptr) return 0;
    me->statements_.emplace_back(text);
    me->armed_ =
        !me->fired_ && !me->interrupt_prefix_.empty() && std::string_view(text).starts_with(me->interrupt_prefix_);
    return 0;
  }
  static int on_progress(void* self) {
    auto* me = static_cast<StatementTrace*>(self);
    if (!me->armed_) return 0;
    me->armed_ = false;
    me->fired_ = true;
    return 1;
  }
  sqlite3* db_;
  std::string interrupt_prefix_;
  bool armed_ = false;
  bool fired_ = false;
  std::vector<std::string> statements_;
};

// A temporary trigger that makes every write of the given kind to a table fail, as a constraint
// would ("BEFORE INSERT ON main.shops"); made inside the test's transaction, it goes with it.
inline void fail_writes(sql::Connection& c, std::string_view event) {
  ok(c.execute("CREATE TEMP TRIGGER injected_failure " + std::string(event) +
               " BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
}

// Every row of the marketplace tables as text, to compare the database before and after.
inline std::map<std::string, std::vector<std::string>> snapshot(sql::Connection& c) {
  static constexpr const char* kTables[] = {
      "shops",      "parent_categories",        "sub_categories",        "zindo_items",
      "zindo_tags", "zindo_item_tag_relations", "zindo_item_variations", "overwritten_zindo_items"};
  std::map<std::string, std::vector<std::string>> out;
  for (const char* table : kTables) {
    auto columns = ok(c.fetch_all(std::string("SELECT name FROM pragma_table_info('") + table + "')"));
    std::string expr;
    for (const auto& column : columns)
      expr += (expr.empty() ? "" : " || '|' || ") + ("quote(" + *column.get<std::string>(0) + ")");
    for (const auto& row : ok(c.fetch_all("SELECT " + expr + " FROM " + table + " ORDER BY 1")))
      out[table].push_back(*row.get<std::string>(0));
  }
  return out;
}

inline core::DateTime local_time(int64_t unix_seconds, uint32_t nanos = 0) {
  return core::to_local(unix_seconds, nanos);
}

// 2024-01-01T18:04:05Z
constexpr int64_t kPublished = 1704132245;

// A complete record: every optional present, tags out of order, variations out of id order.
inline model::zindo::ZindoItem sample_item(int64_t id = 100) {
  return model::zindo::ZindoItem{
      .id = id,
      .name = "Avatar",
      .shop = {.subdomain = "shop", .name = "Shop", .thumbnail_url = "https://shop/t.png"},
      .thumbnail_url = "https://item/t.png",
      .description = "An avatar",
      .category = {.parent = "3D", .sub = {.id = 208, .name = "Models"}},
      .adult = false,
      .tags = {"b", "A", "a"},
      .published_at = local_time(kPublished),
      .variations = {{.id = 30, .name = "Full", .order_id = 9},
                     {.id = 10, .name = std::nullopt, .order_id = std::nullopt}},
  };
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : tz_("JST-9") {
    auto c = sql::Connection::open(sql::ConnectOptions{.filename = dir_ / "data.db"});
    if (!c) throw std::runtime_error(c.error());
    db_ = std::move(*c);
    ok(schema::migrate(db_));
  }

  // Runs `body` in a transaction and commits it only when the body succeeds, as the store's
  // callers do; the result is the body's.
  template <typename Body>
  core::Result<void> in_transaction(Body&& body) {
    auto tx = ok(sql::Transaction::begin(db_));
    auto result = body(tx.connection());
    if (result) ok(tx.commit());
    return result;
  }

  testing_support::TzScope tz_;
  database::testing::TempDir dir_;
  sql::Connection db_;
};

}  // namespace database::zindo::testing
