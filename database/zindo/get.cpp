#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "database/rfc3339.h"
#include "database/sql/decode.h"
#include "database/zindo/store.h"
#include "model/json/writer.h"

namespace database::zindo {
namespace {

using model::zindo::ZindoItem;
using model::zindo::ZindoVariation;

// The user's overrides win where they are set (a NULL override column leaves the stored value).
#define ZINDO_ITEM_SELECT                                                \
  "SELECT\n"                                                             \
  "zi.id,\n"                                                             \
  "COALESCE(ozi.name, zi.name) as name,\n"                               \
  "zi.shop_subdomain,\n"                                                 \
  "zi.thumbnail_url as item_thumbnail_url,\n"                            \
  "COALESCE(ozi.description, zi.description) as description,\n"          \
  "COALESCE(ozi.adult, zi.adult) as adult,\n"                            \
  "zi.published_at,\n"                                                   \
  "s.name as shop_name,\n"                                               \
  "s.thumbnail_url as shop_thumbnail_url,\n"                             \
  "sc.id as sub_category_id,\n"                                          \
  "sc.name as sub_category_name,\n"                                      \
  "pc.name as parent_category_name\n"                                    \
  "FROM zindo_items zi\n"                                                \
  "LEFT JOIN overwritten_zindo_items ozi ON zi.id = ozi.zindo_item_id\n" \
  "JOIN shops s ON zi.shop_subdomain = s.subdomain\n"                    \
  "JOIN sub_categories sc ON zi.sub_category = sc.id\n"                  \
  "JOIN parent_categories pc ON sc.parent_category_id = pc.id\n"

constexpr std::string_view kItemQuery = ZINDO_ITEM_SELECT "WHERE zi.id = $1";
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
constexpr std::string_view kItemsQuery = ZINDO_ITEM_SELECT "WHERE zi.id IN (SELECT value FROM json_each($1))";
// Every stored record, for reading all that the library names (see scan_zindo_items).
constexpr std::string_view kAllItemsQuery = ZINDO_ITEM_SELECT;
constexpr std::string_view kItemsInRangeQuery = ZINDO_ITEM_SELECT "WHERE zi.id BETWEEN $1 AND $2";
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

// Steps `sql` to its end, handing each row to `read` (false stops with a failure); false when a
// statement or a row fails.
template <class Read>
bool stream_rows(sql::Connection& connection, std::string_view sql, std::span<const sql::Value> params, Read read) {
  auto cursor = connection.query(sql, params);
  if (!cursor) return false;
  for (;;) {
    auto more = cursor->next();
    if (!more) return false;
    if (!*more) return true;
    if (!read(*cursor)) return false;
  }
}

// The same records read as the rows come, without collecting them, the tags in item order through
// the relation's (item, tag) index instead of one sort of every tag row. None on any failure.
std::optional<std::unordered_map<int64_t, ZindoItem>> stream_zindo_items(sql::Connection& connection,
                                                                         std::span<const int64_t> item_ids) {
  std::unordered_map<int64_t, ZindoItem> items;
  items.reserve(item_ids.size());
  const auto ids = sql::values(json_id_array(item_ids));
  const bool read = stream_rows(connection, kItemsQuery, ids, [&](const sql::Cursor& row) {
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
  const bool tags = stream_rows(connection, kTagsByItemQuery, ids, [&](const sql::Cursor& row) {
    auto id = row.get<int64_t>(0);
    auto tag = row.get<std::string>(1);
    if (!id || !tag) return false;
    if (ZindoItem* item = owner_of(*id)) item->tags.push_back(std::move(*tag));
    return true;
  });
  if (!tags) return std::nullopt;

  owner = nullptr;
  const bool variations = stream_rows(connection, kVariationsQuery, ids, [&](const sql::Cursor& row) {
    auto variation = variation_from_row(row);
    auto id = row.get<int64_t>(3);
    if (!variation || !id) return false;
    if (ZindoItem* item = owner_of(*id)) item->variations.push_back(std::move(*variation));
    return true;
  });
  if (!variations) return std::nullopt;
  return items;
}

// The whole-table forms of the batch statements (kAllItemsQuery above), for reading every record
// the library names: a scan in table or index order costs a fraction of looking up each of the
// ids through json_each.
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

// Column reads for the scans: the value must have the type the record's field takes (anything
// else ends the scan, and the caller reads the way that names the failure). Texts are assigned
// into the strings already there, so that a record reused row after row allocates nothing.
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
bool scan_optional_text(const sql::Cursor& row, int column, std::optional<std::string>& out) {
  const sql::ValueRef v = row.column(column);
  if (v.type == sql::SqlType::Null) {
    out.reset();
    return true;
  }
  if (v.type != sql::SqlType::Text) return false;
  if (out)
    out->assign(v.bytes);
  else
    out.emplace(v.bytes);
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

// Ends the list `id` began at `at` in `out.text`; false when the lists outgrow their 32-bit offsets.
bool close_list(JsonLists& out, int64_t id, std::size_t at) {
  if (out.text.size() > UINT32_MAX) return false;
  out.by_id.push_back({id, static_cast<uint32_t>(at), static_cast<uint32_t>(out.text.size() - at)});
  return true;
}

}  // namespace

std::string_view JsonLists::find(int64_t id) const {
  const auto found =
      std::lower_bound(by_id.begin(), by_id.end(), id, [](const List& list, int64_t key) { return list.id < key; });
  if (found == by_id.end() || found->id != id) return {};
  return std::string_view(text).substr(found->at, found->size);
}

bool scan_tag_lists_json(sql::Connection& connection, JsonLists& out, std::optional<IdRange> items) {
  // A relation counts only when its tag is stored, as the batch read's join has it; the names are
  // few, and looking them up here costs less than the join does per relation.
  std::unordered_set<std::string> names;
  std::string text;
  const bool named = stream_rows(connection, kAllTagNamesQuery, {}, [&](const sql::Cursor& row) {
    if (!scan_text(row, 0, text)) return false;
    names.insert(text);
    return true;
  });
  if (!named) return false;
  std::vector<sql::Value> bounds;
  if (items) bounds = sql::values(items->first, items->last);
  // Rows come grouped by item in ascending id: each list is written whole before the next begins.
  std::optional<int64_t> list_id;
  std::size_t list_at = 0;
  int64_t id = 0;
  const bool scanned = stream_rows(connection, items ? kTagRelationsInRangeQuery : kAllTagRelationsQuery, bounds,
                                   [&](const sql::Cursor& row) {
                                     if (!scan_integer(row, 0, id) || !scan_text(row, 1, text)) return false;
                                     if (!names.contains(text)) return true;
                                     if (list_id != id) {
                                       if (list_id && (id < *list_id || !close_list(out, *list_id, list_at)))
                                         return false;
                                       list_id = id;
                                       list_at = out.text.size();
                                     } else {
                                       out.text.push_back(',');
                                     }
                                     model::json::append_string(out.text, text);
                                     return true;
                                   });
  return scanned && (!list_id || close_list(out, *list_id, list_at));
}

bool scan_variation_lists_json(sql::Connection& connection, JsonLists& out, std::optional<IdRange> variations) {
  // Rows come in variation order, the items' lists interleaved: each element is written into a
  // scratch text, then the elements are gathered by item, keeping their order.
  struct Element {
    int64_t item = 0;
    std::size_t at = 0;
    std::size_t size = 0;
  };
  std::vector<Element> elements;
  std::string scratch;
  ZindoVariation variation;
  int64_t id = 0;
  std::vector<sql::Value> bounds;
  if (variations) bounds = sql::values(variations->first, variations->last);
  model::json::JsonWriter w(scratch);
  const bool scanned = stream_rows(
      connection, variations ? kVariationsInRangeQuery : kAllVariationsQuery, bounds, [&](const sql::Cursor& row) {
        if (!scan_integer(row, 3, id) || !scan_integer(row, 0, variation.id) ||
            !scan_optional_text(row, 1, variation.name) || !scan_optional_integer(row, 2, variation.order_id))
          return false;
        const std::size_t at = scratch.size();
        model::describe::JsonWrite<ZindoVariation>::write(w, variation);
        elements.push_back({id, at, scratch.size() - at});
        return !w.failed();
      });
  if (!scanned) return false;
  std::stable_sort(elements.begin(), elements.end(),
                   [](const Element& a, const Element& b) { return a.item < b.item; });
  out.text.reserve(scratch.size() + elements.size());
  const std::string_view written(scratch);
  for (std::size_t i = 0; i < elements.size();) {
    const std::size_t at = out.text.size();
    std::size_t j = i;
    for (; j < elements.size() && elements[j].item == elements[i].item; ++j) {
      if (j != i) out.text.push_back(',');
      out.text.append(written.substr(elements[j].at, elements[j].size));
    }
    if (!close_list(out, elements[i].item, at)) return false;
    i = j;
  }
  return true;
}

bool scan_records_json(sql::Connection& connection, RecordsJson& out, std::optional<IdRange> range) {
  // Each record is written with no tags and no variations; the places of the two empty lists are
  // kept, and the lists go in there when the record is put together.
  constexpr std::string_view kTags = ",\"tags\":[]";
  constexpr std::string_view kVariations = ",\"variations\":[]}";
  model::json::JsonWriter w(out.text);
  // One record, refilled row after row.
  ZindoItem item;
  std::optional<std::string> description;
  std::string published_at;
  int64_t adult = 0;
  std::vector<sql::Value> bounds;
  if (range) bounds = sql::values(range->first, range->last);
  const std::string_view query = range ? kItemsInRangeQuery : kAllItemsQuery;
  const bool scanned = stream_rows(connection, query, bounds, [&](const sql::Cursor& row) {
    const bool read =
        scan_integer(row, 0, item.id) && scan_text(row, 1, item.name) && scan_text(row, 2, item.shop.subdomain) &&
        scan_optional_text(row, 3, item.thumbnail_url) && scan_optional_text(row, 4, description) &&
        scan_integer(row, 5, adult) && scan_text(row, 6, published_at) && scan_text(row, 7, item.shop.name) &&
        scan_optional_text(row, 8, item.shop.thumbnail_url) && scan_integer(row, 9, item.category.sub.id) &&
        scan_text(row, 10, item.category.sub.name) && scan_text(row, 11, item.category.parent);
    if (!read) return false;
    auto parsed = parse_published_at(published_at);
    if (!parsed) return false;
    item.published_at = *parsed;
    // A description is never absent in the record.
    if (description)
      item.description.swap(*description);
    else
      item.description.clear();
    item.adult = adult != 0;
    const std::size_t begin = out.text.size();
    model::describe::JsonWrite<ZindoItem>::write(w, item);
    const std::size_t end = out.text.size();
    const std::string_view written = std::string_view(out.text).substr(begin);
    // Texts are escaped, so the first such key outside them is the record's own.
    const std::size_t tags = written.find(kTags);
    if (w.failed() || tags == std::string_view::npos || !written.ends_with(kVariations)) return false;
    if (end > UINT32_MAX || out.names.size() + item.name.size() + item.shop.name.size() > UINT32_MAX) return false;
    RecordJson record;
    record.begin = static_cast<uint32_t>(begin);
    record.tags_at = static_cast<uint32_t>(begin + tags + kTags.size() - 1);
    record.variations_at = static_cast<uint32_t>(end - 2);
    record.end = static_cast<uint32_t>(end);
    record.name_at = static_cast<uint32_t>(out.names.size());
    record.name_size = static_cast<uint32_t>(item.name.size());
    out.names.append(item.name);
    record.shop_name_at = static_cast<uint32_t>(out.names.size());
    record.shop_name_size = static_cast<uint32_t>(item.shop.name.size());
    out.names.append(item.shop.name);
    out.by_id.emplace_back(item.id, record);
    return true;
  });
  if (!scanned) return false;
  // The scan follows the ids as a rule; the lookups need them in order whatever plan it took.
  const auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(out.by_id.begin(), out.by_id.end(), by_id)) std::sort(out.by_id.begin(), out.by_id.end(), by_id);
  return true;
}

const RecordJson* RecordsJson::find(int64_t id) const {
  const auto found =
      std::lower_bound(by_id.begin(), by_id.end(), id,
                       [](const std::pair<int64_t, RecordJson>& entry, int64_t key) { return entry.first < key; });
  return found != by_id.end() && found->first == id ? &found->second : nullptr;
}

void RecordsJson::append(std::string& out, const RecordJson& record, int64_t id, std::span<const JsonLists> tags,
                         std::span<const JsonLists> variations) const {
  const auto lists = [&out, id](std::span<const JsonLists> parts) {
    bool first = true;
    for (const JsonLists& part : parts) {
      const std::string_view list = part.find(id);
      if (list.empty()) continue;
      if (!first) out.push_back(',');
      first = false;
      out.append(list);
    }
  };
  const std::string_view whole(text);
  out.append(whole.substr(record.begin, record.tags_at - record.begin));
  lists(tags);
  out.append(whole.substr(record.tags_at, record.variations_at - record.tags_at));
  lists(variations);
  out.append(whole.substr(record.variations_at, record.end - record.variations_at));
}

}  // namespace database::zindo
