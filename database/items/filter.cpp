#include "database/items/filter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "database/items/readers.h"
#include "database/sql/connection.h"
#include "logging/log.h"
#include "text_query/condition.h"

namespace database::items {

using model::misc::SortOrder;

namespace {

constexpr std::string_view kLogTarget = "database::items::filter";

constexpr std::string_view kSelect = "SELECT DISTINCT REG_ITM.id";
// For a part of the storage order: each entry's row (the id first), then the sort's key and the
// storage order, in no order (the part sorts them itself: SQLite's sorter would carry every
// column of the row through it). No DISTINCT: the id is the table's primary key and every join is
// on a key of the joined table, so each entry comes once anyway, and the set it would keep costs a
// quarter of the statement.
constexpr std::string_view kPartSelect = "SELECT " ENTRY_ROW_COLUMNS ", ";
constexpr std::string_view kPartColumns = " AS sort_key, REG_ITM.rowid, " ENTRY_RECORD_COLUMNS;
constexpr int kPartKey = 6;
constexpr int kPartRowid = 7;
constexpr int kPartHasRecord = 8;
constexpr int kPartRecord = 9;
constexpr std::string_view kPartCondition = " AND REG_ITM.rowid BETWEEN ";

// The connections a filter is run on at once, and the ranges of storage order it is cut into.
constexpr std::size_t kFilterParts = 4;
constexpr std::size_t kFilterRanges = 16;

#define FILTER_FROM_ENTRIES                                                 \
  " FROM registered_items AS REG_ITM"                                       \
  " LEFT JOIN zindo_items AS ZND_ITM ON REG_ITM.zindo_item_id = ZND_ITM.id" \
  " LEFT JOIN user_item_info AS USER_ITM_INFO ON REG_ITM.user_item_info_id = USER_ITM_INFO.id"
#define FILTER_JOIN_SHOP " LEFT JOIN shops AS SHOP ON ZND_ITM.shop_subdomain = SHOP.subdomain"
#define FILTER_JOIN_OVERWRITTEN \
  " LEFT JOIN overwritten_zindo_items AS OVRW_ZND_ITM ON ZND_ITM.id = OVRW_ZND_ITM.zindo_item_id"
#define FILTER_JOIN_CATEGORIES                                                                \
  " LEFT JOIN sub_categories AS SUB_CAT ON ZND_ITM.sub_category = SUB_CAT.id"                 \
  " LEFT JOIN sub_categories AS USER_SUB_CAT ON USER_ITM_INFO.sub_category = USER_SUB_CAT.id" \
  " LEFT JOIN parent_categories AS PAR_CAT ON SUB_CAT.parent_category_id = PAR_CAT.id"        \
  " LEFT JOIN parent_categories AS USER_PAR_CAT ON USER_SUB_CAT.parent_category_id = USER_PAR_CAT.id"
constexpr std::string_view kWhere = " WHERE 1 = 1";
constexpr std::string_view kFrom =
    FILTER_FROM_ENTRIES FILTER_JOIN_SHOP FILTER_JOIN_OVERWRITTEN FILTER_JOIN_CATEGORIES " WHERE 1 = 1";

// With the shops and categories read beforehand (`SmallTables`), a range joins only the tables its
// conditions and sort need: each join is a search of a tree for every row, and those tables are
// small. Its columns are then the entry's row with the user's shop name alone, the sort's key and
// the storage order, and of the record what zindo_items and the user's overrides hold.
constexpr std::string_view kMappedPartSelect =
    "SELECT REG_ITM.id, REG_ITM.zindo_item_id, COALESCE(USER_ITM_INFO.name, OVRW_ZND_ITM.name), "
    "ZND_ITM.thumbnail_url, USER_ITM_INFO.thumbnail_filename, USER_ITM_INFO.shop_name, ";
constexpr std::string_view kMappedPartColumns =
    " AS sort_key, REG_ITM.rowid, ZND_ITM.id, COALESCE(OVRW_ZND_ITM.name, ZND_ITM.name), ZND_ITM.shop_subdomain, "
    "ZND_ITM.thumbnail_url, COALESCE(OVRW_ZND_ITM.description, ZND_ITM.description), "
    "COALESCE(OVRW_ZND_ITM.adult, ZND_ITM.adult), ZND_ITM.published_at, ZND_ITM.sub_category";
constexpr int kMappedShopName = 5;
constexpr int kMappedRecord = 8;
constexpr int kMappedShopSubdomain = kMappedRecord + 2;
constexpr int kMappedSubCategory = kMappedRecord + 7;

constexpr std::string_view kAdultCondition = " AND COALESCE(OVRW_ZND_ITM.adult, ZND_ITM.adult, USER_ITM_INFO.adult) = ";

// The tag condition, split at its two placeholders.
constexpr std::string_view kTagHead =
    " AND (EXISTS (SELECT 1 FROM zindo_item_tag_relations ZITR WHERE ZITR.zindo_item_id = ZND_ITM.id AND ZITR.tag = ";
constexpr std::string_view kTagMiddle =
    ") OR EXISTS (SELECT 1 FROM overwritten_zindo_item_tags OZIT WHERE OZIT.zindo_item_id = ZND_ITM.id AND OZIT.tag = ";
constexpr std::string_view kTagTail = "))";

std::string_view sort_key(SortOrder sort) {
  switch (sort) {
    case SortOrder::ItemName: return "COALESCE(OVRW_ZND_ITM.name, ZND_ITM.name, USER_ITM_INFO.name)";
    case SortOrder::ShopName: return "COALESCE(SHOP.name, USER_ITM_INFO.shop_name)";
    case SortOrder::ImportedAt: return "COALESCE(REG_ITM.created_at, USER_ITM_INFO.created_at)";
    case SortOrder::PublishedAt: break;
  }
  return "ZND_ITM.published_at";
}

// A key's first sixteen bytes as two numbers that order as the keys do wherever they differ:
// big-endian, short texts padded with zeros, NULL as zeros. Equal numbers say nothing (NULL and a
// text of zero bytes at its start give the same): the whole keys then decide.
struct KeyPrefix {
  uint64_t high = 0;
  uint64_t low = 0;
  uint32_t index = 0;
  bool operator<(const KeyPrefix& other) const { return high != other.high ? high < other.high : low < other.low; }
  bool same_as(const KeyPrefix& other) const { return high == other.high && low == other.low; }
};
KeyPrefix key_prefix(std::optional<std::string_view> key, uint32_t index) {
  KeyPrefix prefix{.index = index};
  if (!key) return prefix;
  const std::size_t n = std::min<std::size_t>(key->size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t byte = static_cast<unsigned char>((*key)[i]);
    if (i < 8)
      prefix.high |= byte << (8 * (7 - i));
    else
      prefix.low |= byte << (8 * (15 - i));
  }
  return prefix;
}

// The condition writer's view of the statement under construction.
class QuerySink final : public text_query::SqlSink {
 public:
  explicit QuerySink(sql::QueryBuilder& query) : query_(query) {}
  void push_sql(std::string_view fragment) override { query_.push(fragment); }
  void push_bind(std::string value) override { query_.push_bind(std::move(value)); }

