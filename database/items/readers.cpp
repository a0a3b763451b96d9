#include "database/items/readers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/large_pages.h"
#include "core/on_threads.h"
#include "database/sql/connection.h"
#include "database/sql/query_builder.h"
#include "database/zindo/store.h"
#include "model/json/writer.h"

namespace database::items {

using model::items::Item;
using model::items::Thumbnail;
using model::zindo::ZindoItem;

namespace {

#define ALL_ITEMS_COLUMNS "SELECT " ENTRY_ROW_COLUMNS " "
#define ALL_ITEMS_FROM                                                                            \
  "FROM registered_items AS REG_ITM "                                                             \
  "LEFT JOIN zindo_items AS ZND_ITM ON REG_ITM.zindo_item_id = ZND_ITM.id "                       \
  "LEFT JOIN user_item_info AS USER_ITM_INFO ON REG_ITM.user_item_info_id = USER_ITM_INFO.id "    \
  "LEFT JOIN overwritten_zindo_items AS OVRW_ZND_ITM ON ZND_ITM.id = OVRW_ZND_ITM.zindo_item_id " \
  "LEFT JOIN shops AS SHOP ON ZND_ITM.shop_subdomain = SHOP.subdomain "
#define ALL_ITEMS_SELECT ALL_ITEMS_COLUMNS ALL_ITEMS_FROM
constexpr std::string_view kAllItemsQuery = ALL_ITEMS_SELECT "ORDER BY REG_ITM.created_at DESC";
// The same rows for a range of storage order, with the two sort keys after them. SQLite's sort
// keeps rows of equal keys in the order the scan met them, which is storage order: entries of one
// second stand in the order they were stored, so that parts merged that way give the same list
// (the readers' tests compare the two).
constexpr std::string_view kRowsInRangeQuery =
    ALL_ITEMS_COLUMNS ", REG_ITM.created_at, REG_ITM.rowid " ALL_ITEMS_FROM
                      "WHERE REG_ITM.rowid BETWEEN $1 AND $2 ORDER BY REG_ITM.created_at DESC, REG_ITM.rowid ASC";
// The same rows for a range of storage order, in no order: for a search, whose order is the filter's.
constexpr std::string_view kRowsInRangeUnorderedQuery = ALL_ITEMS_SELECT "WHERE REG_ITM.rowid BETWEEN $1 AND $2";
// Every row in no order, for the same.
constexpr std::string_view kAllItemsUnorderedQuery = ALL_ITEMS_SELECT;
// The same rows for the ids of one JSON array (a fixed, cached text whatever their number).
constexpr std::string_view kItemsInQuery = ALL_ITEMS_SELECT "WHERE REG_ITM.id IN (SELECT value FROM json_each($1))";
#undef ALL_ITEMS_SELECT
#undef ALL_ITEMS_FROM
#undef ALL_ITEMS_COLUMNS

constexpr std::string_view kItemQuery =
    "SELECT A.id, A.zindo_item_id, COALESCE(B.name, C.name), C.shop_name, C.thumbnail_filename "
    "FROM registered_items AS A "
    "LEFT JOIN overwritten_zindo_items AS B ON A.zindo_item_id = B.zindo_item_id "
    "LEFT JOIN user_item_info AS C ON A.user_item_info_id = C.id "
    "WHERE A.id = $1";

constexpr std::string_view kItemsByIdsHead =
    "SELECT A.id, A.zindo_item_id, COALESCE(B.name, C.name) AS display_name, C.shop_name AS shop_name, "
    "C.thumbnail_filename "
    "FROM registered_items AS A "
    "LEFT JOIN overwritten_zindo_items AS B ON A.zindo_item_id = B.zindo_item_id "
    "LEFT JOIN user_item_info AS C ON A.user_item_info_id = C.id "
    "WHERE A.id IN (";

// One row of the all-items statement.
struct AllItemsRow {
  std::string id;
  std::optional<int64_t> zindo_item_id;
  std::optional<std::string> display_name;
  std::optional<std::string> item_thumbnail_url;
  std::optional<std::string> item_thumbnail_filename;
  std::optional<std::string> shop_name;
};

// The single-item and items-by-ids rows: id, zindo_item_id, display name, shop name, thumbnail file.
struct ItemRow {
  std::string id;
  std::optional<int64_t> zindo_item_id;
  std::optional<std::string> display_name;
  std::optional<std::string> shop_name;
  std::optional<std::string> thumbnail_filename;
};

template <class Source>
core::Result<AllItemsRow> read_all_items_row(const Source& row) {
  AllItemsRow out;
  auto id = row.template get<std::string>(0);
  if (!id) return core::fail(std::move(id.error()));
  out.id = std::move(*id);
  auto zindo = row.template get<std::optional<int64_t>>(1);
  if (!zindo) return core::fail(std::move(zindo.error()));
  out.zindo_item_id = *zindo;
  std::optional<std::string>* texts[] = {&out.display_name, &out.item_thumbnail_url, &out.item_thumbnail_filename,
                                         &out.shop_name};
  for (int i = 0; i < 4; ++i) {
    auto text = row.template get<std::optional<std::string>>(i + 2);
    if (!text) return core::fail(std::move(text.error()));
    *texts[i] = std::move(*text);
  }
  return out;
}

core::Result<ItemRow> read_item_row(const sql::Row& row) {
  ItemRow out;
  auto id = row.get<std::string>(0);
  if (!id) return core::fail(std::move(id.error()));
  out.id = std::move(*id);
  auto zindo = row.get<std::optional<int64_t>>(1);
  if (!zindo) return core::fail(std::move(zindo.error()));
  out.zindo_item_id = *zindo;
  std::optional<std::string>* texts[] = {&out.display_name, &out.shop_name, &out.thumbnail_filename};
  for (int i = 0; i < 3; ++i) {
    auto text = row.get<std::optional<std::string>>(i + 2);
    if (!text) return core::fail(std::move(text.error()));
    *texts[i] = std::move(*text);
  }
  return out;
}

std::optional<Thumbnail> filename_thumbnail(std::optional<std::string> filename) {
  if (!filename) return std::nullopt;
  return Thumbnail::filename(std::move(*filename));
}

std::optional<Thumbnail> url_thumbnail(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  return Thumbnail::url(*url);
}

// A marketplace entry as the single-item reader builds it (also the items-by-ids reader).
Item item_entry(ItemRow row, ZindoItem zindo) {
  Item item;
  item.id = std::move(row.id);
  item.display_name = row.display_name ? std::move(*row.display_name) : zindo.name;
  item.shop_name = zindo.shop.name;
  item.thumbnail = url_thumbnail(zindo.thumbnail_url);
  item.zindo_item = std::move(zindo);
  return item;
}

Item plain_entry(ItemRow row) {
  return Item{std::move(row.id), row.display_name.value_or(""), row.shop_name.value_or(""),
              filename_thumbnail(std::move(row.thumbnail_filename)), std::nullopt};
}

// The distinct marketplace ids of the rows, in row order, so that the batch read reports the
// failure that reading them one row at a time would have met first.
template <class Row>
std::vector<int64_t> marketplace_ids(const std::vector<Row>& rows) {
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> seen;
  for (const auto& row : rows) {
    if (row.zindo_item_id && seen.insert(*row.zindo_item_id).second) ids.push_back(*row.zindo_item_id);
  }
  return ids;
}

// Fetches the rows of `query` and reads each with `read`; a failure of either is
// "Failed to fetch items: " + its text.
template <class Query, class Read>
auto fetch_item_rows(sql::Connection& connection, const Query& query, Read read)
    -> core::Result<std::vector<typename std::invoke_result_t<Read, const sql::Row&>::value_type>> {
  using Entry = typename std::invoke_result_t<Read, const sql::Row&>::value_type;
  auto rows = connection.fetch_all(query);
  if (!rows) return core::fail("Failed to fetch items: " + rows.error());
  std::vector<Entry> entries;
  entries.reserve(rows->size());
  for (const auto& row : *rows) {
    auto entry = read(row);
    if (!entry) return core::fail("Failed to fetch items: " + entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// Steps the all-items statement and reads each row as it comes; none on any failure.
std::optional<std::vector<AllItemsRow>> stream_rows(sql::Connection& connection, std::string_view sql) {
  auto cursor = connection.query(sql);
  if (!cursor) return std::nullopt;
  std::vector<AllItemsRow> rows;
  for (;;) {
    auto more = cursor->next();
    if (!more) return std::nullopt;
    if (!*more) return rows;
    auto row = read_all_items_row(*cursor);
    if (!row) return std::nullopt;
    rows.push_back(std::move(*row));
  }
}

}  // namespace

core::Result<std::vector<Item>> get_items(sql::Connection& connection) {
  // The rows are read as they come; should that fail, they are read again collected in full,
  // which names the failure as reading them always has.
  auto streamed = stream_rows(connection, kAllItemsQuery);
  std::vector<AllItemsRow> rows;
  if (streamed) {
    rows = std::move(*streamed);
  } else {
    auto fetched = fetch_item_rows(connection, kAllItemsQuery, read_all_items_row<sql::Row>);
    if (!fetched) return core::fail(std::move(fetched.error()));
    rows = std::move(*fetched);
  }
  auto records = zindo::get_zindo_items(connection, marketplace_ids(rows));
  if (!records) return core::fail(std::move(records.error()));
  // A record is copied only into the entries that share it; its last (usually only) user takes it.
  std::unordered_map<int64_t, std::size_t> uses;
  uses.reserve(records->size());
  for (const auto& row : rows)
    if (row.zindo_item_id) ++uses[*row.zindo_item_id];
  std::vector<Item> items;
  items.reserve(rows.size());
  for (auto& row : rows) {
    const auto found = row.zindo_item_id ? records->find(*row.zindo_item_id) : records->end();
    if (found == records->end()) {
      // A user entry, or a marketplace entry whose record cannot be read: built from the row alone.
      items.push_back(Item{std::move(row.id), row.display_name.value_or(""), row.shop_name.value_or(""),
                           filename_thumbnail(std::move(row.item_thumbnail_filename)), std::nullopt});
      continue;
    }
    ZindoItem& zindo = found->second;
    Item item;
    item.id = std::move(row.id);
    item.display_name = row.display_name ? std::move(*row.display_name) : zindo.name;
    item.shop_name = row.shop_name ? std::move(*row.shop_name) : zindo.shop.name;
    item.thumbnail = url_thumbnail(row.item_thumbnail_url);
    if (--uses[found->first] == 0)
      item.zindo_item = std::move(zindo);
    else
      item.zindo_item = zindo;
    items.push_back(std::move(item));
  }
  return items;
}

// ---- The entries read in bulk -------------------------------------------------------------------

// What a bulk read holds until its entries are handed on: the all-items rows, their texts one after
// another in `text`, and the records, tags and variations of the rows, each in parts over ascending
// ranges of ids when read at once (tags and records by marketplace id, variations by their own),
// else in one part; with `order`, the entries are those of these rows (indexes into `rows`) in that
// order.
struct EntriesRead::Held {
  using Row = EntryRow;
  core::TextBuffer text;
  std::vector<Row> rows;
  std::vector<zindo::TagLists> tags;
  std::vector<zindo::VariationLists> variations;
  std::vector<zindo::RecordViews> records;
  std::optional<std::vector<uint32_t>> order;

  std::string_view id(const Row& row) const { return std::string_view(text).substr(row.at, row.sizes[0]); }
  std::size_t size() const { return order ? order->size() : rows.size(); }
  // The record of `id` and the part holding its texts; none when it is not stored. With `fingers`,
  // one a part of the records, each part's lookup starts from its finger.
  std::pair<const zindo::RecordViews*, const zindo::RecordView*> find(int64_t id,
                                                                      std::span<zindo::Finger> fingers = {}) const {
    for (std::size_t k = 0; k < records.size(); ++k)
      if (const zindo::RecordView* found = records[k].find(id, zindo::finger_at(fingers, k)))
        return {&records[k], found};
    return {nullptr, nullptr};
  }
  std::size_t bytes() const {
    std::size_t held = text.size();
    for (const auto& part : tags) held += part.text.size() + part.names.size() * sizeof(zindo::TextSpan);
    for (const auto& part : variations) held += part.text.size() + part.variations.size() * 16;
    for (const auto& part : records) held += part.text.size();
    return held;
  }
};

EntriesRead::EntriesRead() = default;
EntriesRead::EntriesRead(std::unique_ptr<Held> held) : held_(std::move(held)) {}
EntriesRead::EntriesRead(std::vector<Item> items) : items_(std::move(items)) {}
EntriesRead::EntriesRead(EntriesRead&&) noexcept = default;
EntriesRead& EntriesRead::operator=(EntriesRead&&) noexcept = default;
EntriesRead::~EntriesRead() = default;

std::size_t EntriesRead::size() const { return held_ ? held_->size() : items_.size(); }

bool append_entry_row(std::span<const sql::ValueRef, kEntryRowColumns> values, core::TextBuffer& text,
                      std::vector<EntryRow>& rows) {
  EntryRow row;
  row.at = static_cast<uint32_t>(text.size());
  const sql::ValueRef& zindo = values[1];
  if (zindo.type == sql::SqlType::Integer)
    row.zindo_item_id = zindo.integer;
  else if (zindo.type != sql::SqlType::Null)
    return false;
  // The id, then the four texts after the marketplace id.
  constexpr std::size_t kColumns[5] = {0, 2, 3, 4, 5};
  for (std::size_t i = 0; i < 5; ++i) {
    const sql::ValueRef& v = values[kColumns[i]];
    if (v.type == sql::SqlType::Null && i != 0) {
      row.sizes[i] = -1;
      continue;
    }
    if (v.type != sql::SqlType::Text || v.bytes.size() > INT32_MAX) return false;
    row.sizes[i] = static_cast<int32_t>(v.bytes.size());
    text.append(v.bytes);
  }
  if (text.size() > UINT32_MAX) return false;
  rows.push_back(row);
  return true;
}

bool append_entry_row(const sql::Cursor& cursor, int first, core::TextBuffer& text, std::vector<EntryRow>& rows) {
  std::array<sql::ValueRef, kEntryRowColumns> values;
  for (std::size_t i = 0; i < kEntryRowColumns; ++i) values[i] = cursor.column(first + static_cast<int>(i));
  return append_entry_row(values, text, rows);
}

bool append_part_rows(core::TextBuffer& text, std::vector<EntryRow>& rows, std::string_view part_text,
                      std::span<const EntryRow> part_rows) {
  if (text.size() + part_text.size() > UINT32_MAX) return false;
  const auto shift = static_cast<uint32_t>(text.size());
  text.append(part_text);
  for (EntryRow row : part_rows) {
    row.at += shift;
    rows.push_back(row);
  }
  return true;
}

namespace {

using Held = EntriesRead::Held;

// Where a row stands in the list's order: its created_at (in a text beside the rows) and rowid.
struct RowKey {
  uint32_t at = 0;
  uint32_t size = 0;
  int64_t rowid = 0;
};

// Steps `cursor` (rows of the all-items statement) and keeps each row's texts in `read.text`; with
// `keys`, each row's two sort keys too (columns 6 and 7). False on any failure (a value of another
// type than the row takes included).
bool stream_compact_rows(sql::Cursor& cursor, Held& read, std::string* key_text = nullptr,
                         std::vector<RowKey>* keys = nullptr) {
  for (;;) {
    auto more = cursor.next();
    if (!more) return false;
    if (!*more) return true;
    if (!append_entry_row(cursor, 0, read.text, read.rows)) return false;
    if (keys != nullptr) {
      // The merge compares texts only: any other type (which sorts apart from texts) is left to
      // the single statement.
      const sql::ValueRef created = cursor.column(6);
      const sql::ValueRef rowid = cursor.column(7);
      if (created.type != sql::SqlType::Text || rowid.type != sql::SqlType::Integer) return false;
      if (key_text->size() + created.bytes.size() > UINT32_MAX) return false;
      keys->push_back(
          {static_cast<uint32_t>(key_text->size()), static_cast<uint32_t>(created.bytes.size()), rowid.integer});
      key_text->append(created.bytes);
    }
  }
}

bool stream_compact_rows(sql::Connection& connection, Held& read, std::string_view query,
                         std::span<const sql::Value> params = {}) {
  auto cursor = connection.query(query, params);
  return cursor && stream_compact_rows(*cursor, read);
}

// The id ranges the scans are cut along: the records' (for them and the tags) and the variations'.
constexpr std::string_view kIdRanges =
    "SELECT (SELECT MIN(id) FROM zindo_items), (SELECT MAX(id) FROM zindo_items),"
    " (SELECT MIN(id) FROM zindo_item_variations), (SELECT MAX(id) FROM zindo_item_variations)";

// The two bounds `query` answers; none when they cannot be read, no range when the table is empty.
std::optional<std::optional<zindo::IdRange>> bounds_of(sql::Connection& connection, std::string_view query) {
  auto span = connection.fetch_one(query);
  if (!span) return std::nullopt;
  const auto low = span->get<std::optional<int64_t>>(0);
  const auto high = span->get<std::optional<int64_t>>(1);
  if (!low || !high) return std::nullopt;
  if (!*low || !*high) return std::optional<zindo::IdRange>{};
  return std::optional<zindo::IdRange>{zindo::IdRange{**low, **high}};
}

// Each bound a query of its own: SQLite looks up a lone MIN or MAX in the table's tree, but scans
// the whole table for the two together.
std::optional<std::optional<zindo::IdRange>> variation_ids(sql::Connection& connection) {
  return bounds_of(connection,
                   "SELECT (SELECT MIN(id) FROM zindo_item_variations), (SELECT MAX(id) FROM zindo_item_variations)");
}

// Variations per part below which a pass over the table is not worth another connection.
constexpr uint64_t kVariationsPerPart = 32768;

// The parts a pass over the variations of `span` is cut into, at most `most`.
std::size_t variation_parts_of(const zindo::IdRange& span, std::size_t most) {
  const uint64_t ids = static_cast<uint64_t>(span.last) - static_cast<uint64_t>(span.first);
  return static_cast<std::size_t>(std::clamp<uint64_t>(ids / kVariationsPerPart, 1, most));
}

// The parts the scans are read in at once: the records are the largest.
constexpr std::size_t kRecordParts = 4;
constexpr std::size_t kListParts = 2;

// The parts the list is read in at once.
constexpr std::size_t kRowParts = 3;

// Ids per part below which a read of the entries of given ids is not worth another connection.
constexpr std::size_t kIdsPerPart = 4096;

// The all-items rows read in parts of their storage order at once (the first on `connection`, the
// others on `beside`'s connections from `first_slot` on), then merged in the list's order: newest
// first, rows of one second in storage order. Without `in_order`, the parts are sorted by nothing
// and follow one another.
bool read_rows_in_parts(sql::Connection& connection, sql::Beside& beside, std::size_t first_slot, Held& read,
                        bool in_order) {
  const auto span = entry_rowids(connection);
  if (!span) return false;
  if (!*span) return true;  // no entry
  const std::vector<zindo::IdRange> ranges = cut_ids((*span)->first, (*span)->last, kRowParts);
  struct Part {
    Held rows;
    std::string key_text;
    std::vector<RowKey> keys;
  };
  std::vector<Part> parts(ranges.size());
  const auto read_part = [&](sql::Connection& c, std::size_t k) {
    auto cursor = c.query(in_order ? kRowsInRangeQuery : kRowsInRangeUnorderedQuery,
                          sql::values(ranges[k].first, ranges[k].last));
    if (!in_order) return cursor && stream_compact_rows(*cursor, parts[k].rows);
    return cursor && stream_compact_rows(*cursor, parts[k].rows, &parts[k].key_text, &parts[k].keys);
  };
  std::vector<std::future<bool>> others;
  for (std::size_t k = 1; k < parts.size(); ++k)
    others.push_back(beside.start(first_slot + k - 1, [&read_part, k](sql::Connection& c) { return read_part(c, k); }));
  bool whole = read_part(connection, 0);
  for (auto& part : others) whole = part.get() && whole;
  if (!whole) return false;
  std::size_t rows = 0;
  std::size_t text = 0;
  for (const auto& part : parts) {
    rows += part.rows.rows.size();
    text += part.rows.text.size();
  }
  if (text > UINT32_MAX) return false;
  read.rows.reserve(read.rows.size() + rows);
  read.text.reserve(read.text.size() + text);
  // Filled whole right away (the text asks for large pages as it is reserved).
  core::large_pages::advise(read.rows.data(), read.rows.capacity() * sizeof(Held::Row));
  if (!in_order) {
    for (const auto& part : parts)
      if (!append_part_rows(read.text, read.rows, part.rows.text, part.rows.rows)) return false;
    return true;
  }
  std::vector<std::size_t> next(parts.size(), 0);
  const auto created = [&parts](std::size_t k, std::size_t i) {
    const RowKey& key = parts[k].keys[i];
    return std::string_view(parts[k].key_text).substr(key.at, key.size);
  };
  for (;;) {
    // The newest head; of heads of one second, the part earlier in storage order.
    std::size_t best = parts.size();
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (next[k] == parts[k].keys.size()) continue;
      if (best == parts.size() || created(k, next[k]) > created(best, next[best])) best = k;
    }
    if (best == parts.size()) return true;
    const Held& from = parts[best].rows;
    Held::Row row = from.rows[next[best]++];
    std::size_t size = 0;
    for (const int32_t field : row.sizes) size += field > 0 ? static_cast<std::size_t>(field) : 0;
    const std::size_t at = read.text.size();
    read.text.append(from.text.view().substr(row.at, size));
    row.at = static_cast<uint32_t>(at);
    read.rows.push_back(row);
  }
}

// The rows of the entries of `ids` (a JSON array of texts), in parts of `ids` at once, the parts'
// rows one after another; the first part on `connection`, the others on `beside`'s connections
// from `first_slot` on.
bool read_rows_of(sql::Connection& connection, sql::Beside* beside, std::size_t first_slot,
                  const std::vector<std::string>& ids_json, Held& read) {
  std::vector<Held> parts(ids_json.size());
  const auto read_part = [&](sql::Connection& c, std::size_t k) {
    return stream_compact_rows(c, parts[k], kItemsInQuery, sql::values(ids_json[k]));
  };
  std::vector<std::future<bool>> others;
  for (std::size_t k = 1; k < parts.size(); ++k)
    others.push_back(
        beside->start(first_slot + k - 1, [&read_part, k](sql::Connection& c) { return read_part(c, k); }));
  bool whole = parts.empty() || read_part(connection, 0);
  for (auto& part : others) whole = part.get() && whole;
  if (!whole) return false;
  for (auto& part : parts)
    if (!append_part_rows(read.text, read.rows, part.text, part.rows)) return false;
  return true;
}

// `values` cut into `count` JSON arrays of about the same length (texts, or integers).
template <class Value>
std::vector<std::string> json_arrays(const std::vector<Value>& values, std::size_t count) {
  std::vector<std::string> out(count);
  for (std::size_t k = 0; k < count; ++k) {
    std::string& array = out[k];
    array.push_back('[');
    for (std::size_t i = values.size() * k / count; i < values.size() * (k + 1) / count; ++i) {
      if (array.size() > 1) array.push_back(',');
      if constexpr (std::is_convertible_v<const Value&, std::string_view>)
        model::json::append_string(array, values[i]);
      else
        array.append(std::to_string(values[i]));
    }
    array.push_back(']');
  }
  return out;
}

// The records, tags and variations of the whole library, read while the rows are read: each part on
// a connection of its own to the same file, at once, when the file is a plain one and no transaction
// is open on `connection` (whose writes the others would not see); one after another on
// `connection` otherwise. `also`, when given, runs beside them the same way (on `connection` when it
// cannot), whatever the scans meet. Without `in_order`, the rows come in no order; with `have_rows`,
// `scans` holds them and their records already.
bool scan_library(sql::Connection& connection, Held& scans, const std::function<void(sql::Connection&)>& also,
                  bool in_order, bool have_rows = false) {
  const auto on_connection = [&] {
    if (also) also(connection);
  };
  const std::optional<sql::ConnectOptions> beside_options = sql::options_beside(connection);
  if (!beside_options) {
    on_connection();
    scans.tags.resize(1);
    scans.variations.resize(1);
    if (!have_rows) scans.records.resize(1);
    return (have_rows || stream_compact_rows(connection, scans, in_order ? kAllItemsQuery : kAllItemsUnorderedQuery)) &&
           zindo::scan_tag_lists(connection, scans.tags[0]) &&
           zindo::scan_variation_lists(connection, scans.variations[0]) &&
           (have_rows || zindo::scan_records(connection, scans.records[0]));
  }
  // Every part's connection: the records', the lists', `also`'s and the rows' after their first.
  constexpr std::size_t kSlots = kRecordParts + 2 * kListParts + 1 + kRowParts - 1;
  sql::Beside beside(connection, *beside_options, kSlots);
  std::size_t slot = 0;
  auto span = connection.fetch_one(kIdRanges);
  std::array<std::optional<int64_t>, 4> bounds;
  for (int i = 0; i < 4; ++i) {
    auto bound = span ? span->get<std::optional<int64_t>>(i) : core::fail(std::string());
    if (!bound) {
      on_connection();
      return false;
    }
    bounds[static_cast<std::size_t>(i)] = *bound;
  }
  if (!bounds[0] || !bounds[1]) {
    on_connection();
    return have_rows || read_rows_in_parts(connection, beside, slot, scans, in_order);  // no record stored
  }
  const std::vector<zindo::IdRange> record_ranges = cut_ids(*bounds[0], *bounds[1], kRecordParts);
  const std::vector<zindo::IdRange> tag_ranges = cut_ids(*bounds[0], *bounds[1], kListParts);
  // No variation stored: one part reads the empty table.
  const std::vector<zindo::Scope> variation_scopes = [&] {
    std::vector<zindo::Scope> out;
    if (!bounds[2] || !bounds[3]) return std::vector<zindo::Scope>(1);
    for (const auto& range : cut_ids(*bounds[2], *bounds[3], kListParts)) out.push_back({.range = range});
    return out;
  }();
  if (!have_rows) scans.records.resize(record_ranges.size());
  scans.tags.resize(tag_ranges.size());
  scans.variations.resize(variation_scopes.size());
  auto on_own = [&beside, &slot](auto scan) { return beside.start(slot++, std::move(scan)); };
  std::vector<std::future<bool>> parts;
  for (std::size_t i = 0; i < (have_rows ? 0 : record_ranges.size()); ++i)
    parts.push_back(on_own(
        [&, i](sql::Connection& c) { return zindo::scan_records(c, scans.records[i], {.range = record_ranges[i]}); }));
  for (std::size_t i = 0; i < tag_ranges.size(); ++i)
    parts.push_back(on_own(
        [&, i](sql::Connection& c) { return zindo::scan_tag_lists(c, scans.tags[i], {.range = tag_ranges[i]}); }));
  for (std::size_t i = 0; i < variation_scopes.size(); ++i)
    parts.push_back(on_own([&, i](sql::Connection& c) {
      return zindo::scan_variation_lists(c, scans.variations[i], variation_scopes[i]);
    }));
  std::future<bool> extra;
  if (also)
    extra = on_own([&also](sql::Connection& c) {
      also(c);
      return true;
    });
  const bool read = have_rows || read_rows_in_parts(connection, beside, slot, scans, in_order);
  // A connection of its own that would not open: on this one instead.
  if (extra.valid() && !extra.get()) on_connection();
  // Every scan is waited for: they write into `scans`.
  bool scanned = true;
  for (auto& part : parts) scanned = part.get() && scanned;
  return read && scanned;
}

// The rows of the entries of `item_ids` and only the records, tags and variations they name: the
// rows first (they name the records), then the rest at once in parts of the ids, each on a
// connection of its own when it can (as scan_library), `also` beside them. With `have_rows`, `read`
// holds the rows and their records already.
bool read_of_ids(sql::Connection& connection, const std::vector<std::string>& item_ids, Held& read,
                 const std::function<void(sql::Connection&)>& also, bool have_rows = false) {
  const std::optional<sql::ConnectOptions> beside_options = sql::options_beside(connection);
  const std::size_t parts =
      beside_options ? std::clamp<std::size_t>(item_ids.size() / kIdsPerPart, 1, kRecordParts) : 1;
  // The variations have no index on their item: each of their parts passes over a range of the
  // table, by the table's size whatever the share of the library, as the pass costs the same for
  // a few ids as for many.
  const std::size_t variation_parts = beside_options ? kRecordParts : 1;
  // Every part's connection: the rows' after their first, the records' and tags' parts, the
  // variations' and `also`'s.
  std::optional<sql::Beside> beside;
  if (beside_options) beside.emplace(connection, *beside_options, 3 * parts + variation_parts);
  std::size_t slot = 0;
  // The rows are looked up in parts of the ids in their own order, so that each part reads only its
  // share of the table's pages: parts of the filter's order would each read most of them.
  const bool rows = have_rows || [&] {
    std::vector<std::string_view> lookup(item_ids.begin(), item_ids.end());
    std::sort(lookup.begin(), lookup.end());
    lookup.erase(std::unique(lookup.begin(), lookup.end()), lookup.end());
    return read_rows_of(connection, beside ? &*beside : nullptr, slot, json_arrays(lookup, parts), read);
  }();
  slot += parts - 1;
  std::vector<int64_t> zindo_ids;
  for (const auto& row : read.rows)
    if (row.zindo_item_id) zindo_ids.push_back(*row.zindo_item_id);
  std::sort(zindo_ids.begin(), zindo_ids.end());
  zindo_ids.erase(std::unique(zindo_ids.begin(), zindo_ids.end()), zindo_ids.end());
  // Parts over ascending ids, as the lookups of the records need them.
  const std::vector<std::string> records_of = json_arrays(zindo_ids, parts);
  std::vector<zindo::Scope> variation_scopes;
  if (rows && !zindo_ids.empty()) {
    const auto span = variation_ids(connection);
    if (!span) return false;
    if (*span)
      for (const auto& range : cut_ids((*span)->first, (*span)->last, variation_parts_of(**span, variation_parts)))
        variation_scopes.push_back({.range = range, .items = zindo_ids});
  }
  // No variation stored: one part reads the empty table.
  if (variation_scopes.empty()) variation_scopes.push_back({.items = zindo_ids});
  if (!have_rows) read.records.resize(parts);
  read.tags.resize(parts);
  read.variations.resize(variation_scopes.size());
  std::vector<std::function<bool(sql::Connection&)>> reads;
  for (std::size_t k = 0; k < parts; ++k) {
    if (!have_rows)
      reads.emplace_back(
          [&, k](sql::Connection& c) { return zindo::scan_records(c, read.records[k], {.ids = records_of[k]}); });
    reads.emplace_back(
        [&, k](sql::Connection& c) { return zindo::scan_tag_lists(c, read.tags[k], {.ids = records_of[k]}); });
  }
  for (std::size_t k = 0; k < variation_scopes.size(); ++k)
    reads.emplace_back(
        [&, k](sql::Connection& c) { return zindo::scan_variation_lists(c, read.variations[k], variation_scopes[k]); });
  if (also)
    reads.emplace_back([&also](sql::Connection& c) {
      also(c);
      return true;
    });
  if (!rows || zindo_ids.empty()) {
    // Nothing more to read (or no point): `also` still runs.
    if (also) also(connection);
    return rows;
  }
  if (!beside) {
    bool whole = true;
    for (auto& r : reads) whole = r(connection) && whole;
    return whole;
  }
  std::vector<std::future<bool>> started;
  for (auto& r : reads) started.push_back(beside->start(slot++, r));
  bool whole = true;
  for (std::size_t i = 0; i < started.size(); ++i) {
    bool done = started[i].get();
    // `also` on a connection that would not open: on this one instead.
    if (also && i + 1 == started.size() && !done) {
      also(connection);
      done = true;
    }
    whole = done && whole;
  }
  return whole;
}

// The entries of `ids` in that order, as rows of `read` (the first row of an id wins, as the
// reader's list would give it; an id that names none is left out).
std::vector<uint32_t> order_of(const Held& read, const std::vector<std::string>& ids) {
  // The rows by id in an open-addressing table of row numbers: a library-sized map costs a
  // fraction of a node per entry.
  const std::size_t rows = read.rows.size();
  std::size_t capacity = 16;
  while (capacity < rows * 2) capacity *= 2;
  constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<uint32_t> slots(capacity, kEmpty);
  const std::hash<std::string_view> hash;
  const auto find_slot = [&](std::string_view id) {
    std::size_t at = hash(id) & (capacity - 1);
    while (slots[at] != kEmpty && read.id(read.rows[slots[at]]) != id) at = (at + 1) & (capacity - 1);
    return at;
  };
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t at = find_slot(read.id(read.rows[i]));
    if (slots[at] == kEmpty) slots[at] = static_cast<uint32_t>(i);
  }
  std::vector<uint32_t> order;
  order.reserve(ids.size());
  for (const auto& id : ids)
    if (const std::size_t at = find_slot(id); slots[at] != kEmpty) order.push_back(slots[at]);
  return order;
}

// Entries per part below which a list is not worth another thread.
constexpr std::size_t kEntriesPerPart = 2048;

// The entry of `row` as `read` holds it.
EntryView view_of(const Held& read, const Held::Row& row, std::span<zindo::Finger> fingers) {
  // The row's texts in turn; none for NULL.
  std::array<std::optional<std::string_view>, 5> fields;
  std::size_t at = row.at;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (row.sizes[f] < 0) continue;
    fields[f] = std::string_view(read.text).substr(at, static_cast<std::size_t>(row.sizes[f]));
    at += static_cast<std::size_t>(row.sizes[f]);
  }
  const auto& [id, display_name, thumbnail_url, thumbnail_file, shop_name] = fields;
  EntryView view;
  view.id = *id;
  const auto [part, record] = row.zindo_item_id
                                  ? read.find(*row.zindo_item_id, fingers)
                                  : std::pair<const zindo::RecordViews*, const zindo::RecordView*>{nullptr, nullptr};
  if (record == nullptr) {
    // A user entry, or a marketplace entry whose record cannot be read: built from the row alone.
    view.display_name = display_name.value_or("");
    view.shop_name = shop_name.value_or("");
    if (thumbnail_file) {
      view.thumbnail_kind = Thumbnail::Kind::Filename;
      view.thumbnail = *thumbnail_file;
    }
    return view;
  }
  view.record_texts = part;
  view.record = record;
  view.tags = read.tags;
  view.variations = read.variations;
  view.display_name = display_name ? *display_name : part->at(record->name);
  view.shop_name = shop_name ? *shop_name : part->at(record->shop_name);
  if (thumbnail_url) {
    view.thumbnail_kind = Thumbnail::Kind::Url;
    view.thumbnail = *thumbnail_url;
  }
  return view;
}

// One entry at a time, each built in the same storage: a marketplace entry and a plain one, so that
// neither's texts and lists are let go between entries.
class EntryBuilder {
 public:
  const Item& build(const EntryView& view) {
    Item& item = view.record == nullptr ? plain_ : marketplace_;
    item.id.assign(view.id);
    if (view.record != nullptr) view.record_texts->build(*view.record, view.tags, view.variations, *item.zindo_item);
    item.display_name.assign(view.display_name);
    item.shop_name.assign(view.shop_name);
    if (!view.thumbnail_kind) {
      item.thumbnail.reset();
    } else {
      if (!item.thumbnail) item.thumbnail.emplace();
      item.thumbnail->kind = *view.thumbnail_kind;
      item.thumbnail->value.assign(view.thumbnail);
    }
    return item;
  }

