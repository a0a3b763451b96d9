#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "database/rfc3339.h"
#include "database/sql/decode.h"
#include "database/zindo/store.h"

namespace database::zindo {
namespace {

using model::zindo::ZindoItem;
using model::zindo::ZindoVariation;

// The user's overrides win where they are set (a NULL override column leaves the stored value).
#define ZINDO_ITEM_SELECT                                                                          \
  "SELECT " ZINDO_RECORD_COLUMNS                                                                   \
  "\nFROM zindo_items AS ZND_ITM\n"                                                                \
  "LEFT JOIN overwritten_zindo_items AS OVRW_ZND_ITM ON ZND_ITM.id = OVRW_ZND_ITM.zindo_item_id\n" \
  "JOIN shops AS SHOP ON ZND_ITM.shop_subdomain = SHOP.subdomain\n"                                \
  "JOIN sub_categories AS SUB_CAT ON ZND_ITM.sub_category = SUB_CAT.id\n"                          \
  "JOIN parent_categories AS PAR_CAT ON SUB_CAT.parent_category_id = PAR_CAT.id\n"

constexpr std::string_view kItemQuery = ZINDO_ITEM_SELECT "WHERE ZND_ITM.id = $1";
// The marketplace's own values, as the refresh compares them: the overrides stay out.
constexpr std::string_view kMarketplaceItemQuery =
    "SELECT zi.id, zi.name, zi.shop_subdomain, zi.thumbnail_url, zi.description, zi.adult, zi.published_at,\n"
    "s.name, s.thumbnail_url, sc.id, sc.name, pc.name\n"
    "FROM zindo_items zi\n"
    "JOIN shops s ON zi.shop_subdomain = s.subdomain\n"
    "JOIN sub_categories sc ON zi.sub_category = sc.id\n"
    "JOIN parent_categories pc ON sc.parent_category_id = pc.id\n"
    "WHERE zi.id = $1";
// The batch forms take the ids as one JSON array, so the statement text stays fixed (and cached)
// whatever the number of ids, with no bound-parameter limit.
constexpr std::string_view kItemsQuery = ZINDO_ITEM_SELECT "WHERE ZND_ITM.id IN (SELECT value FROM json_each($1))";
// Every stored record, for reading all that the library names (see scan_zindo_items).
constexpr std::string_view kAllItemsQuery = ZINDO_ITEM_SELECT;
constexpr std::string_view kItemsInRangeQuery = ZINDO_ITEM_SELECT "WHERE ZND_ITM.id BETWEEN $1 AND $2";
#undef ZINDO_ITEM_SELECT

constexpr std::string_view kTagQuery =
    "SELECT zt.name\n"
    "FROM zindo_tags zt\n"
    "JOIN zindo_item_tag_relations zitr ON zt.name = zitr.tag\n"
    "WHERE zitr.zindo_item_id = $1\n"
    "ORDER BY zt.name";
constexpr std::string_view kTagsQuery =
    "SELECT zt.name, zitr.zindo_item_id\n"
    "FROM zindo_tags zt\n"
    "JOIN zindo_item_tag_relations zitr ON zt.name = zitr.tag\n"
    "WHERE zitr.zindo_item_id IN (SELECT value FROM json_each($1))\n"
    "ORDER BY zt.name";

// Per item in byte order of the name, as kTagsQuery has it: a relation's tag equals the name it
// joins, so ordering by it is the same, and the relation's (item, tag) index yields that order.
constexpr std::string_view kTagsByItemQuery =
    "SELECT zitr.zindo_item_id, zt.name\n"
    "FROM zindo_item_tag_relations zitr\n"
    "JOIN zindo_tags zt ON zt.name = zitr.tag\n"
    "WHERE zitr.zindo_item_id IN (SELECT value FROM json_each($1))\n"
    "ORDER BY zitr.zindo_item_id, zitr.tag";

// No ORDER BY: with no index on zindo_item_id the table is scanned in rowid (= variation id) order.
constexpr std::string_view kVariationQuery =
    "SELECT\n"
    "id,\n"
    "variation_name,\n"
    "order_id\n"
    "FROM zindo_item_variations\n"
    "WHERE zindo_item_id = $1";
// The same order, spelt out, since the batch groups rows of several items.
constexpr std::string_view kVariationsQuery =
    "SELECT\n"
    "id,\n"
    "variation_name,\n"
    "order_id,\n"
    "zindo_item_id\n"
    "FROM zindo_item_variations\n"
    "WHERE zindo_item_id IN (SELECT value FROM json_each($1))\n"
    "ORDER BY id";

constexpr std::string_view kItemPhrase = "Failed to fetch zindo item: ";
constexpr std::string_view kTagsPhrase = "Failed to fetch zindo item tags: ";
constexpr std::string_view kVariationsPhrase = "Failed to fetch zindo item variations: ";

std::string with_phrase(std::string_view phrase, const std::string& cause) {
  return fmt::format("{}{}", phrase, cause);
}

// The twelve columns of the item query, by position; tags and variations come later.
struct ItemRow {
  ZindoItem item;
  std::string published_at;
};

// Reads columns in turn, keeping the first failure (later reads are skipped). `Source` is a
// collected row or a cursor on its current row.
template <class Source>
class ColumnReader {
 public:
  explicit ColumnReader(const Source& row) : row_(row) {}
  template <typename T>
  ColumnReader& read(int column, T& out) {
    if (error_) return *this;
    auto value = row_.template get<T>(column);
    if (value)
      out = std::move(*value);
    else
      error_ = std::move(value.error());
    return *this;
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  const Source& row_;
  std::optional<std::string> error_;
};

template <class Source>
core::Result<ItemRow> read_item_row(const Source& row) {
  ItemRow out;
  auto& item = out.item;
  std::optional<std::string> description;
  ColumnReader reader(row);
  reader.read(0, item.id)
      .read(1, item.name)
      .read(2, item.shop.subdomain)
      .read(3, item.thumbnail_url)
      .read(4, description)
      .read(5, item.adult)
      .read(6, out.published_at)
      .read(7, item.shop.name)
      .read(8, item.shop.thumbnail_url)
      .read(9, item.category.sub.id)
      .read(10, item.category.sub.name)
      .read(11, item.category.parent);
  if (reader.error()) return core::fail(*reader.error());
  // A description is never absent in the record.
  item.description = std::move(description).value_or(std::string());
  return out;
}

// The stored text keeps its own offset; the record shows the instant in the local zone.
core::Result<core::DateTime> parse_published_at(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed) return core::fail("Failed to parse published_at: " + parsed.error());
  return core::to_local(parsed->unix_seconds, parsed->nanos);
}

template <class Source>
core::Result<ZindoItem> item_from_row(const Source& row) {
  auto read = read_item_row(row);
  if (!read) return core::fail(with_phrase(kItemPhrase, read.error()));
  auto published_at = parse_published_at(read->published_at);
  if (!published_at) return std::unexpected(std::move(published_at.error()));
  read->item.published_at = *published_at;
  return std::move(read->item);
}

template <class Source>
core::Result<ZindoVariation> variation_from_row(const Source& row) {
  ZindoVariation variation;
  ColumnReader reader(row);
  reader.read(0, variation.id).read(1, variation.name).read(2, variation.order_id);
  if (reader.error()) return core::fail(*reader.error());
  return variation;
}

std::string json_id_array(std::span<const int64_t> ids) { return fmt::format("[{}]", fmt::join(ids, ",")); }

// The batch read with every row collected before it is looked at. It states which failure the
// batch reports (the first in the order of the steps below), so a failure of the streaming read is
// answered by running this one.
core::Result<std::unordered_map<int64_t, ZindoItem>> collect_zindo_items(sql::Connection& connection,
                                                                         std::span<const int64_t> item_ids) {
  std::unordered_map<int64_t, ZindoItem> items;
  const auto ids = sql::values(json_id_array(item_ids));

  auto rows = connection.fetch_all(kItemsQuery, ids);
  if (!rows) return core::fail(with_phrase(kItemPhrase, rows.error()));
  std::unordered_map<int64_t, const sql::Row*> row_by_id;
  row_by_id.reserve(rows->size());
  for (const auto& row : *rows) {
    auto id = row.get<int64_t>(0);
    if (!id) return core::fail(with_phrase(kItemPhrase, id.error()));
    row_by_id.emplace(*id, &row);
  }
  // In the callers' order, so that the failure reported is the one a reader going item by item
  // would have met first.
  items.reserve(row_by_id.size());
  for (const int64_t id : item_ids) {
    auto found = row_by_id.find(id);
    if (found == row_by_id.end() || items.contains(id)) continue;
    auto item = item_from_row(*found->second);
    if (!item) return std::unexpected(std::move(item.error()));
    items.emplace(id, std::move(*item));
  }
  if (items.empty()) return items;

  auto tag_rows = connection.fetch_all(kTagsQuery, ids);
  if (!tag_rows) return core::fail(with_phrase(kTagsPhrase, tag_rows.error()));
  for (const auto& row : *tag_rows) {
    auto tag = row.get<std::string>(0);
    if (!tag) return core::fail(with_phrase(kTagsPhrase, tag.error()));
    auto owner = row.get<int64_t>(1);
    if (!owner) return core::fail(with_phrase(kTagsPhrase, owner.error()));
    if (auto item = items.find(*owner); item != items.end()) item->second.tags.push_back(std::move(*tag));
  }

  auto variation_rows = connection.fetch_all(kVariationsQuery, ids);
  if (!variation_rows) return core::fail(with_phrase(kVariationsPhrase, variation_rows.error()));
  for (const auto& row : *variation_rows) {
    auto variation = variation_from_row(row);
    if (!variation) return core::fail(with_phrase(kVariationsPhrase, variation.error()));
    auto owner = row.get<int64_t>(3);
    if (!owner) return core::fail(with_phrase(kVariationsPhrase, owner.error()));
    if (auto item = items.find(*owner); item != items.end()) item->second.variations.push_back(std::move(*variation));
  }
  return items;
}

// The same records read as the rows come, without collecting them, the tags in item order through
// the relation's (item, tag) index instead of one sort of every tag row. None on any failure.
std::optional<std::unordered_map<int64_t, ZindoItem>> stream_zindo_items(sql::Connection& connection,
                                                                         std::span<const int64_t> item_ids) {
  std::unordered_map<int64_t, ZindoItem> items;
  items.reserve(item_ids.size());
  const auto ids = sql::values(json_id_array(item_ids));
  const bool read = sql::each_row(connection, kItemsQuery, ids, [&](const sql::Cursor& row) {
    auto item = item_from_row(row);
    if (!item) return false;
    const int64_t id = item->id;
    items.emplace(id, std::move(*item));
    return true;
  });
  if (!read) return std::nullopt;
  if (items.empty()) return items;

  // Rows come grouped by item; the item of the previous row is kept.
  ZindoItem* owner = nullptr;
  int64_t owner_id = 0;
  auto owner_of = [&](int64_t id) {
    if (owner == nullptr || owner_id != id) {
      const auto found = items.find(id);
      owner = found == items.end() ? nullptr : &found->second;
      owner_id = id;
    }
    return owner;
  };
  const bool tags = sql::each_row(connection, kTagsByItemQuery, ids, [&](const sql::Cursor& row) {
    auto id = row.get<int64_t>(0);
    auto tag = row.get<std::string>(1);
    if (!id || !tag) return false;
    if (ZindoItem* item = owner_of(*id)) item->tags.push_back(std::move(*tag));
    return true;
  });
  if (!tags) return std::nullopt;

  owner = nullptr;
  const bool variations = sql::each_row(connection, kVariationsQuery, ids, [&](const sql::Cursor& row) {
    auto variation = variation_from_row(row);
    auto id = row.get<int64_t>(3);
    if (!variation || !id) return false;
    if (ZindoItem* item = owner_of(*id)) item->variations.push_back(std::move(*variation));
    return true;
  });
  if (!variations) return std::nullopt;
  return items;
}

// The whole-table forms of the batch statements (kAllItemsQuery above), for reading (nearly) every
// record the library names: a scan in table or index order costs a fraction of looking up each of
// the ids through json_each.
constexpr std::string_view kAllTagNamesQuery = "SELECT name FROM zindo_tags";
// Per item in byte order of the tag, through the relation's (item, tag) index, as kTagsByItemQuery.
constexpr std::string_view kAllTagRelationsQuery =
    "SELECT zindo_item_id, tag FROM zindo_item_tag_relations ORDER BY zindo_item_id, tag";
constexpr std::string_view kAllVariationsQuery =
    "SELECT id, variation_name, order_id, zindo_item_id FROM zindo_item_variations ORDER BY id";
// The same for a range of items (tags) or of variations, so that parts can be read at once.
constexpr std::string_view kTagRelationsInRangeQuery =
    "SELECT zindo_item_id, tag FROM zindo_item_tag_relations WHERE zindo_item_id BETWEEN $1 AND $2 "
    "ORDER BY zindo_item_id, tag";
constexpr std::string_view kVariationsInRangeQuery =
    "SELECT id, variation_name, order_id, zindo_item_id FROM zindo_item_variations WHERE id BETWEEN $1 AND $2 "
    "ORDER BY id";
// The same for the items of a JSON array of ids, through the relations' index.
constexpr std::string_view kTagRelationsOfQuery =
    "SELECT zindo_item_id, tag FROM zindo_item_tag_relations WHERE zindo_item_id IN (SELECT value FROM json_each($1)) "
    "ORDER BY zindo_item_id, tag";

// The rows a scan of a range of ids may meet, to size its lists once (ids are dense as a rule; a
// sparse range is not sized beyond what a part of a large library holds).
std::size_t rows_in(const Scope& scope) {
  // The rows of given ids are a share of the range that is not known: not sized.
  if (scope.ids || !scope.range || scope.range->last < scope.range->first) return 0;
  constexpr uint64_t kAtMost = uint64_t{1} << 18;
  const uint64_t span = static_cast<uint64_t>(scope.range->last) - static_cast<uint64_t>(scope.range->first);
  return static_cast<std::size_t>(std::min(span, kAtMost - 1) + 1);
}

// The statement and its values for a scan of `scope`.
std::pair<std::string_view, std::vector<sql::Value>> scoped(const Scope& scope, std::string_view all,
                                                            std::string_view in_range, std::string_view of_ids) {
  if (scope.ids) return {of_ids, sql::values(*scope.ids)};
  if (scope.range) return {in_range, sql::values(scope.range->first, scope.range->last)};
  return {all, {}};
}

// Column reads for the scans: the value must have the type the record's field takes (anything
// else ends the scan, and the caller reads the way that names the failure).
bool scan_integer(const sql::Cursor& row, int column, int64_t& out) {
  const sql::ValueRef v = row.column(column);
  if (v.type != sql::SqlType::Integer) return false;
  out = v.integer;
  return true;
}
bool scan_text(const sql::Cursor& row, int column, std::string& out) {
  const sql::ValueRef v = row.column(column);
  if (v.type != sql::SqlType::Text) return false;
  out.assign(v.bytes);
  return true;
}
bool scan_optional_integer(const sql::Cursor& row, int column, std::optional<int64_t>& out) {
  const sql::ValueRef v = row.column(column);
  if (v.type == sql::SqlType::Null) {
    out.reset();
    return true;
  }
  if (v.type != sql::SqlType::Integer) return false;
  out = v.integer;
  return true;
}
}  // namespace

static core::Result<std::optional<ZindoItem>> read_zindo_item(sql::Connection& connection, std::string_view query,
                                                              int64_t item_id) {
  auto row = connection.fetch_optional(query, sql::values(item_id));
  if (!row) return core::fail(with_phrase(kItemPhrase, row.error()));
  if (!*row) return std::optional<ZindoItem>{};
  auto item = item_from_row(**row);
  if (!item) return std::unexpected(std::move(item.error()));

  auto tag_rows = connection.fetch_all(kTagQuery, sql::values(item_id));
  if (!tag_rows) return core::fail(with_phrase(kTagsPhrase, tag_rows.error()));
  item->tags.reserve(tag_rows->size());
  for (const auto& tag_row : *tag_rows) {
    auto tag = tag_row.get<std::string>(0);
    if (!tag) return core::fail(with_phrase(kTagsPhrase, tag.error()));
    item->tags.push_back(std::move(*tag));
  }

  auto variations = get_zindo_item_variations(connection, item_id);
  if (!variations) return std::unexpected(std::move(variations.error()));
  item->variations = std::move(*variations);
  return std::optional<ZindoItem>(std::move(*item));
}

core::Result<std::optional<ZindoItem>> get_zindo_item(sql::Connection& connection, int64_t item_id) {
  return read_zindo_item(connection, kItemQuery, item_id);
}

core::Result<std::optional<ZindoItem>> get_marketplace_zindo_item(sql::Connection& connection, int64_t item_id) {
  return read_zindo_item(connection, kMarketplaceItemQuery, item_id);
}

core::Result<std::vector<ZindoVariation>> get_zindo_item_variations(sql::Connection& connection, int64_t item_id) {
  auto rows = connection.fetch_all(kVariationQuery, sql::values(item_id));
  if (!rows) return core::fail(with_phrase(kVariationsPhrase, rows.error()));
  std::vector<ZindoVariation> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto variation = variation_from_row(row);
    if (!variation) return core::fail(with_phrase(kVariationsPhrase, variation.error()));
    out.push_back(std::move(*variation));
  }
  return out;
}

