// Reading lists from a data.db of 10,000 marketplace items and 10,000 lists: the items of one list
// of 2,000 marketplace items (`get_all_list_items`: the ids, the entries, the marketplace records in
// one batch) and all 10,000 lists (`get_all_lists`), beside the sqlite3 command-line tool running
// the very statements the store ran (recorded with their values bound) on the same file, and
// beside the tool's bare start-up.
#include <benchmark/benchmark.h>

#include "bench/support.h"
#include "core/allocator.h"
#include "database/lists/get.h"
#include "database/sql/connection.h"
#include "model/describe.h"

namespace {

// These sizes are tied to the SQL below: list 1 takes the ids divisible by 5, so 10,000 items give
// 2,000 entries. Change them together, or the count checks in the benchmarks fail.
constexpr int kItems = 10'000;
constexpr int kListItems = 2'000;
constexpr int kLists = 10'000;

// Fills the database by deriving rows from one another: the items come first, because variations,
// tags, renamed entries and registered items are all selected from them.
void build(database::sql::Connection& c) {
  // The two bound values are the item count and the list count. Lite variations add 1000000 to the
  // id to stay clear of the Full ones, which end at 10000. The two tags of an item are 7 apart
  // modulo 50, so they never coincide: item 1 gets tag2 and tag9. One item in ten has an
  // overriding name, and lists with an odd number have no description, because the CASE has no
  // ELSE and yields NULL.
  bench::execute(c, bench::with_catalogue(R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
      INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, published_at)
      SELECT i, 'Item ' || i, 'shop' || (1 + i % 100), 'https://example.invalid/' || i || '.png', 1 + i % 30,
             'A description of item ' || i, i % 7 = 0, '2025-08-01T09:00:00+09:00' FROM n;
    INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name) SELECT id, id, 'Full' FROM zindo_items;
    INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id)
      SELECT id + 1000000, id, 'Lite', id FROM zindo_items;
    INSERT INTO zindo_item_tag_relations SELECT id, 'tag' || (1 + id % 50) FROM zindo_items;
    INSERT INTO zindo_item_tag_relations SELECT id, 'tag' || (1 + (id + 7) % 50) FROM zindo_items;
    INSERT INTO overwritten_zindo_items (zindo_item_id, name) SELECT id, 'Renamed ' || id FROM zindo_items WHERE id % 10 = 0;
    INSERT INTO registered_items (id, zindo_item_id) SELECT 'b' || id, id FROM zindo_items;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
      INSERT INTO lists (title, description, created_at)
      SELECT 'List ' || i, CASE WHEN i % 2 = 0 THEN 'About list ' || i END,
             strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 60, 'unixepoch') FROM n;
    -- List 1 holds every fifth item, added one second apart.
    INSERT INTO list_items (list_id, item_id, added_at)
      SELECT 1, 'b' || id, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + id, 'unixepoch')
      FROM zindo_items WHERE id % 5 = 0;
  )"),
                 database::sql::values(kItems, kLists));
}

bench::Library& library() {
  // Built on the first call and shared by every benchmark here. Each one asks for it before its
  // timing loop starts, so filling the database is not counted, whichever benchmark a filter
  // leaves to run first.
  static bench::Library lib(build, bench::Library::After::Reopen);
  return lib;
}

void BM_GetAllListItems2000(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto items = database::lists::get_all_list_items(lib.connection, 1);
    // A failed read or a short result would look like a fast one, so either marks the run as an
    // error. The message depends on which happened, as there is error text only when the read
    // failed.
    if (!items || items->size() != kListItems) state.SkipWithError(items ? "wrong count" : items.error().c_str());
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_GetAllListItems2000)->Unit(benchmark::kMillisecond);

// The same with the command's JSON answer written.
void BM_GetAllListItems2000Json(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto items = database::lists::get_all_list_items(lib.connection, 1);
    if (!items) state.SkipWithError(items.error().c_str());
    // Serialising inside the loop makes the difference from the benchmark above the cost of the
    // JSON.
    auto json = model::describe::to_json(*items);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_GetAllListItems2000Json)->Unit(benchmark::kMillisecond);

void BM_GetAllLists10000(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto lists = database::lists::get_all_lists(lib.connection);
    // The expected count is the number of lists inserted, so list 1 is included along with the
    // 9,999 that have no entries.
    if (!lists || lists->size() != kLists) state.SkipWithError(lists ? "wrong count" : lists.error().c_str());
    benchmark::DoNotOptimize(lists);
  }
}
BENCHMARK(BM_GetAllLists10000)->Unit(benchmark::kMillisecond);

void BM_GetAllLists10000Json(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto lists = database::lists::get_all_lists(lib.connection);
    if (!lists) state.SkipWithError(lists.error().c_str());
    // Unlike the list of items, this answer holds 10,000 small records, so the two JSON benchmarks
    // weigh the writer differently.
    auto json = model::describe::to_json(*lists);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_GetAllLists10000Json)->Unit(benchmark::kMillisecond);

// ---- The sqlite3 command-line tool on the same file --------------------------------------------

void BM_SqliteCliStartOnly(benchmark::State& state) { bench::time_sqlite_cli_start_only(state, library()); }
// The tool works in a process of its own, whose CPU time is not charged to this one. Wall-clock
// time is therefore what decides the iteration count and stands for the cost. Subtract this figure
// from the two below to estimate the time spent on the statements themselves.
BENCHMARK(BM_SqliteCliStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliListItems2000(benchmark::State& state) {
  // The callback makes the same store call as the benchmark above, on list 1, so that its
  // statements can be recorded. The result is dropped because only the statements matter here.
  bench::time_sqlite_cli_recorded(state, library(), "list_items.sql", [](database::sql::Connection& c) {
    (void)database::lists::get_all_list_items(c, 1);
  });
}
BENCHMARK(BM_SqliteCliListItems2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliAllLists10000(benchmark::State& state) {
  // Records the statements of the call that reads all lists, so the tool is timed on the same work
  // as the store.
  bench::time_sqlite_cli_recorded(state, library(), "lists.sql",
                                  [](database::sql::Connection& c) { (void)database::lists::get_all_lists(c); });
}
BENCHMARK(BM_SqliteCliAllLists10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The program's own allocator settings, so that the figures are the program's.
int main(int argc, char** argv) {
  // Comes before the benchmarks run, so the library and every result they allocate are made under
  // these settings.
  core::tune_allocator();
  benchmark::Initialize(&argc, argv);
  // A mistyped option ends the program here, before the database is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
