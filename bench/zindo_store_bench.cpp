// Reading marketplace records from a data.db of 10,000 items (3 tags and 2 variations each): one
// record, 1,000 records one by one, and the same 1,000 in one batch, beside the sqlite3
// command-line tool running the same SQL on the same file (minus its bare start-up, also shown).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support.h"
#include "database/sql/connection.h"
#include "database/zindo/store.h"

namespace {

namespace sql = database::sql;

// Bound into the build script as $1, and also the source of the range and step of Library::ids.
constexpr int kItems = 10'000;

// Fills the database with generated rows. The reads reach shops and categories through inner
// joins, so the catalogue must hold shop1 to shop100 and sub-categories 1 to 30, or the items that
// refer to a lacking one drop out of the results.
void build(sql::Connection& c) {
  // The recursion stops when i reaches $1, giving ids 1 to 10,000. Item 4321 gets variations 8642
  // and 8643 (even and odd, so ids never clash between items) and the tags tag22, tag29 and tag41,
  // from (id + k) % 50 with k of 0, 7 and 19. Each tenth item also gets a replacement name, such
  // as 'Mine 10'.
  bench::execute(c, bench::with_catalogue(R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
      INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, published_at)
      SELECT i, 'Item ' || i, 'shop' || (1 + i % 100), 'https://example.invalid/' || i || '.png', 1 + i % 30,
             'A description of item ' || i, i % 7 = 0, '2025-08-01T09:00:00+09:00' FROM n;
    INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id)
      SELECT id * 2, id, 'Full', NULL FROM zindo_items UNION ALL SELECT id * 2 + 1, id, NULL, id FROM zindo_items;
    INSERT INTO zindo_item_tag_relations
      SELECT id, 'tag' || (1 + (id + k) % 50) FROM zindo_items, (SELECT 0 AS k UNION ALL SELECT 7 UNION ALL SELECT 19);
    INSERT INTO overwritten_zindo_items (zindo_item_id, name) SELECT id, 'Mine ' || id FROM zindo_items WHERE id % 10 = 0;
  )"),
                 sql::values(kItems));
}

// Adds to the shared library fixture the list of ids that the 1,000-record benchmarks read, so the
// store and the command-line tool are asked for the same records.
struct Library : bench::Library {
  std::vector<int64_t> ids;  // 1,000 ids spread over the library

  Library() : bench::Library(build, After::Keep) {
    // With 10,000 items the step is 10, giving 7, 17 and so on to 9997: exactly 1,000 ids. None is
    // a multiple of 10, so none of these records has a replacement row. Below 1,000 items the step
    // would be 0 and the loop would not end.
    for (int64_t id = 7; id <= kItems; id += kItems / 1000) ids.push_back(id);
  }
};

// Built on first use and shared by the benchmarks below, which call it before their timed loops.
Library& library() {
  static Library lib;
  return lib;
}

void BM_GetZindoItem(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto item = database::zindo::get_zindo_item(lib.connection, 4321);
    // Two checks: the first catches a failed read, the second a read that worked but found no such
    // item.
    if (!item || !*item) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(item);
  }
}
BENCHMARK(BM_GetZindoItem)->Unit(benchmark::kMicrosecond);

// One iteration is 1,000 separate reads, so a result of 5 ms means 5 µs a record. Set it against
// the batch below, which returns the same records from one call.
void BM_GetZindoItemEach1000(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    for (const int64_t id : lib.ids) {
      auto item = database::zindo::get_zindo_item(lib.connection, id);
      if (!item || !*item) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(item);
    }
  }
}
BENCHMARK(BM_GetZindoItemEach1000)->Unit(benchmark::kMillisecond);