core::Result<std::unordered_map<int64_t, ZindoItem>> get_zindo_items(sql::Connection& connection,
                                                                     std::span<const int64_t> item_ids) {
  if (item_ids.empty()) return std::unordered_map<int64_t, ZindoItem>{};
  if (auto items = stream_zindo_items(connection, item_ids)) return std::move(*items);
  // Something failed: the collecting read names the failure (and answers in full should the
  // failure not come again).
  return collect_zindo_items(connection, item_ids);
}

core::Result<std::optional<ZindoItem>> find_zindo_item_by_variation_id(sql::Connection& connection,
                                                                       int64_t variation_id) {
  constexpr std::string_view kPhrase = "Failed to fetch zindo item by variation id: ";
  auto row = connection.fetch_optional(
      "SELECT zindo_item_id\n"
      "FROM zindo_item_variations\n"
      "WHERE id = $1",
      sql::values(variation_id));
  if (!row) return core::fail(with_phrase(kPhrase, row.error()));
  if (!*row) return std::optional<ZindoItem>{};
  auto item_id = (*row)->get<int64_t>(0);
  if (!item_id) return core::fail(with_phrase(kPhrase, item_id.error()));
  return get_zindo_item(connection, *item_id);
}

core::Result<std::vector<std::string>> map_tag_name_rows(sql::Statement& rows) {
  int column = -1;
  for (int i = 0; i < rows.column_count(); ++i) {
    const char* name = sqlite3_column_name(rows.handle(), i);
    if (name != nullptr && std::string_view(name) == "name") {
      column = i;
      break;
    }
  }
  if (column < 0) return core::fail(std::string("no column found for name: name"));
  std::vector<std::string> names;
  for (;;) {
    auto more = rows.step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return names;
    const auto value = rows.column(column);
    if (value.type == sql::SqlType::Null) {
      names.emplace_back();
      continue;
    }
    auto text = sql::Decoder<std::string>::decode(value);
    if (!text) return core::fail(fmt::format("error occurred while decoding column \"name\": {}", text.error()));
    names.push_back(std::move(*text));
  }
}

