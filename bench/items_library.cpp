/*
 * Builds the benchmark library with one SQL script that computes its rows from running numbers, so
 * the same count gives the same names, tags and overrides on each run. The generator splits the
 * count into two shares and binds them as the script's $1 and $2. The pick tags it writes are the
 * ones selective_search hands out, so their moduli and the table in the header must change
 * together.
 */
#include "bench/items_library.h"

#include <stdexcept>
#include <string>

#include "bench/support.h"

namespace bench {

namespace sql = database::sql;

// Expects empty tables: the sub-categories point at parent ids 1 to 3, which the script leaves
// SQLite to assign.
void generate_items_library(sql::Connection& c, int count) {
  // For 1,000 entries this is 900, leaving 100 made by hand. Each recursive counter yields at
  // least one row, so the shares add up to `count` only from 10 upwards.
  const int marketplace = count - count / 10;
  // Items come before the inserts that select from them. The five tag offsets differ modulo 100,
  // so no item gets a tag twice: item 1000001 gets tag2, tag9, tag21, tag44 and tag79. Of 900
  // items, 10 carry pick1 and 250 pick25, which is 1 and 25 % of 1,000. Creation times repeat
  // after 3,600 items, so larger libraries contain ties.
  execute(c, R"(
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
      INSERT INTO shops SELECT 'shop' || i, 'Shop ' || i, NULL FROM n;
    INSERT INTO parent_categories (name) VALUES ('3D'), ('Audio'), ('Images');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
      INSERT INTO sub_categories SELECT i, 'Sub ' || i, 1 + i % 3 FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
      INSERT INTO zindo_tags SELECT 'tag' || i FROM n;
    INSERT INTO zindo_tags VALUES ('pick1'), ('pick25'), ('pickall');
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
    -- Shares of the whole library, hand-made entries counted: 1 in 90 and 10 in 36 of the nine tenths.
    INSERT INTO zindo_item_tag_relations
      SELECT id, 'pick1' FROM zindo_items WHERE id % 90 = 0
      UNION ALL SELECT id, 'pick25' FROM zindo_items WHERE id % 36 < 10
      UNION ALL SELECT id, 'pickall' FROM zindo_items;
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

// Matches the percentage exactly, with no nearest choice: 24 throws. The reference points into a
// constant table and stays valid for the whole run.
const SelectiveSearch& selective_search(int percent) {
  for (const auto& search : kSelectiveSearches)
    if (search.percent == percent) return search;
  throw std::runtime_error("no search selects " + std::to_string(percent) + " %");
}

}  // namespace bench