void BM_GetZindoItemsBatch1000(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto items = database::zindo::get_zindo_items(lib.connection, lib.ids);
    // The ids are distinct and all lie within 1 to kItems, so a correct batch holds exactly one
    // record for each.
    if (!items || items->size() != lib.ids.size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_GetZindoItemsBatch1000)->Unit(benchmark::kMillisecond);

// ---- The sqlite3 command-line tool on the same file --------------------------------------------

// The store's three statements of one read, with the id written in.
std::string single_read_sql(int64_t id) {
  const std::string n = std::to_string(id);
  // COALESCE lets a replacement value win and falls back to the item's own: item 10 reads as 'Mine
  // 10', item 11 as 'Item 11'. The LEFT JOIN keeps items that have no replacement row. The id is
  // an integer, so it can be joined into the text without quoting.
  return "SELECT zi.id, COALESCE(ozi.name, zi.name), zi.shop_subdomain, zi.thumbnail_url, "
         "COALESCE(ozi.description, zi.description), COALESCE(ozi.adult, zi.adult), zi.published_at, s.name, "
         "s.thumbnail_url, sc.id, sc.name, pc.name FROM zindo_items zi LEFT JOIN overwritten_zindo_items ozi ON zi.id "
         "= "
         "ozi.zindo_item_id JOIN shops s ON zi.shop_subdomain = s.subdomain JOIN sub_categories sc ON zi.sub_category "
         "= "
         "sc.id JOIN parent_categories pc ON sc.parent_category_id = pc.id WHERE zi.id = " +
         n +
         ";\nSELECT zt.name FROM zindo_tags zt JOIN zindo_item_tag_relations zitr ON zt.name = zitr.tag WHERE "
         "zitr.zindo_item_id = " +
         n +
         " ORDER BY zt.name;\nSELECT id, variation_name, order_id FROM zindo_item_variations WHERE zindo_item_id = " +
         n + ";\n";
}

// The batch form of single_read_sql: three statements for the whole list instead of three for each
// id. Tags and variations also select zindo_item_id, because their rows now belong to many items
// and are not grouped by item.
std::string batch_read_sql(const std::vector<int64_t>& ids) {
  std::string list;
  for (const int64_t id : ids) {
    // A comma goes before each id but the first, so 7 and 17 become 7,17.
    if (!list.empty()) list.push_back(',');
    list.append(std::to_string(id));
  }
  // json_each turns the array text into rows, which keeps the id list a single literal however
  // long it is. An empty list gives '[]', which matches no row.
  const std::string in = "(SELECT value FROM json_each('[" + list + "]'))";
  return "SELECT zi.id, COALESCE(ozi.name, zi.name), zi.shop_subdomain, zi.thumbnail_url, "
         "COALESCE(ozi.description, zi.description), COALESCE(ozi.adult, zi.adult), zi.published_at, s.name, "
         "s.thumbnail_url, sc.id, sc.name, pc.name FROM zindo_items zi LEFT JOIN overwritten_zindo_items ozi ON zi.id "
         "= "
         "ozi.zindo_item_id JOIN shops s ON zi.shop_subdomain = s.subdomain JOIN sub_categories sc ON zi.sub_category "
         "= "
         "sc.id JOIN parent_categories pc ON sc.parent_category_id = pc.id WHERE zi.id IN " +
         in +
         ";\nSELECT zt.name, zitr.zindo_item_id FROM zindo_tags zt JOIN zindo_item_tag_relations zitr ON zt.name = "
         "zitr.tag WHERE zitr.zindo_item_id IN " +
         in +
         " ORDER BY zt.name;\nSELECT id, variation_name, order_id, zindo_item_id FROM zindo_item_variations WHERE "
         "zindo_item_id IN " +
         in + " ORDER BY id;\n";
}

void BM_SqliteCliStartOnly(benchmark::State& state) { bench::time_sqlite_cli_start_only(state, library()); }
// Real time is reported because the tool works in a process of its own, whose CPU time is not part
// of this one's.
BENCHMARK(BM_SqliteCliStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliEach1000(benchmark::State& state) {
  std::string text;
  // Puts 3,000 statements, three for each id, into one script, so the comparison is about the
  // reads and not about starting the tool 1,000 times.
  for (const int64_t id : library().ids) text += single_read_sql(id);
  bench::time_sqlite_cli(state, library(), bench::write_script(library(), "each.sql", text));
}
BENCHMARK(BM_SqliteCliEach1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliBatch1000(benchmark::State& state) {
  // The script is written while the arguments are evaluated, before time_sqlite_cli is entered.
  bench::time_sqlite_cli(state, library(), bench::write_script(library(), "batch.sql", batch_read_sql(library().ids)));
}
BENCHMARK(BM_SqliteCliBatch1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
