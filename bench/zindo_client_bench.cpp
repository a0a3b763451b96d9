// The marketplace client: a cache hit of the item API container (no socket activity), the tag list
// of 10,000 library items (beside the sqlite3 tool on the same statement), and the update
// checker's request rate against a loopback API over 30 seconds.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <fmt/format.h>

#include "app/update_checker.h"
#include "bench/support.h"
#include "database/database.h"
#include "database/zindo/queries.h"
#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "runtime/spawn.h"
#include "testing/https_server.h"
#include "zindo/agent.h"

namespace {

// A fmt pattern: the doubled braces come out as single ones and {0} takes the item id, so
// fmt::format(kAnswer, 7) starts with {"id": 7. The name, shop and description match the rows
// BM_CheckerRequestRate inserts, and 03:00 UTC is the same instant as their 12:00 at +09:00.
constexpr const char* kAnswer =
    R"({{"id": {0}, "name": "Item", "description": "d", "published_at": "2024-05-01T03:00:00Z",
 "is_adult": false, "shop": {{"name": "Shop", "subdomain": "shop1"}},
 "category": {{"id": 1, "name": "Sub 1", "parent": {{"name": "Audio"}}}}, "images": [], "tags": [],
 "variations": []}})";

// One loopback server shared by the benchmarks here, started on first use and never destroyed. The
// certificate path is put in the environment before the reference is handed out, so a caller that
// takes the origin from here has it set before building a client.
testing_support::HttpsServer& server() {
  static auto* s = [] {
    auto* created = new testing_support::HttpsServer();
    // The last argument makes this replace a value inherited from the shell.
    setenv("QUORVEL_EXTRA_CA_FILE", created->ca_file().c_str(), 1);
    return created;
  }();
  return *s;
}

// The item is fetched once outside the timed loop, and the loop then asks for the same id with the
// same flag. The server's counters, compared before and after, show whether a timed call reached a
// socket.
void BM_ContainerCacheHit(benchmark::State& state) {
  runtime::Runtime rt({.workers = 2, .blocking_threads = 2});
  zindo::api::container::ContainerOptions options;
  options.api_base = server().origin();
  auto container = zindo::api::container::ZindoApiContainer::create("0.2.0", options);
  // The route has to exist before the first get_item, which is the call that goes to the server.
  server().on("/plimo/items/1", {.body = fmt::format(kAnswer, 1)});
  if (!runtime::block_on(rt, container->get_item(1, true))) state.SkipWithError("first fetch failed");
  // Both baselines are read after the first fetch, so that its own request and connection stay out
  // of the reported differences.
  const std::size_t requests = server().request_count();
  const std::size_t connections = server().connection_count();
  for (auto _ : state) {
    auto hit = runtime::block_on(rt, container->get_item(1, true));
    benchmark::DoNotOptimize(hit);
  }
  // These are totals over the loop, not averages per call: 0 means no timed call went out, and a
  // single miss shows as 1.
  state.counters["requests"] = static_cast<double>(server().request_count() - requests);
  state.counters["connections"] = static_cast<double>(server().connection_count() - connections);
}
BENCHMARK(BM_ContainerCacheHit)->Unit(benchmark::kMicrosecond);

// 10,000 library items with five tags each out of fifty.
bench::Library& tagged_library() {
  // Built on the first call and kept for the rest of the run, so both tag benchmarks read the same
  // data and neither times the set-up.
  static bench::Library lib(
      [](database::sql::Connection& c) {
        std::string rows;
        for (int i = 1; i <= 10000; ++i) {
          // The registered id is the item number behind a 'b', which is the form all_ids()
          // produces; change both together or the query finds nothing.
          rows += fmt::format(
              "INSERT INTO zindo_items (id, name, shop_subdomain, sub_category, description, adult, published_at) "
              "VALUES ({0}, 'i', 'shop1', 1, 'd', 0, '2024-01-01T00:00:00Z');"
              "INSERT INTO registered_items (id, zindo_item_id) VALUES ('b{0}', {0});",
              i);
          // Steps of 7 stay below 50 in total (0 to 28), so an item's five tags differ: item 1
          // gets tag2, tag9, tag16, tag23 and tag30. Over 10,000 items each of the fifty tags is
          // used 1,000 times.
          for (int k = 0; k < 5; ++k)
            rows += fmt::format("INSERT INTO zindo_item_tag_relations (zindo_item_id, tag) VALUES ({}, 'tag{}');", i,
                                (i + k * 7) % 50 + 1);
        }
        bench::execute(c, bench::with_catalogue(rows));
      },
      bench::Library::After::Reopen);
  return lib;
}

