#pragma once
// A real migrated data.db in a temporary folder, with builders for library rows.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/items/readers.h"
#include "database/schema/schema.h"
#include "database/sql/connection.h"
#include "database/sql/transaction.h"
#include "database/tests/temp_dir.h"
#include "database/zindo/store.h"
#include "model/zindo.h"

namespace database::items::testing {

// The value of a result, or the test fails (thrown out of the body).
template <typename T, typename E>
T ok(std::expected<T, E> result) {
  if (!result) {
    if constexpr (std::is_same_v<E, std::string>)
      throw std::runtime_error(result.error());
    else
      throw std::runtime_error("unexpected error value");
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A marketplace record: shop "shop<id>", sub category "Sub<id % 3>" under "Parent<id % 3>".
inline model::zindo::ZindoItem zindo_item(int64_t id, std::string name = {}) {
  model::zindo::ZindoItem item;
  item.id = id;
  item.name = name.empty() ? fmt::format("Item {}", id) : std::move(name);
  item.shop = {fmt::format("shop{}", id), fmt::format("Shop {}", id), std::nullopt};
  item.thumbnail_url = fmt::format("https://img.example/{}.png", id);
  item.description = fmt::format("Description of {}", id);
  item.category = {fmt::format("Parent{}", id % 3), {1000 + id % 3, fmt::format("Sub{}", id % 3)}};
  item.adult = false;
  item.tags = {"tag" + std::to_string(id % 2), "common"};
  item.published_at = core::DateTime{1700000000 + id, 0, 0};
  item.variations = {{id * 10, "Normal", std::nullopt}, {id * 10 + 1, std::nullopt, std::nullopt}};
  return item;
}

// The entries a read hands on, as they come in each part (copies: the handed entry is reused), the
// parts one after another; with `stop_at`, each part's sink stops at that entry of its own.
class CollectedParts final : public ListSink {
 public:
  explicit CollectedParts(std::optional<std::size_t> stop_at = std::nullopt) : stop_at_(stop_at) {}
  void begin(std::size_t parts) override { parts_.assign(parts, Part{{}, stop_at_}); }
  EntrySink& part(std::size_t k, std::size_t, std::size_t) override { return parts_[k]; }
  std::vector<model::items::Item> entries() const {
    std::vector<model::items::Item> out;
    for (const auto& part : parts_) out.insert(out.end(), part.items.begin(), part.items.end());
    return out;
  }
  std::size_t parts() const { return parts_.size(); }

 private:
  struct Part final : EntrySink {
    Part(std::vector<model::items::Item> items, std::optional<std::size_t> stop_at)
        : items(std::move(items)), stop_at(stop_at) {}
    bool entry(const model::items::Item& item) override {
      if (stop_at && items.size() == *stop_at) return false;
      items.push_back(item);
      return true;
    }
    std::vector<model::items::Item> items;
    std::optional<std::size_t> stop_at;
  };
  std::optional<std::size_t> stop_at_;
  std::vector<Part> parts_;
};

// Every entry of `read`, in order.
inline std::vector<model::items::Item> entries_of(EntriesRead read) {
  CollectedParts sink;
  if (!std::move(read).hand_on(sink)) throw std::runtime_error("a part stopped");
  return sink.entries();
}

class ItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = sql::Connection::open(sql::ConnectOptions{.filename = dir_ / "data.db"});
    ASSERT_TRUE(c.has_value()) << c.error();
    db_ = std::move(*c);
    ASSERT_TRUE(schema::migrate(db_).has_value());
  }

  void exec(const std::string& sql) {
    auto r = db_.execute(sql);
    if (!r) throw std::runtime_error(sql + ": " + r.error());
  }

  // Stores the marketplace record and registers it as "b<id>" at the given second.
  void add_zindo(const model::zindo::ZindoItem& item, int created_second = 0, bool registered = true) {
    auto tx = ok(sql::Transaction::begin(db_));
    ok(zindo::insert_zindo_item(db_, item));
    ok(tx.commit());
    if (registered) register_zindo(item.id, fmt::format("b{}", item.id), created_second);
  }
  void register_zindo(int64_t zindo_id, const std::string& id, int created_second) {
    exec(fmt::format("INSERT INTO registered_items (id, zindo_item_id, created_at) VALUES ('{}', {}, '{}')", id,
                     zindo_id, created_at(created_second)));
  }

  // A user item row by SQL; answers its registered id.
  std::string add_user(int64_t info_id, const std::string& name, const std::string& shop,
                       const std::string& thumbnail_sql = "NULL", int created_second = 0, bool adult = false,
                       const std::string& sub_category_sql = "NULL") {
    exec(
        fmt::format("INSERT INTO user_item_info (id, name, shop_name, thumbnail_filename, sub_category, adult, "
                    "created_at) VALUES ({}, '{}', '{}', {}, {}, {}, '{}')",
                    info_id, name, shop, thumbnail_sql, sub_category_sql, adult ? 1 : 0, created_at(created_second)));
    const std::string id = fmt::format("u{:07}", info_id);
    exec(fmt::format("INSERT INTO registered_items (id, user_item_info_id, created_at) VALUES ('{}', {}, '{}')", id,
                     info_id, created_at(created_second)));
    return id;
  }

  static std::string created_at(int second) {
    return fmt::format("2025-01-01T00:{:02}:{:02}Z", second / 60, second % 60);
  }

  int64_t count(const std::string& sql) { return ok(ok(db_.fetch_one(sql)).get<int64_t>(0)); }

  database::testing::TempDir dir_;
  sql::Connection db_;
};

}  // namespace database::items::testing