namespace {

// Whether a marketplace id is among those of a scope (ascending): a bit per id of their span when
// they lie close together, else a search of the list.
class ItemPick {
 public:
  explicit ItemPick(std::span<const int64_t> items) : items_(items) {
    if (items.empty()) return;
    first_ = items.front();
    const uint64_t span = static_cast<uint64_t>(items.back()) - static_cast<uint64_t>(first_);
    if (span / 32 >= items.size()) return;
    bits_.assign(static_cast<std::size_t>(span / 64 + 1), 0);
    for (const int64_t id : items) {
      const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(first_);
      bits_[at / 64] |= uint64_t{1} << (at % 64);
    }
  }
  bool picks() const { return !items_.empty(); }
  bool has(int64_t id) const {
    if (id < first_ || id > items_.back()) return false;
    if (bits_.empty()) return std::binary_search(items_.begin(), items_.end(), id);
    const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(first_);
    return (bits_[at / 64] >> (at % 64) & 1) != 0;
  }

 private:
  std::span<const int64_t> items_;
  int64_t first_ = 0;
  std::vector<uint64_t> bits_;
};

// Keeps `value` in `text` and answers where; false when the texts outgrow their 32-bit offsets.
bool keep_text(core::TextBuffer& text, std::string_view value, TextSpan& out) {
  if (text.size() + value.size() > UINT32_MAX || value.size() > INT32_MAX) return false;
  out = {static_cast<uint32_t>(text.size()), static_cast<int32_t>(value.size())};
  text.append(value);
  return true;
}
// The same for a column: text, or NULL where `nullable`; anything else fails.
bool keep_column(const sql::Cursor& row, int column, core::TextBuffer& text, TextSpan& out, bool nullable) {
  const sql::ValueRef v = row.column(column);
  if (v.type == sql::SqlType::Null && nullable) {
    out = {};
    return true;
  }
  return v.type == sql::SqlType::Text && keep_text(text, v.bytes, out);
}

// The element of `id` in `by_id` (ascending ids): the one after the finger's last find when it is
// that one, else through the index once it has one.
template <class Element>
const Element* find_by_id(const std::vector<Element>& by_id, const IdIndex& index, int64_t id, Finger* finger) {
  // Outside the ids a part holds (the parts of a read cover ranges of them): no search.
  if (by_id.empty() || id < by_id.front().id || id > by_id.back().id) return nullptr;
  if (finger != nullptr && finger->next < by_id.size() && by_id[finger->next].id == id) return &by_id[finger->next++];
  const Element* element = nullptr;
  if (!index.empty()) {
    const auto at = index.find(id, [&by_id](std::size_t i) { return by_id[i].id; });
    if (at) element = &by_id[*at];
  } else {
    const auto found =
        std::lower_bound(by_id.begin(), by_id.end(), id, [](const Element& e, int64_t key) { return e.id < key; });
    if (found != by_id.end() && found->id == id) element = &*found;
  }
  if (element != nullptr && finger != nullptr) finger->next = static_cast<std::size_t>(element - by_id.data()) + 1;
  return element;
}
template <class Element>
void index_by_id(const std::vector<Element>& by_id, IdIndex& index) {
  index.build(by_id.size(), [&by_id](std::size_t i) { return by_id[i].id; });
}

// Ends the list `id` began at element `first` of `count` so far.
template <class List>
bool close_list(std::vector<List>& by_id, int64_t id, std::size_t first, std::size_t count) {
  if (count > UINT32_MAX) return false;
  by_id.push_back({id, static_cast<uint32_t>(first), static_cast<uint32_t>(count - first)});
  return true;
}

void assign(std::string& out, std::string_view text) { out.assign(text.data(), text.size()); }
void assign(std::optional<std::string>& out, const RecordViews& views, TextSpan span) {
  if (span.size < 0) {
    out.reset();
    return;
  }
  if (!out) out.emplace();
  assign(*out, views.at(span));
}

}  // namespace

