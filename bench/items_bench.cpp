// The library readers and the item filter on data.db files of 1,000, 10,000 and 100,000 items
// (tags, variations, user overrides and hand-made items among them), beside the sqlite3
// command-line tool running the very statements our code ran (recorded with their values) on the
// same file. The CLI figure includes its own start-up, shown alone as BM_SqliteCliStartOnly.
//
//   BM_GetAllItems          get_all_items' work: rows and tables read in bulk, each entry written as
//                           it is built, in parts on threads
//   BM_GetAllItemsList      the same through the collected list of entries (`get_items`, then JSON)
//   BM_GetAllItemsOneByOne  the readers with one marketplace read per entry, for comparison
//   BM_FilterIds            get_filtered_and_sorted_item_ids' work, a three-term AND/OR/NOT text
//   BM_SearchItems          search_items' work for that text: filter, check, matched entries, JSON
//   BM_SearchTag            the same for one tag (one item in twenty)
//   BM_SearchWholeLibrary   the search as it was: whole library read, filter, pick, JSON
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/commands/items/items_json.h"
#include "bench/items_library.h"
#include "bench/support.h"
#include "core/allocator.h"
#include "database/items/filter.h"
#include "database/items/readers.h"
#include "database/items/search.h"
#include "database/sql/connection.h"
#include "database/zindo/store.h"
#include "model/describe.h"

namespace {

namespace sql = database::sql;
using bench::Library;
using model::items::Item;

constexpr const char* kSearchText = bench::kItemsSearchText;

Library& library(int count) {
  static std::map<int, std::unique_ptr<Library>> libraries;
  auto& slot = libraries[count];
  if (!slot)
    slot = std::make_unique<Library>([count](sql::Connection& c) { bench::generate_items_library(c, count); },
                                     Library::After::Keep);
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

// The answer the way the command writes it; checked once against the text of the collected entries.
void BM_GetAllItems(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  {
    auto read = database::items::read_library(lib.connection);
    auto built = database::items::get_items(lib.connection);
    auto reference = built ? model::describe::to_json(*built) : core::Result<std::string>{};
    if (!read || read->collected() || !reference ||
        app::commands::items::write_items(std::move(*read)).text.joined() != *reference) {
      state.SkipWithError("the answer differs from the built entries' text");
      return;
    }
  }
  for (auto _ : state) {
    auto read = database::items::read_library(lib.connection);
    if (!read) state.SkipWithError("read failed");
    auto json = app::commands::items::write_items(std::move(*read));
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_GetAllItems)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_GetAllItemsList(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto items = database::items::get_items(lib.connection);
    if (!items || items->size() != static_cast<size_t>(state.range(0))) state.SkipWithError("read failed");
    auto json = model::describe::to_json(*items);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_GetAllItemsList)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The readers done naively: one marketplace read per entry, one after another.
void BM_GetAllItemsOneByOne(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto rows =
        lib.connection.fetch_all("SELECT A.zindo_item_id FROM registered_items AS A ORDER BY A.created_at DESC");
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

void search(benchmark::State& state, const database::items::definitions::SearchItemsFilter& filter) {
  auto& lib = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto outcome = database::items::search_items(lib.connection, filter, model::misc::SortOrder::ItemName);
    if (!outcome.items || !outcome.ids || outcome.ids->empty()) state.SkipWithError("search failed");
    auto json = app::commands::items::write_items(std::move(*outcome.items));
    benchmark::DoNotOptimize(json);
  }
}
void BM_SearchItems(benchmark::State& state) { search(state, {kSearchText}); }
BENCHMARK(BM_SearchItems)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
// No filter: every entry, in the sort's order (the whole library read once).
void BM_SearchEmpty(benchmark::State& state) { search(state, {}); }
BENCHMARK(BM_SearchEmpty)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
void BM_SearchTag(benchmark::State& state) { search(state, {.tag = std::vector<std::string>{bench::kItemsSearchTag}}); }
BENCHMARK(BM_SearchTag)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SearchWholeLibrary(benchmark::State& state) {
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
BENCHMARK(BM_SearchWholeLibrary)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// ---- The same SQL through the sqlite3 command-line tool -----------------------------------------

void BM_SqliteCliStartOnly(benchmark::State& state) { bench::time_sqlite_cli_start_only(state, library(1'000)); }
BENCHMARK(BM_SqliteCliStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliGetAllItems(benchmark::State& state) {
  bench::time_sqlite_cli_recorded(state, library(static_cast<int>(state.range(0))), "get_items.sql",
                                  [](sql::Connection& c) { (void)database::items::get_items(c); });
}
BENCHMARK(BM_SqliteCliGetAllItems)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliFilterIds(benchmark::State& state) {
  bench::time_sqlite_cli_recorded(
      state, library(static_cast<int>(state.range(0))), "filter.sql", [](sql::Connection& c) {
        (void)database::items::filter_item_ids(std::nullopt, c, {kSearchText}, model::misc::SortOrder::ItemName);
      });
}
void BM_SqliteCliSearchItems(benchmark::State& state) {
  bench::time_sqlite_cli_recorded(
      state, library(static_cast<int>(state.range(0))), "search.sql", [](sql::Connection& c) {
        (void)database::items::search_items(c, {kSearchText}, model::misc::SortOrder::ItemName);
      });
}
BENCHMARK(BM_SqliteCliSearchItems)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliSearchTag(benchmark::State& state) {
  bench::time_sqlite_cli_recorded(
      state, library(static_cast<int>(state.range(0))), "search_tag.sql", [](sql::Connection& c) {
        (void)database::items::search_items(c, {.tag = std::vector<std::string>{bench::kItemsSearchTag}},
                                            model::misc::SortOrder::ItemName);
      });
}
BENCHMARK(BM_SqliteCliSearchTag)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
