// The library readers and the item filter on data.db files of 1,000, 10,000 and 100,000 items
// (tags, variations, user overrides and hand-made items among them), beside the sqlite3
// command-line tool running the very statements our code ran (recorded with their values) on the
// same file. The CLI figure includes its own start-up, shown alone as BM_SqliteCliStartOnly.
//
//   BM_GetAllItems          get_all_items' work: the readers (batched) and the JSON answer
//   BM_GetAllItemsOneByOne  the same with one marketplace read per entry, for comparison
//   BM_FilterIds            get_filtered_and_sorted_item_ids' work, a three-term AND/OR/NOT text
//   BM_SearchItems          search_items' work: readers, filter, items in the filter's order, JSON
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support.h"
#include "core/allocator.h"
#include "database/items/filter.h"
#include "database/items/readers.h"
#include "database/sql/connection.h"
#include "database/zindo/store.h"
#include "model/describe.h"

namespace {

namespace sql = database::sql;
using bench::Library;
using model::items::Item;

constexpr const char* kSearchText = "avatar OR outfit -red";

// A library of `count` entries: nine in ten from the marketplace (5 tags and 2 variations each;
// every tenth with a name and adult override, every thirtieth with an own tag), one in ten made by
// hand (every other one with a thumbnail).
void generate_library(sql::Connection& c, int count) {
  const int marketplace = count - count / 10;
  bench::execute(c, R"(
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
      INSERT INTO shops SELECT 'shop' || i, 'Shop ' || i, NULL FROM n;
    INSERT INTO parent_categories (name) VALUES ('3D'), ('Audio'), ('Images');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
      INSERT INTO sub_categories SELECT i, 'Sub ' || i, 1 + i % 3 FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
      INSERT INTO zindo_tags SELECT 'tag' || i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
      INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, published_at)
      SELECT 1000000 + i,
             CASE i % 4 WHEN 0 THEN 'Avatar ' WHEN 1 THEN 'Outfit ' WHEN 2 THEN 'Motion ' ELSE 'Texture ' END ||
               CASE i % 5 WHEN 0 THEN 'red ' WHEN 1 THEN 'blue ' WHEN 2 THEN 'black ' WHEN 3 THEN 'white ' ELSE 'gold ' END || i,
             'shop' || (1 + i % 500), CASE WHEN i % 20 = 0 THEN NULL ELSE 'https://img.example/' || i || '.png' END,
             1 + i % 30, 'A description of item ' || i || ' for the library benchmark', i % 7 = 0,
             printf('2025-%02d-%02dT09:00:00+09:00', 1 + i % 12, 1 + i % 28)
      FROM n;
    INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id)
      SELECT id * 2, id, 'Full', NULL FROM zindo_items UNION ALL SELECT id * 2 + 1, id, NULL, id FROM zindo_items;
    INSERT INTO zindo_item_tag_relations
      SELECT id, 'tag' || (1 + (id + k) % 100) FROM zindo_items,
        (SELECT 0 AS k UNION ALL SELECT 7 UNION ALL SELECT 19 UNION ALL SELECT 42 UNION ALL SELECT 77);
    INSERT INTO overwritten_zindo_items (zindo_item_id, name, adult)
      SELECT id, 'Mine ' || id, 1 FROM zindo_items WHERE id % 10 = 0;
    INSERT INTO overwritten_zindo_item_tags SELECT id, 'own' FROM zindo_items WHERE id % 30 = 0;
    INSERT INTO registered_items (id, zindo_item_id, created_at)
      SELECT 'b' || id, id, printf('2025-01-01T00:%02d:%02dZ', (id / 60) % 60, id % 60) FROM zindo_items;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
      INSERT INTO user_item_info (id, name, shop_name, thumbnail_filename, sub_category, description, adult)
      SELECT i, 'Hand made avatar ' || i, 'My shop', CASE WHEN i % 2 = 0 THEN 'thumb' || i || '.png' END,
             CASE WHEN i % 3 = 0 THEN 1 + i % 30 END, 'Made by hand', 0 FROM n;
    INSERT INTO registered_items (id, user_item_info_id) SELECT printf('u%07d', id), id FROM user_item_info;
    COMMIT;
  )",
                 sql::values(marketplace, count - marketplace));
}