std::vector<std::string> all_ids() {
  std::vector<std::string> ids;
  for (int i = 1; i <= 10000; ++i) ids.push_back("b" + std::to_string(i));
  return ids;
}

void BM_TagsByItemIds10k(benchmark::State& state) {
  auto& lib = tagged_library();
  const auto ids = all_ids();
  for (auto _ : state) {
    auto tags = database::zindo::get_zindo_tags_by_item_ids(lib.connection, ids);
    // The ids cover the whole library, so all fifty tags must come back; another count means the
    // data or the query changed and the timing no longer compares.
    if (!tags || tags->size() != 50) state.SkipWithError("unexpected tags");
    benchmark::DoNotOptimize(tags);
  }
}
BENCHMARK(BM_TagsByItemIds10k)->Unit(benchmark::kMillisecond);

void BM_TagsByItemIds10kSqliteCli(benchmark::State& state) {
  auto& lib = tagged_library();
  const auto ids = all_ids();
  // The callback makes the same store call as BM_TagsByItemIds10k with the same ids and drops its
  // result. It borrows ids, which live until this call returns.
  bench::time_sqlite_cli_recorded(state, lib, "tags_by_item_ids.sql", [&ids](database::sql::Connection& c) {
    (void)database::zindo::get_zindo_tags_by_item_ids(c, ids);
  });
}
BENCHMARK(BM_TagsByItemIds10kSqliteCli)->Unit(benchmark::kMillisecond);

// The real loop for 30 s over 100 never-refreshed items: at most one request a second.
void BM_CheckerRequestRate(benchmark::State& state) {
  for (auto _ : state) {
    // A new library for each iteration, so that its items start out never refreshed.
    bench::Library lib(
        [](database::sql::Connection& c) {
          std::string rows;
          for (int i = 1; i <= 100; ++i)
            rows += fmt::format(
                "INSERT INTO zindo_items (id, name, shop_subdomain, sub_category, description, adult, published_at) "
                "VALUES ({0}, 'Item', 'shop1', 1, 'd', 0, '2024-05-01T12:00:00+09:00');",
                i);
          bench::execute(c, bench::with_catalogue(rows));
        },
        bench::Library::After::Close);
    // Each of the 100 items gets an answer of its own, with its id in both the path and the body.
    for (int i = 1; i <= 100; ++i) server().on("/plimo/items/" + std::to_string(i), {.body = fmt::format(kAnswer, i)});
    runtime::Runtime rt({.workers = 2, .blocking_threads = 2});
    auto pool = runtime::block_on(rt, database::connect_database_task(lib.file));
    auto database = std::make_shared<runtime::AsyncMutex<database::sql::Pool>>(std::move(*pool));
    zindo::api::container::ContainerOptions options;
    options.api_base = server().origin();
    auto agent = zindo::agent::ZindoInformationAgent::create("0.2.0", database, options);
    auto factory = std::make_shared<runtime::AsyncMutex<database::notification::NotificationFactory>>(database);
    // The callback handed to the checker does nothing and reports success.
    auto checker = std::make_shared<app::update_checker::ZindoItemUpdateChecker>(
        *agent, database, factory, []() -> core::Result<void> { return {}; });
    // Taken last before the task starts, so the difference holds only requests made from then on.
    const std::size_t before = server().request_count();
    auto task = runtime::spawn(rt, checker->run());
    // Only this thread sleeps; the checker runs on the runtime's two workers meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    state.counters["requests_in_30s"] = static_cast<double>(server().request_count() - before);
    // The task is stopped from outside once the window is over, then joined so that it has ended
    // before the checker, runtime and library go out of scope.
    task.abort();
    (void)runtime::block_on(rt, task.join());
  }
}
// One iteration already lasts 30 seconds, and the counter holds the figure of the last iteration
// only, so the count is fixed at one.
BENCHMARK(BM_CheckerRequestRate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
