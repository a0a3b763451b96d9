#pragma once
// A real migrated data.db in a temporary folder for the list and smart-list store tests, with
// helpers to seed rows the commands cannot make and to read tables back as text.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/schema/schema.h"
#include "database/sql/connection.h"
#include "database/tests/temp_dir.h"

namespace database::lists::testing {

// The value of a result that must hold one; an error ends the test with its text.
template <typename T>
T ok(core::Result<T> result) {
  if (!result) throw std::runtime_error(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    // Stamps come back in local time; a fixed zone keeps the expectations stable.
    setenv("TZ", "JST-9", 1);
    tzset();
    auto c = sql::Connection::open(sql::ConnectOptions{.filename = dir_ / "data.db"});
    if (!c) throw std::runtime_error(c.error());
    db_ = std::move(*c);
    ok(schema::migrate(db_));
  }

  void exec(const std::string& sql) { ok(db_.execute(sql)); }
  // Runs `sql` with triggers off, so a test can set the stamps the update triggers keep.
  void exec_without_triggers(const std::string& sql) {
    sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    auto r = db_.execute(sql);
    sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
    ok(std::move(r));
  }

  // The first column of every row, as text (NULL as "NULL").
  std::vector<std::string> texts(const std::string& query) {
    std::vector<std::string> out;
    for (const auto& row : ok(db_.fetch_all(query))) {
      auto value = row.get<std::optional<std::string>>(0);
      out.push_back(value && *value ? **value : "NULL");
    }
    return out;
  }
  int64_t count(const std::string& table) {
    return *ok(db_.fetch_one("SELECT COUNT(*) FROM " + table)).get<int64_t>(0);
  }

  // A user item "u" + number with its own info row.
  void add_user_item(const std::string& id, const std::string& name = "Name", const std::string& shop = "Shop",
                     const char* thumbnail = nullptr) {
    ok(db_.execute("INSERT INTO user_item_info (name, shop_name, thumbnail_filename, adult) VALUES ($1, $2, $3, 0)",
                   sql::values(name, shop, thumbnail ? sql::Value(std::string(thumbnail)) : sql::Value(sql::Null{}))));
    ok(db_.execute("INSERT INTO registered_items (id, user_item_info_id) VALUES ($1, last_insert_rowid())",
                   sql::values(id)));
  }
  // `n` user items "u0000001".. in one statement.
  void add_user_items(int64_t n) {
    ok(
        db_.execute("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $1) "
                    "INSERT INTO registered_items (id) SELECT printf('u%07d', i) FROM seq",
                    sql::values(n)));
  }
  // A marketplace category pair: parent `parent_id`/`parent`, sub `sub_id`/`sub`.
  void add_category(int64_t parent_id, const std::string& parent, int64_t sub_id, const std::string& sub) {
    ok(db_.execute("INSERT OR IGNORE INTO parent_categories (id, name) VALUES ($1, $2)",
                   sql::values(parent_id, parent)));
    ok(db_.execute("INSERT INTO sub_categories (id, name, parent_category_id) VALUES ($1, $2, $3)",
                   sql::values(sub_id, sub, parent_id)));
  }
  // A temporary trigger that makes the given write fail ("BEFORE UPDATE OF description ON main.lists").
  void fail_writes(const std::string& event) {
    exec("DROP TRIGGER IF EXISTS temp.injected_failure");
    exec("CREATE TEMP TRIGGER injected_failure " + event + " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }

  database::testing::TempDir dir_;
  sql::Connection db_;
};

inline constexpr const char* kInjected = "error returned from database: (code: 1811) injected failure";

}  // namespace database::lists::testing