std::span<const TextSpan> TagLists::find(int64_t id, Finger* finger) const {
  const List* list = find_by_id(by_id, index, id, finger);
  if (list == nullptr) return {};
  return std::span<const TextSpan>(names).subspan(list->first, list->count);
}

std::span<const VariationLists::Variation> VariationLists::find(int64_t id, Finger* finger) const {
  const List* list = find_by_id(by_id, index, id, finger);
  if (list == nullptr) return {};
  return std::span<const Variation>(variations).subspan(list->first, list->count);
}

namespace {

// The stored tag names and where each is kept, looked up once per relation: a library has few
// names and many relations naming them, so the table is flat (no node to reach per lookup).
class TagNames {
 public:
  void add(std::string_view name) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    Slot& slot = slot_of(name);
    if (slot.used) return;
    slot = {std::string(name), TextSpan{}, true};
    ++count_;
  }
  // Where `name` is kept; none when it is not stored.
  TextSpan* find(std::string_view name) {
    if (slots_.empty()) return nullptr;
    Slot& slot = slot_of(name);
    return slot.used ? &slot.span : nullptr;
  }

 private:
  struct Slot {
    std::string name;
    TextSpan span;
    bool used = false;
  };
  // The slot holding `name`, or the empty one it would take.
  Slot& slot_of(std::string_view name) {
    const std::size_t mask = slots_.size() - 1;
    const std::size_t first = std::hash<std::string_view>{}(name);
    for (std::size_t at = first & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (!slot.used || slot.name == name) return slot;
    }
  }
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    for (Slot& slot : old)
      if (slot.used) slot_of(slot.name) = std::move(slot);
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace

bool scan_tag_lists(sql::Connection& connection, TagLists& out, const Scope& scope) {
  // A relation counts only when its tag is stored, as the batch read's join has it; the names are
  // few, and looking them up here costs less than the join does per relation. Each name is kept
  // once, when a relation first names it, and its lists point at it.
  TagNames names;
  std::string text;
  const bool named = sql::each_row(connection, kAllTagNamesQuery, {}, [&](const sql::Cursor& row) {
    if (!scan_text(row, 0, text)) return false;
    names.add(text);
    return true;
  });
  if (!named) return false;
  const auto [query, params] = scoped(scope, kAllTagRelationsQuery, kTagRelationsInRangeQuery, kTagRelationsOfQuery);
  // Rows come grouped by item in ascending id: each list is whole before the next begins.
  std::optional<int64_t> list_id;
  std::size_t first = 0;
  int64_t id = 0;
  const bool scanned = sql::each_row(connection, query, params, [&](const sql::Cursor& row) {
    const sql::ValueRef tag = row.column(1);
    if (!scan_integer(row, 0, id) || tag.type != sql::SqlType::Text) return false;
    TextSpan* const name = names.find(tag.bytes);
    if (name == nullptr) return true;
    if (list_id != id) {
      if (list_id && (id < *list_id || !close_list(out.by_id, *list_id, first, out.names.size()))) return false;
      list_id = id;
      first = out.names.size();
    }
    if (name->size < 0 && !keep_text(out.text, tag.bytes, *name)) return false;
    out.names.push_back(*name);
    return true;
  });
  if (!scanned || (list_id && !close_list(out.by_id, *list_id, first, out.names.size()))) return false;
  index_by_id(out.by_id, out.index);
  return true;
}

bool scan_variation_lists(sql::Connection& connection, VariationLists& out, const Scope& scope) {
  // Rows come in variation order, the items' lists interleaved: they are gathered by item after,
  // keeping their order.
  struct Element {
    int64_t item = 0;
    VariationLists::Variation variation;
  };
  std::vector<Element> elements;
  const ItemPick pick(scope.items);
  if (!pick.picks()) elements.reserve(rows_in(scope));
  Element element;
  std::optional<int64_t> order_id;
  const auto [query, params] =
      scope.range ? std::pair{kVariationsInRangeQuery, sql::values(scope.range->first, scope.range->last)}
                  : std::pair{kAllVariationsQuery, std::vector<sql::Value>{}};
  const bool scanned = sql::each_row(connection, query, params, [&](const sql::Cursor& row) {
    if (pick.picks()) {
      // A row of an item not asked for is passed over unread, as the list's test would leave it out
      // (an item that is no integer names none of them).
      const sql::ValueRef item = row.column(3);
      if (item.type != sql::SqlType::Integer || !pick.has(item.integer)) return true;
    }
    if (!scan_integer(row, 3, element.item) || !scan_integer(row, 0, element.variation.id) ||
        !keep_column(row, 1, out.text, element.variation.name, true) || !scan_optional_integer(row, 2, order_id))
      return false;
    element.variation.order_id = order_id;
    elements.push_back(element);
    return true;
  });
  if (!scanned) return false;
  std::stable_sort(elements.begin(), elements.end(),
                   [](const Element& a, const Element& b) { return a.item < b.item; });
  out.variations.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size();) {
    const std::size_t first = out.variations.size();
    std::size_t j = i;
    for (; j < elements.size() && elements[j].item == elements[i].item; ++j)
      out.variations.push_back(elements[j].variation);
    if (!close_list(out.by_id, elements[i].item, first, out.variations.size())) return false;
    i = j;
  }
  index_by_id(out.by_id, out.index);
  return true;
}

