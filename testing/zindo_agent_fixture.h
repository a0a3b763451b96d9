/*
 * Sets up an information agent whose API base is the shared test server and whose clock is a field
 * of the fixture. Tests build JSON answers with the free helpers and put rows into the same
 * database file that the agent uses. The agent reaches that file through an asynchronous pool,
 * while the fixture's helpers use a second, direct connection to store and read rows.
 */
#pragma once
// A real data.db and the marketplace information agent in front of the shared loopback HTTPS
// server, with the item answers and stored rows the refresh tests build on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/datetime.h"
#include "database/database.h"
#include "database/sql/connection.h"
#include "database/tests/temp_dir.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/shared_https_server.h"
#include "testing/tz_scope.h"
#include "zindo/agent.h"

namespace testing_support {

// 2024-01-01T00:00:00Z
inline constexpr int64_t kT0 = 1704067200;

// The API's answer for item `id` with one digital variation id*10 and one physical id*10+1.
inline std::string answer(int64_t id, std::string_view name, std::string_view files_of_digital,
                          std::string_view files_of_physical = "") {
  // Doubled braces are fmt's escape for literal ones. The file arguments go in as raw JSON, so
  // they must be comma-separated objects such as `file` returns; empty text gives an empty list.
  // Item 7 gets variations 70 and 71. Names are not escaped, so a quote in one would break the
  // JSON.
  return fmt::format(R"({{"id": {0}, "name": "{1}", "description": "d", "published_at": "2024-01-01T00:00:00Z",
 "is_adult": false, "shop": {{"name": "Shop", "subdomain": "shop"}},
 "category": {{"id": 5, "name": "Sub", "parent": {{"name": "Parent"}}}}, "images": [], "tags": [{{"name": "t"}}],
 "variations": [{{"id": {2}, "name": "V", "type": "digital", "downloadables": [{3}]}},
                {{"id": {4}, "name": "P", "type": "physical", "downloadables": [{5}]}}]}})",
                     id, name, id * 10, files_of_digital, id * 10 + 1, files_of_physical);
}

inline std::string file(std::string_view name, int64_t created_unix) {
  const auto t = core::format_rfc3339(core::DateTime{created_unix, 0, 0}, core::FractionStyle::Shortest,
                                      core::OffsetStyle::ZForZero);
  return fmt::format(R"({{"name": "{}", "created_at": "{}", "updated_at": "{}"}})", name, t, t);
}

class ZindoAgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_https_server();
    // The pool has to come first: the direct connection below refuses to create a missing file.
    auto pool = runtime::block_on(runtime_, database::connect_database_task(dir_ / "data.db"));
    ASSERT_TRUE(pool) << pool.error();
    database_ = std::make_shared<runtime::AsyncMutex<database::sql::Pool>>(std::move(*pool));
    zindo::api::container::ContainerOptions options;
    options.api_base = shared_https_server().origin();
    // Reads the field at each call, so a test moves the agent's time by assigning `now_`.
    options.clock = [this] { return now_; };
    auto agent = zindo::agent::ZindoInformationAgent::create("0.2.0", database_, options);
    ASSERT_TRUE(agent) << agent.error();
    agent_ = *agent;
    auto c = database::sql::Connection::open({.filename = dir_ / "data.db", .create_if_missing = false});
    ASSERT_TRUE(c);
    db_ = std::move(*c);
  }

  // A stored item with its digital variation (as a deep link stores it), registered in the library.
  void store(int64_t id) {
    // Rows shared between items use OR IGNORE so that several items can be stored; the item's own
    // rows are plain inserts, so a clash there fails the test. Parents come before the rows that
    // name them. The publication time, 09:00 at +09:00, is the same instant as `kT0`.
    exec(fmt::format(
        "INSERT OR IGNORE INTO shops (subdomain, name) VALUES ('shop', 'Shop');"
        "INSERT OR IGNORE INTO parent_categories (id, name) VALUES (1, 'Parent');"
        "INSERT OR IGNORE INTO sub_categories (id, name, parent_category_id) VALUES (5, 'Sub', 1);"
        "INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, "
        "published_at) VALUES ({0}, 'Item', 'shop', NULL, 5, 'd', 0, '2024-01-01T09:00:00+09:00');"
        "INSERT OR IGNORE INTO zindo_tags (name) VALUES ('t');"
        "INSERT INTO zindo_item_tag_relations (zindo_item_id, tag) VALUES ({0}, 't');"
        "INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name) VALUES ({1}, {0}, 'V');",
        id, id * 10));
  }
  void exec(const std::string& sql) {
    // A failed ASSERT returns from this helper only; the calling test carries on.
    auto r = db_.execute(sql);
    ASSERT_TRUE(r) << r.error();
  }
  // Needs a query that yields a row, since the result is dereferenced unchecked; `text` has the
  // same precondition.
  int64_t count(const std::string& sql) { return *db_.fetch_one(sql)->get<int64_t>(0); }
  std::string text(const std::string& sql) { return *db_.fetch_one(sql)->get<std::string>(0); }
  std::string path(int64_t id) { return "/plimo/items/" + std::to_string(id); }

  // Members are initialised in declaration order, so the zone is set before `now_` is converted to
  // local time. In POSIX notation the sign is reversed: "JST-9" is nine hours ahead of UTC.
  TzScope tz_{"JST-9"};
  // Declared before the handles on the database, so the folder is destroyed after they are.
  database::testing::TempDir dir_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  zindo::DatabaseHandle database_;
  std::shared_ptr<zindo::agent::ZindoInformationAgent> agent_;
  database::sql::Connection db_;
  core::DateTime now_ = core::to_local(kT0);
};

}  // namespace testing_support
