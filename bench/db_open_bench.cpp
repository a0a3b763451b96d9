// Opening an existing data.db of 100,000 items and checking its migrations (nothing pending: only
// the empty transaction), beside the sqlite3 command-line tool opening the same file.
//
//   db_open_bench                      Google Benchmark run (builds the file in a temporary folder)
//   db_open_bench --probe <data.db>    one start-up's database step, then exit (timed as a process)
//   db_open_bench --exit               start and exit (the cost of the process alone)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support.h"
#include "database/database.h"
#include "database/sql/connection.h"
#include "runtime/async.h"

namespace {

namespace fs = std::filesystem;

runtime::Awaitable<core::Result<database::sql::Pool>> init(fs::path path) {
  co_return co_await database::init_database(std::move(path));
}

// A library of `items` marketplace items, each registered, with shops, categories and tags.
void build_library(database::sql::Connection& c, int items) {
  bench::execute(c, bench::with_catalogue(R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
      INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, published_at)
      SELECT i, 'Item ' || i, 'shop' || (1 + i % 100), 'https://example.invalid/' || i || '.png', 1 + i % 30,
             'A description of item ' || i, i % 7 = 0, '2025-08-01T00:00:00Z' FROM n;
    INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name) SELECT id, id, 'Full' FROM zindo_items;
    INSERT INTO zindo_item_tag_relations SELECT id, 'tag' || (1 + id % 50) FROM zindo_items;
    INSERT INTO registered_items (id, zindo_item_id) SELECT 'b' || id, id FROM zindo_items;
  )"),
                 database::sql::values(items));
}

// Closed once built: what is timed opens the file itself.
const bench::Library& library() {
  static const bench::Library lib([](database::sql::Connection& c) { build_library(c, 100'000); },
                                  bench::Library::After::Close);
  return lib;
}

fs::path self_path() { return fs::read_symlink("/proc/self/exe"); }

using bench::run_process;

// In this process: open the pool and check the migrations, as set-up does, then drop the pool.
void BM_InitDatabase(benchmark::State& state) {
  const auto& lib = library();
  runtime::Runtime rt({.workers = 2, .blocking_threads = 1});
  for (auto _ : state) {
    auto pool = runtime::block_on(rt, init(lib.file));
    if (!pool) state.SkipWithError(pool.error().c_str());
    benchmark::DoNotOptimize(pool);
  }
}
BENCHMARK(BM_InitDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole process doing the same (process start, runtime, open, check, exit).
void BM_InitDatabaseProcess(benchmark::State& state) {
  const auto& lib = library();
  const std::string self = self_path().string();
  for (auto _ : state) run_process({self, "--probe", lib.file.string()});
}
BENCHMARK(BM_InitDatabaseProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same process doing nothing but start and exit, to show what process start-up alone costs.
void BM_EmptyProcess(benchmark::State& state) {
  const std::string self = self_path().string();
  for (auto _ : state) run_process({self, "--exit"});
}
BENCHMARK(BM_EmptyProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: `sqlite3 data.db 'select 1'`.
void BM_SqliteCli(benchmark::State& state) {
  const auto& lib = library();
  for (auto _ : state) run_process({"sqlite3", lib.file.string(), "select 1"});
}
BENCHMARK(BM_SqliteCli)->Unit(benchmark::kMillisecond)->UseRealTime();

int probe(const char* file) {
  runtime::Runtime rt({.workers = 1, .blocking_threads = 1});
  auto pool = runtime::block_on(rt, init(file));
  if (!pool) {
    std::fprintf(stderr, "%s\n", pool.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return probe(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--exit") == 0) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