bool append_record(std::span<const sql::ValueRef, kRecordColumns> values, RecordViews& out) {
  RecordView record;
  core::TextBuffer& text = out.text;
  const auto integer = [&](std::size_t i, int64_t& to) {
    if (values[i].type != sql::SqlType::Integer) return false;
    to = values[i].integer;
    return true;
  };
  const auto keep = [&](std::size_t i, TextSpan& to, bool nullable) {
    const sql::ValueRef& v = values[i];
    if (v.type == sql::SqlType::Null && nullable) {
      to = {};
      return true;
    }
    return v.type == sql::SqlType::Text && keep_text(text, v.bytes, to);
  };
  int64_t adult = 0;
  const bool read = integer(0, record.id) && keep(1, record.name, false) && keep(2, record.shop_subdomain, false) &&
                    keep(3, record.thumbnail_url, true) && keep(4, record.description, true) && integer(5, adult) &&
                    values[6].type == sql::SqlType::Text && keep(7, record.shop_name, false) &&
                    keep(8, record.shop_thumbnail_url, true) && integer(9, record.sub_category_id) &&
                    keep(10, record.sub_category_name, false) && keep(11, record.parent_category, false);
  if (!read) return false;
  auto parsed = parse_published_at(values[6].bytes);
  if (!parsed) return false;
  record.published_at = *parsed;
  record.adult = adult != 0;
  out.by_id.push_back(record);
  return true;
}