 private:
  Item plain_;
  Item marketplace_{.zindo_item = ZindoItem{}};
};

// The places of the list in the order of the rows they name, places of one row in the list's order
// (an id asked for twice names its row twice): a counting sort of `order`, which names rows below
// `rows`.
std::vector<uint32_t> places_by_row(const std::vector<uint32_t>& order, std::size_t rows) {
  std::vector<uint32_t> next(rows + 1, 0);
  for (const uint32_t row : order) ++next[row + 1];
  for (std::size_t r = 0; r < rows; ++r) next[r + 1] += next[r];
  std::vector<uint32_t> places(order.size());
  for (std::size_t at = 0; at < order.size(); ++at) places[next[order[at]]++] = static_cast<uint32_t>(at);
  return places;
}

}  // namespace

bool EntrySink::entry_view(const EntryView& view) {
  thread_local EntryBuilder builder;
  return entry(builder.build(view));
}

bool EntriesRead::hand_on(ListSink& sink) && {
  const std::size_t count = size();
  if (!held_) {
    // Entries built already: handed on in one part.
    sink.begin(1);
    EntrySink& part = sink.part(0, count, count * 512);
    for (const Item& item : items_)
      if (!part.entry(item)) return false;
    items_ = {};
    return true;
  }
  const Held& read = *held_;
  const std::size_t threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t parts = std::clamp<std::size_t>(count / kEntriesPerPart, 1, threads);
  // About the share of what the read holds that each part's entries take.
  const std::size_t per_entry = read.rows.empty() ? 0 : read.bytes() / read.rows.size() + 1;
  // A search's entries stand in the filter's order, which is not the read's: where the sink puts
  // them in place itself, each part takes a run of the rows in turn rather than a run of the list.
  const bool placed = read.order && sink.takes_places();
  const std::vector<uint32_t> places = placed ? places_by_row(*read.order, read.rows.size()) : std::vector<uint32_t>();
  if (placed)
    sink.begin_placed(parts, count);
  else
    sink.begin(parts);
  std::atomic<bool> whole = true;
  core::on_threads(parts, [&](std::size_t k) {
    const std::size_t begin = count * k / parts;
    const std::size_t end = count * (k + 1) / parts;
    EntrySink& part = sink.part(k, end - begin, (end - begin) * per_entry);
    std::vector<zindo::Finger> fingers(read.records.size());
    for (std::size_t i = begin; i < end && whole.load(std::memory_order_relaxed); ++i) {
      std::size_t at = i;
      if (placed) {
        at = places[i];
        part.place(at);
      }
      const Held::Row& row = read.rows[read.order ? (*read.order)[at] : at];
      if (!part.entry_view(view_of(read, row, fingers))) whole = false;
    }
  });
  held_.reset();
  return whole;
}

core::Result<EntriesRead> read_library(sql::Connection& connection) {
  auto held = std::make_unique<Held>();
  if (scan_library(connection, *held, {}, true)) return EntriesRead(std::move(held));
  held.reset();
  // Something could not be read: the entries are read one way that names the failure.
  auto items = get_items(connection);
  if (!items) return core::fail(std::move(items.error()));
  return EntriesRead(std::move(*items));
}

std::optional<EntriesRead> read_entries(sql::Connection& connection, const std::vector<std::string>& item_ids,
                                        bool whole, const std::function<void(sql::Connection&)>& beside,
                                        EntryRows* rows) {
  auto held = std::make_unique<Held>();
  const bool have_rows = rows != nullptr;
  if (have_rows) {
    held->text = std::move(rows->text);
    held->rows = std::move(rows->rows);
    held->records = std::move(rows->records);
  }
  // The filter's order is the list's: the rows are read in none.
  const bool read = whole ? scan_library(connection, *held, beside, false, have_rows)
                          : read_of_ids(connection, item_ids, *held, beside, have_rows);
  if (!read) return std::nullopt;
  held->order = have_rows ? std::move(rows->order) : order_of(*held, item_ids);
  return EntriesRead(std::move(held));
}

std::optional<std::optional<zindo::IdRange>> entry_rowids(sql::Connection& connection) {
  // Each bound a query of its own, as for the variations.
  return bounds_of(connection,
                   "SELECT (SELECT MIN(rowid) FROM registered_items), (SELECT MAX(rowid) FROM registered_items)");
}

std::vector<zindo::IdRange> cut_ids(int64_t low, int64_t high, std::size_t count) {
  // Offsets from `low` in unsigned arithmetic, so that no span of 64-bit ids overflows:
  // floor(span * k / count) without the product.
  const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  const uint64_t parts = std::max<uint64_t>(count, 1);
  const auto offset = [&](uint64_t k) { return span / parts * k + span % parts * k / parts; };
  std::vector<zindo::IdRange> ranges;
  uint64_t first = 0;
  for (uint64_t k = 1; k <= parts; ++k) {
    const uint64_t last = offset(k);
    if (k > 1 && last < first) continue;
    ranges.push_back({static_cast<int64_t>(static_cast<uint64_t>(low) + first),
                      static_cast<int64_t>(static_cast<uint64_t>(low) + last)});
    first = last + 1;
  }
  return ranges;
}

core::Result<std::optional<Item>> get_item(sql::Connection& connection, std::string_view item_id) {
  const std::vector<sql::Value> params = sql::values(item_id);
  auto row = connection.fetch_optional(kItemQuery, params);
  if (!row) return core::fail("Failed to fetch item: " + row.error());
  if (!*row) return std::optional<Item>{};
  auto entry = read_item_row(**row);
  if (!entry) return core::fail("Failed to fetch item: " + entry.error());
  if (!entry->zindo_item_id) return std::optional<Item>{plain_entry(std::move(*entry))};
  auto zindo = zindo::get_zindo_item(connection, *entry->zindo_item_id);
  if (!zindo) return core::fail(std::move(zindo.error()));
  if (!*zindo) return std::optional<Item>{};
  return std::optional<Item>{item_entry(std::move(*entry), std::move(**zindo))};
}

core::Result<std::vector<Item>> get_items_by_ids(sql::Connection& connection,
                                                 const std::vector<std::string>& item_ids) {
  sql::QueryBuilder query(kItemsByIdsHead);
  for (std::size_t i = 0; i < item_ids.size(); ++i) {
    if (i != 0) query.push(",");
    query.push_bind(item_ids[i]);
  }
  query.push(")");
  auto fetched = fetch_item_rows(connection, query, read_item_row);
  if (!fetched) return core::fail(std::move(fetched.error()));
  std::vector<ItemRow> entries = std::move(*fetched);

  auto records = zindo::get_zindo_items(connection, marketplace_ids(entries));
  if (!records) return core::fail(std::move(records.error()));

  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(item_ids.size());
  for (std::size_t i = 0; i < item_ids.size(); ++i) position.emplace(item_ids[i], i);
  std::vector<std::optional<Item>> placed(item_ids.size());
  for (auto& entry : entries) {
    const auto at = position.find(entry.id);
    if (at == position.end()) continue;
    const std::size_t index = at->second;
    if (!entry.zindo_item_id) {
      placed[index] = plain_entry(std::move(entry));
      continue;
    }
    const auto found = records->find(*entry.zindo_item_id);
    if (found == records->end()) continue;  // no marketplace record: left out
    placed[index] = item_entry(std::move(entry), found->second);
  }
  std::vector<Item> items;
  items.reserve(entries.size());
  for (auto& item : placed) {
    if (item) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace database::items
