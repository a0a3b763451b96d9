// Reading lists from a data.db of 10,000 marketplace items and 10,000 lists: the items of one list
// of 2,000 marketplace items (`get_all_list_items`: the ids, the entries, the marketplace records in
// one batch) and all 10,000 lists (`get_all_lists`), beside the sqlite3 command-line tool running
// the very statements the store ran (recorded with their values bound) on the same file, and
// beside the tool's bare start-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "database/lists/get.h"
#include "database/schema/schema.h"
#include "database/sql/connection.h"
#include "model/describe.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 10'000;
constexpr int kListItems = 2'000;
constexpr int kLists = 10'000;

void build(const fs::path& file) {
  auto c = database::sql::Connection::open({.filename = file});
  if (!c) throw std::runtime_error(c.error());
  if (auto r = database::schema::migrate(*c); !r) throw std::runtime_error(r.error());
  auto r = c->execute(R"(
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
      INSERT INTO shops SELECT 'shop' || i, 'Shop ' || i, NULL FROM n;
    INSERT INTO parent_categories (name) VALUES ('3D'), ('Audio'), ('Images');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
      INSERT INTO sub_categories SELECT i, 'Sub ' || i, 1 + i % 3 FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
      INSERT INTO zindo_tags SELECT 'tag' || i FROM n;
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
    COMMIT;
  )",
                      database::sql::values(kItems, kLists));
  if (!r) throw std::runtime_error(r.error());
}

struct Library {
  fs::path folder;
  fs::path file;
  database::sql::Connection connection;
  Library() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    file = folder / "data.db";
    build(file);
    auto c = database::sql::Connection::open({.filename = file});
    if (!c) throw std::runtime_error(c.error());
    connection = std::move(*c);
  }
  ~Library() {
    connection.close();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Library& library() {
  static Library lib;
  return lib;
}

void BM_GetAllListItems2000(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto items = database::lists::get_all_list_items(lib.connection, 1);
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
    auto json = model::describe::to_json(*items);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_GetAllListItems2000Json)->Unit(benchmark::kMillisecond);

void BM_GetAllLists10000(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto lists = database::lists::get_all_lists(lib.connection);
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
    auto json = model::describe::to_json(*lists);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_GetAllLists10000Json)->Unit(benchmark::kMillisecond);

// ---- The sqlite3 command-line tool on the same file --------------------------------------------

// The statements one call runs, with their bound values written in, as a script for the tool.
template <class Call>
std::string recorded_script(Call call) {
  auto& lib = library();
  std::string script;
  auto on_statement = [](unsigned, void* out, void* stmt, void*) -> int {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql != nullptr && !std::string_view(sql).starts_with("--")) {
      static_cast<std::string*>(out)->append(sql).append(";\n");
    }
    sqlite3_free(sql);
    return 0;
  };
  sqlite3_trace_v2(lib.connection.handle(), SQLITE_TRACE_STMT, on_statement, &script);
  call(lib.connection);
  sqlite3_trace_v2(lib.connection.handle(), 0, nullptr, nullptr);
  return script;
}

void run_process(std::vector<std::string> args, const fs::path& input) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("process failed: " + args[0]);
}

fs::path write_script(const std::string& name, const std::string& text) {
  const fs::path path = library().folder / name;
  std::ofstream(path) << text;
  return path;
}

void BM_SqliteCliStartOnly(benchmark::State& state) {
  const auto script = write_script("empty.sql", "SELECT 1;\n");
  for (auto _ : state) run_process({"sqlite3", library().file.string()}, script);
}
BENCHMARK(BM_SqliteCliStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliListItems2000(benchmark::State& state) {
  const auto script = write_script("list_items.sql", recorded_script([](database::sql::Connection& c) {
                                     (void)database::lists::get_all_list_items(c, 1);
                                   }));
  for (auto _ : state) run_process({"sqlite3", library().file.string()}, script);
}
BENCHMARK(BM_SqliteCliListItems2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliAllLists10000(benchmark::State& state) {
  const auto script = write_script("lists.sql", recorded_script([](database::sql::Connection& c) {
                                     (void)database::lists::get_all_lists(c);
                                   }));
  for (auto _ : state) run_process({"sqlite3", library().file.string()}, script);
}
BENCHMARK(BM_SqliteCliAllLists10000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