Library& library(int count) {
  static std::map<int, std::unique_ptr<Library>> libraries;
  auto& slot = libraries[count];
  if (!slot)
    slot = std::make_unique<Library>([count](sql::Connection& c) { generate_library(c, count); }, Library::After::Keep);
  return *slot;
}

// ---- Our code ------------------------------------------------------------------------------------

std::vector<Item> in_filter_order(const std::vector<Item>& items, const std::vector<std::string>& ids) {
  std::unordered_map<std::string_view, std::size_t> by_id;
  for (std::size_t i = 0; i < items.size(); ++i) by_id.emplace(items[i].id, i);
  std::vector<Item> out;
  for (const auto& id : ids)
    if (auto found = by_id.find(id); found != by_id.end()) out.push_back(items[found->second]);
  return out;
}

void BM_GetAllItems(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto items = database::items::get_items(lib.connection);
    if (!items || items->size() != static_cast<size_t>(state.range(0))) state.SkipWithError("read failed");
    auto json = model::describe::to_json(*items);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_GetAllItems)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The readers done naively: one marketplace read per entry, one after another.
void BM_GetAllItemsOneByOne(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto rows = lib.connection.fetch_all("SELECT A.zindo_item_id FROM registered_items AS A ORDER BY A.created_at DESC");
    for (const auto& row : *rows) {
      if (auto id = row.get<std::optional<int64_t>>(0); id && *id) {
        auto record = database::zindo::get_zindo_item(lib.connection, **id);
        benchmark::DoNotOptimize(record);
      }
    }
  }
}
BENCHMARK(BM_GetAllItemsOneByOne)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FilterIds(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  const database::items::definitions::SearchItemsFilter filter{kSearchText};
  for (auto _ : state) {
    auto ids = database::items::filter_item_ids(std::nullopt, lib.connection, filter, model::misc::SortOrder::ItemName);
    if (!ids || ids->empty()) state.SkipWithError("filter failed");
    auto json = model::describe::to_json(*ids);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_FilterIds)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SearchItems(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  const database::items::definitions::SearchItemsFilter filter{kSearchText};
  for (auto _ : state) {
    auto items = database::items::get_items(lib.connection);
    auto ids = database::items::filter_item_ids(std::nullopt, lib.connection, filter, model::misc::SortOrder::ItemName);
    if (!items || !ids) state.SkipWithError("search failed");
    auto json = model::describe::to_json(in_filter_order(*items, *ids));
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_SearchItems)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// ---- The same SQL through the sqlite3 command-line tool -----------------------------------------

void BM_SqliteCliStartOnly(benchmark::State& state) { bench::time_sqlite_cli_start_only(state, library(1'000)); }
BENCHMARK(BM_SqliteCliStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliGetAllItems(benchmark::State& state) {
  bench::time_sqlite_cli_recorded(state, library(static_cast<int>(state.range(0))), "get_items.sql",
                                  [](sql::Connection& c) { (void)database::items::get_items(c); });
}
BENCHMARK(BM_SqliteCliGetAllItems)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliFilterIds(benchmark::State& state) {
  bench::time_sqlite_cli_recorded(state, library(static_cast<int>(state.range(0))), "filter.sql", [](sql::Connection& c) {
    (void)database::items::filter_item_ids(std::nullopt, c, {kSearchText}, model::misc::SortOrder::ItemName);
  });
}
BENCHMARK(BM_SqliteCliFilterIds)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The program's own allocator settings, so that the figures are the program's.
int main(int argc, char** argv) {
  core::tune_allocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