 private:
  sql::QueryBuilder& query_;
};

// The shops and categories as the records' joins find them: a shop by its subdomain, a category by
// its id. Values keep their stored type, for the reads of rows and records to refuse what they refuse.
struct SmallTables {
  struct Owned {
    sql::SqlType type = sql::SqlType::Null;
    int64_t integer = 0;
    std::string bytes;
    sql::ValueRef ref() const { return {.type = type, .integer = integer, .bytes = bytes}; }
  };
  struct Shop {
    Owned name;
    Owned thumbnail_url;
  };
  struct SubCategory {
    Owned name;
    Owned parent;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Shop, TextHash, std::equal_to<>> shops;
  std::unordered_map<int64_t, SubCategory> sub_categories;
  std::unordered_map<int64_t, Owned> parent_categories;

  // The shop a marketplace item's subdomain joins: none for a value that is no text.
  const Shop* shop(const sql::ValueRef& subdomain) const {
    if (subdomain.type != sql::SqlType::Text) return nullptr;
    const auto found = shops.find(subdomain.bytes);
    return found == shops.end() ? nullptr : &found->second;
  }
  // The category an id joins: none for a value that is no integer (no stored id equals it).
  template <class Map>
  static const typename Map::mapped_type* by_id(const Map& map, const sql::ValueRef& id) {
    if (id.type != sql::SqlType::Integer) return nullptr;
    const auto found = map.find(id.integer);
    return found == map.end() ? nullptr : &found->second;
  }
};

// A real keeps only its type: whatever takes one of these values as a text or an id refuses it, or
// finds nothing, as the join would.
SmallTables::Owned owned(const sql::ValueRef& v) {
  return {.type = v.type, .integer = v.integer, .bytes = std::string(v.bytes)};
}

// More rows than these in the three tables, and the joins cost less than reading them for each search.
constexpr std::size_t kSmallTablesRows = std::size_t{1} << 16;

// The three tables read whole; none when a statement fails, when they hold more than a few rows, or
// when a shop's subdomain is no text (a blob could join one, which a lookup by text would miss).
std::optional<SmallTables> read_small_tables(sql::Connection& connection) {
  SmallTables tables;
  std::size_t rows = 0;
  const auto read = [&connection, &rows](std::string_view query, const auto& take) {
    return sql::each_row(connection, query,
                         [&](const sql::Cursor& row) { return ++rows <= kSmallTablesRows && take(row); });
  };
  const bool whole = read("SELECT subdomain, name, thumbnail_url FROM shops",
                          [&](const sql::Cursor& row) {
                            const sql::ValueRef subdomain = row.column(0);
                            if (subdomain.type != sql::SqlType::Text) return false;
                            tables.shops.emplace(std::string(subdomain.bytes),
                                                 SmallTables::Shop{owned(row.column(1)), owned(row.column(2))});
                            return true;
                          }) &&
                     read("SELECT id, name, parent_category_id FROM sub_categories",
                          [&](const sql::Cursor& row) {
                            const sql::ValueRef id = row.column(0);
                            if (id.type != sql::SqlType::Integer) return false;
                            tables.sub_categories.emplace(
                                id.integer, SmallTables::SubCategory{owned(row.column(1)), owned(row.column(2))});
                            return true;
                          }) &&
                     read("SELECT id, name FROM parent_categories", [&](const sql::Cursor& row) {
                       const sql::ValueRef id = row.column(0);
                       if (id.type != sql::SqlType::Integer) return false;
                       tables.parent_categories.emplace(id.integer, owned(row.column(1)));
                       return true;
                     });
  if (!whole) return std::nullopt;
  return tables;
}

// The small tables as last read, and the library's state they were read in: the searches after one
// find them again while nothing is written (one a keystroke, as a search box asks for them).
std::mutex tables_mutex;
std::optional<sql::DatabaseState> tables_state;
std::shared_ptr<const SmallTables> tables_read;

std::shared_ptr<const SmallTables> small_tables(sql::Connection& connection, const sql::DatabaseState& state) {
  {
    const std::lock_guard lock(tables_mutex);
    if (tables_read && tables_state == state) return tables_read;
  }
  auto read = read_small_tables(connection);
  if (!read) return nullptr;
  auto tables = std::make_shared<const SmallTables>(std::move(*read));
  const std::lock_guard lock(tables_mutex);
  tables_state = state;
  tables_read = tables;
  return tables;
}

}  // namespace

namespace {

// The statement; with `part`, for the entries of that range of storage order only, their rows, the
// sort's key and the storage order, in no order.
std::expected<sql::QueryBuilder, text_query::ParseError> build_query(
    const std::optional<std::vector<std::string>>& target_ids, const definitions::SearchItemsFilter& filter,
    SortOrder sort, const std::optional<std::pair<int64_t, int64_t>>& part, bool mapped = false) {
  sql::QueryBuilder query;
  if (part && mapped) {
    query.push(kMappedPartSelect).push(sort_key(sort)).push(kMappedPartColumns).push(FILTER_FROM_ENTRIES);
    // The text is matched against the shop's names, and the shop's name is a sort's key.
    if ((filter.text && !filter.text->empty()) || sort == SortOrder::ShopName) query.push(FILTER_JOIN_SHOP);
    query.push(FILTER_JOIN_OVERWRITTEN);
    if (filter.main_category || filter.sub_category) query.push(FILTER_JOIN_CATEGORIES);
    query.push(kWhere);
  } else {
    if (part)
      query.push(kPartSelect).push(sort_key(sort)).push(kPartColumns);
    else
      query.push(kSelect);
    query.push(kFrom);
  }
  if (part) query.push(kPartCondition).push_bind(part->first).push(" AND ").push_bind(part->second);
  if (target_ids && !target_ids->empty()) {
    query.push(" AND REG_ITM.id IN (");
    for (std::size_t i = 0; i < target_ids->size(); ++i) {
      if (i != 0) query.push(",");
      query.push_bind((*target_ids)[i]);
    }
    query.push(")");
  }
  if (filter.text && !filter.text->empty()) {
    query.push(" AND ");
    auto tree = text_query::parse_query(*filter.text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    QuerySink sink(query);
    text_query::push_query_condition(*tree, sink, SEARCH_TEXT_COLUMNS);
  }
  if (filter.main_category) {
    query.push(" AND COALESCE(PAR_CAT.name, USER_PAR_CAT.name) = ");
    query.push_bind(*filter.main_category);
  }
  if (filter.sub_category) {
    query.push(" AND COALESCE(SUB_CAT.name, USER_SUB_CAT.name) = ");
    query.push_bind(*filter.sub_category);
  }
  if (filter.age_restriction == model::smart_lists::AgeRestriction::AdultOnly) {
    query.push(kAdultCondition).push("1");
  } else if (filter.age_restriction == model::smart_lists::AgeRestriction::Safe) {
    query.push(kAdultCondition).push("0");
  }
  if (filter.tag) {
    for (const std::string& tag : *filter.tag) {
      query.push(kTagHead).push_bind(tag).push(kTagMiddle).push_bind(tag).push(kTagTail);
    }
  }
  if (!part) query.push(" ORDER BY ").push(sort_key(sort)).push(" ASC");
  return query;
}

}  // namespace

std::expected<sql::QueryBuilder, text_query::ParseError> build_filter_query(
    const std::optional<std::vector<std::string>>& target_ids, const definitions::SearchItemsFilter& filter,
    SortOrder sort) {
  return build_query(target_ids, filter, sort, std::nullopt);
}

std::expected<std::vector<std::string>, FilterItemError> filter_item_ids(
    const std::optional<std::vector<std::string>>& target_ids, sql::Connection& connection,
    const definitions::SearchItemsFilter& filter, SortOrder sort) {
  if (target_ids && target_ids->empty()) return std::vector<std::string>{};
  auto query = build_filter_query(target_ids, filter, sort);
  if (!query) return std::unexpected(FilterItemError{InvalidQueryText{std::move(query.error())}});

  const auto started = std::chrono::steady_clock::now();
  auto rows = connection.fetch_all(*query);
  if (!rows) return std::unexpected(FilterItemError{DatabaseError{std::move(rows.error())}});
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (elapsed.count() > 200) logging::warn(kLogTarget, "Query time is too long: {}ms", elapsed.count());

  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (const auto& row : *rows) {
    auto id = row.get<std::string>(0);
    if (!id) return std::unexpected(FilterItemError{DatabaseError{std::move(id.error())}});
    ids.push_back(std::move(*id));
  }
  return ids;
}

std::expected<std::vector<std::string>, FilterItemError> filter_item_ids_at_once(
    sql::Connection& connection, const definitions::SearchItemsFilter& filter, SortOrder sort,
    std::optional<EntryRows>* rows) {
  if (rows != nullptr) rows->reset();
  const auto single = [&] { return filter_item_ids(std::nullopt, connection, filter, sort); };
  const std::optional<sql::ConnectOptions> own = sql::options_beside(connection);
  if (!own || !build_query(std::nullopt, filter, sort, std::nullopt)) return single();
  const auto started = std::chrono::steady_clock::now();
  const auto span = entry_rowids(connection);
  if (!span || !*span) return single();
  const std::vector<zindo::IdRange> ranges = cut_ids((*span)->first, (*span)->last, kFilterRanges);
  // Each range's ids, keys (NULL as no size; texts in a text beside them) and storage order as the
  // statement gives them, and then the order of the list among them; with `rows`, their rows too.
  struct Part {
    std::vector<std::string> ids;
    std::string key_text;
    std::vector<std::pair<uint32_t, int32_t>> keys;
    std::vector<int64_t> rowids;
    std::vector<KeyPrefix> listed;  // the ids in the list's order, with their keys' first bytes
    bool rows_read = true;
    core::TextBuffer text;
    std::vector<EntryRow> rows;
  };
  std::vector<Part> parts(ranges.size());
  // The ranges are statements of their own, and the small tables are read beside them: a commit
  // while they run could show some of them another library than the others, or join an entry to a
  // shop or category that the tables do not yet hold. The ranges answer only when nothing was
  // committed meanwhile; the single statement answers otherwise.
  const std::optional<sql::DatabaseState> state = rows != nullptr ? sql::database_state(connection) : std::nullopt;
  const std::shared_ptr<const SmallTables> tables = state ? small_tables(connection, *state) : nullptr;
  const std::size_t connections = std::min(kFilterParts, ranges.size());
  // The records each connection read, of the ranges it took: their lookups then try a few parts
  // rather than one a range.
  std::vector<zindo::RecordViews> records(connections);
  const bool want_rows = rows != nullptr;
  const auto key_of = [](const Part& part, uint32_t i) -> std::optional<std::string_view> {
    const auto [at, size] = part.keys[i];
    if (size < 0) return std::nullopt;
    return std::string_view(part.key_text).substr(at, static_cast<std::size_t>(size));
  };
  // The row and record of an entry that a range mapping the small tables selected: the shop and
  // categories found as the joins would find them.
  const auto append_mapped = [&tables](const sql::Cursor& row, Part& part, zindo::RecordViews& read_records) {
    const sql::ValueRef subdomain = row.column(kMappedShopSubdomain);
    const SmallTables::Shop* shop = tables->shop(subdomain);
    std::array<sql::ValueRef, kEntryRowColumns> entry;
    for (std::size_t i = 0; i < kEntryRowColumns; ++i) entry[i] = row.column(static_cast<int>(i));
    if (entry[kMappedShopName].type == sql::SqlType::Null && shop != nullptr) entry[kMappedShopName] = shop->name.ref();
    if (!append_entry_row(entry, part.text, part.rows)) return false;
    const sql::ValueRef id = row.column(kMappedRecord);
    const sql::ValueRef sub_id = row.column(kMappedSubCategory);
    const SmallTables::SubCategory* sub = SmallTables::by_id(tables->sub_categories, sub_id);
    const SmallTables::Owned* parent =
        sub != nullptr ? SmallTables::by_id(tables->parent_categories, sub->parent.ref()) : nullptr;
    // Not stored whole: the entry has no record, as the records' statement gives none.
    if (id.type == sql::SqlType::Null || shop == nullptr || parent == nullptr) return true;
    std::array<sql::ValueRef, zindo::kRecordColumns> record;
    for (std::size_t i = 0; i < 7; ++i) record[i] = row.column(kMappedRecord + static_cast<int>(i));
    record[7] = shop->name.ref();
    record[8] = shop->thumbnail_url.ref();
    record[9] = sub_id;
    record[10] = sub->name.ref();
    record[11] = parent->ref();
    return zindo::append_record(record, read_records);
  };
  const auto run_part = [&](sql::Connection& c, std::size_t k, zindo::RecordViews& read_records) {
    auto query = build_query(std::nullopt, filter, sort, std::pair{ranges[k].first, ranges[k].last}, tables != nullptr);
    if (!query) return false;
    auto cursor = c.query(query->sql(), query->values());
    if (!cursor) return false;
    Part& part = parts[k];
    part.rows_read = want_rows;
    bool in_storage_order = true;
    for (;;) {
      auto more = cursor->next();
      if (!more) return false;
      if (!*more) break;
      // The merge compares texts and NULLs only: any other key (which sorts apart from texts) is
      // left to the single statement, as is an id that is no text.
      const sql::ValueRef id = cursor->column(0);
      const sql::ValueRef key = cursor->column(kPartKey);
      const sql::ValueRef rowid = cursor->column(kPartRowid);
      if (id.type != sql::SqlType::Text || rowid.type != sql::SqlType::Integer) return false;
      if (key.type == sql::SqlType::Null) {
        part.keys.emplace_back(0, -1);
      } else {
        if (key.type != sql::SqlType::Text || part.key_text.size() + key.bytes.size() > INT32_MAX) return false;
        part.keys.emplace_back(static_cast<uint32_t>(part.key_text.size()), static_cast<int32_t>(key.bytes.size()));
        part.key_text.append(key.bytes);
      }
      if (!part.rowids.empty() && rowid.integer <= part.rowids.back()) in_storage_order = false;
      part.rowids.push_back(rowid.integer);
      part.ids.emplace_back(id.bytes);
      // A row the entries' read would refuse is left to it: the filter answers all the same.
      if (part.rows_read && tables) {
        part.rows_read = append_mapped(*cursor, part, read_records);
        continue;
      }
      if (part.rows_read) part.rows_read = append_entry_row(*cursor, 0, part.text, part.rows);
      if (part.rows_read) {
        const sql::ValueRef whole_record = cursor->column(kPartHasRecord);
        part.rows_read = whole_record.type == sql::SqlType::Integer &&
                         (whole_record.integer == 0 || zindo::append_record(*cursor, kPartRecord, read_records));
      }
    }
    if (part.ids.size() >= UINT32_MAX) return false;
    // The list's order: by key, NULL first, texts in byte order; of equal keys, storage order.
    // Sorted by the keys' first bytes beside their indexes, so that most comparisons read neither
    // the texts nor the storage order.
    part.listed.resize(part.ids.size());
    for (std::size_t i = 0; i < part.listed.size(); ++i) {
      const auto index = static_cast<uint32_t>(i);
      part.listed[i] = key_prefix(key_of(part, index), index);
    }
    std::sort(part.listed.begin(), part.listed.end(), [&](const KeyPrefix& a, const KeyPrefix& b) {
      if (!a.same_as(b)) return a < b;
      const auto ka = key_of(part, a.index);
      const auto kb = key_of(part, b.index);
      if (ka != kb) return ka < kb;
      return part.rowids[a.index] < part.rowids[b.index];
    });
    // The statement walks the range of the table, so its rows come in storage order, which is what
    // the records are looked up in; rows that came otherwise are left to the entries' read.
    if (!in_storage_order) part.rows_read = false;
    return true;
  };
  // Each connection takes the next range left when it is done with one, so that one that the
  // machine slows down takes fewer and does not hold back the answer.
  std::atomic<std::size_t> next_range = 0;
  std::atomic<bool> failed = false;
  const auto take_ranges = [&](sql::Connection& c, std::size_t w) {
    for (std::size_t k = next_range++; k < ranges.size() && !failed.load(std::memory_order_relaxed); k = next_range++)
      if (!run_part(c, k, records[w])) {
        failed = true;
        return false;
      }
    return true;
  };
  sql::Beside beside(connection, *own, connections - 1);
  std::vector<std::future<bool>> others;
  for (std::size_t w = 1; w < connections; ++w)
    others.push_back(beside.start(w - 1, [&take_ranges, w](sql::Connection& c) { return take_ranges(c, w); }));
  bool whole = take_ranges(connection, 0);
  for (auto& other : others) whole = other.get() && whole;
  // A range that failed, or a connection that would not open: the single statement runs and names
  // the failure, if any.
  if (!whole || (state && sql::database_state(connection) != state)) return single();
  std::size_t count = 0;
  std::size_t text_size = 0;
  bool rows_read = want_rows;
  // Where each range's rows begin among all of them.
  std::vector<uint32_t> first_row(parts.size(), 0);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    first_row[k] = static_cast<uint32_t>(count);
    count += parts[k].ids.size();
    text_size += parts[k].text.size();
    rows_read = rows_read && parts[k].rows_read;
  }
  // Rows beyond what the offsets reach are left to the read, before any room is made for them.
  rows_read = rows_read && text_size <= UINT32_MAX && count < UINT32_MAX;
  EntryRows found;
  if (rows_read) found.order.reserve(count);
  std::vector<std::string> ids;
  ids.reserve(count);
  // Merged by key, NULL first, texts in byte order; of equal keys, the range earlier in storage
  // order first, as in the single statement. A tournament over the ranges' heads: a node holds the
  // range whose head comes first below it, so each id taken replays only its own range's path.
  constexpr uint32_t kDone = UINT32_MAX;
  std::size_t leaves = 1;
  while (leaves < parts.size()) leaves *= 2;
  std::vector<std::size_t> next(parts.size(), 0);
  std::vector<KeyPrefix> head_prefixes(parts.size());
  std::vector<std::optional<std::string_view>> heads(parts.size());
  std::vector<uint32_t> first(2 * leaves, kDone);
  const auto head_of = [&](std::size_t k) {
    if (next[k] == parts[k].listed.size()) return kDone;
    head_prefixes[k] = parts[k].listed[next[k]];
    heads[k] = key_of(parts[k], head_prefixes[k].index);
    return static_cast<uint32_t>(k);
  };
  const auto before = [&](uint32_t a, uint32_t b) {
    if (!head_prefixes[a].same_as(head_prefixes[b])) return head_prefixes[a] < head_prefixes[b];
    return heads[a] < heads[b];
  };
  const auto play = [&](std::size_t node) {
    const uint32_t left = first[2 * node];
    const uint32_t right = first[2 * node + 1];
    // The left holds the ranges earlier in storage order: it wins on equal keys.
    first[node] = right != kDone && (left == kDone || before(right, left)) ? right : left;
  };
  for (std::size_t k = 0; k < parts.size(); ++k) first[leaves + k] = head_of(k);
  for (std::size_t node = leaves - 1; node >= 1; --node) play(node);
  while (first[1] != kDone) {
    const uint32_t best = first[1];
    Part& part = parts[best];
    const uint32_t i = part.listed[next[best]++].index;
    if (rows_read) found.order.push_back(first_row[best] + i);
    ids.push_back(std::move(part.ids[i]));
    first[leaves + best] = head_of(best);
    for (std::size_t node = (leaves + best) / 2; node >= 1; node /= 2) play(node);
  }
  if (rows_read) {
    found.text.reserve(text_size);
    found.rows.reserve(count);
    for (auto& part : parts) rows_read = rows_read && append_part_rows(found.text, found.rows, part.text, part.rows);
    for (auto& read_records : records) {
      zindo::finish_records(read_records);
      found.records.push_back(std::move(read_records));
    }
    if (rows_read) rows->emplace(std::move(found));
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (elapsed.count() > 200) logging::warn(kLogTarget, "Query time is too long: {}ms", elapsed.count());
  return ids;
}

}  // namespace database::items