bool append_record(const sql::Cursor& row, int first, RecordViews& out) {
  std::array<sql::ValueRef, kRecordColumns> values;
  for (std::size_t i = 0; i < kRecordColumns; ++i) values[i] = row.column(first + static_cast<int>(i));
  return append_record(values, out);
}

void finish_records(RecordViews& out) {
  // A scan follows the ids as a rule; the lookups need them in order whatever plan it took, and
  // each once.
  const auto by_id = [](const RecordView& a, const RecordView& b) { return a.id < b.id; };
  if (!std::is_sorted(out.by_id.begin(), out.by_id.end(), by_id))
    std::stable_sort(out.by_id.begin(), out.by_id.end(), by_id);
  const auto same = [](const RecordView& a, const RecordView& b) { return a.id == b.id; };
  out.by_id.erase(std::unique(out.by_id.begin(), out.by_id.end(), same), out.by_id.end());
  index_by_id(out.by_id, out.index);
}

bool scan_records(sql::Connection& connection, RecordViews& out, const Scope& scope) {
  out.by_id.reserve(out.by_id.size() + rows_in(scope));
  const auto [query, params] = scoped(scope, kAllItemsQuery, kItemsInRangeQuery, kItemsQuery);
  const bool scanned =
      sql::each_row(connection, query, params, [&](const sql::Cursor& row) { return append_record(row, 0, out); });
  if (!scanned) return false;
  finish_records(out);
  return true;
}

const RecordView* RecordViews::find(int64_t id, Finger* finger) const { return find_by_id(by_id, index, id, finger); }

void RecordViews::build(const RecordView& record, std::span<const TagLists> tags,
                        std::span<const VariationLists> variations, ZindoItem& out) const {
  out.id = record.id;
  assign(out.name, at(record.name));
  assign(out.shop.subdomain, at(record.shop_subdomain));
  assign(out.shop.name, at(record.shop_name));
  assign(out.shop.thumbnail_url, *this, record.shop_thumbnail_url);
  assign(out.thumbnail_url, *this, record.thumbnail_url);
  // A description is never absent in the record.
  assign(out.description, at(record.description));
  out.category.parent.assign(at(record.parent_category));
  out.category.sub.id = record.sub_category_id;
  assign(out.category.sub.name, at(record.sub_category_name));
  out.adult = record.adult;
  out.published_at = record.published_at;
  std::size_t count = 0;
  for_each_tag(tags, record.id, [&](std::string_view name) {
    if (count == out.tags.size()) out.tags.emplace_back();
    assign(out.tags[count++], name);
  });
  out.tags.resize(count);
  count = 0;
  for_each_variation(variations, record.id,
                     [&](const VariationLists::Variation& variation, std::optional<std::string_view> name) {
                       if (count == out.variations.size()) out.variations.emplace_back();
                       model::zindo::ZindoVariation& to = out.variations[count++];
                       to.id = variation.id;
                       if (!name) {
                         to.name.reset();
                       } else {
                         if (!to.name) to.name.emplace();
                         assign(*to.name, *name);
                       }
                       to.order_id = variation.order_id;
                     });
  out.variations.resize(count);
}

}  // namespace database::zindo
