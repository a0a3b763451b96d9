#include "database/items/search.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/items/readers.h"
#include "database/rfc3339.h"
#include "database/sql/connection.h"

namespace database::items {

using model::items::Item;

namespace {

// Every column the all-items statement and the marketplace batch read decode, in each table
// whatever refers to it, for a value of another type than the decoder takes (text for texts,
// integer for numbers and flags; NULL where the column may be absent). typeof() reads no content.
constexpr std::string_view kTypeCheck =
    "SELECT EXISTS (SELECT 1 FROM registered_items WHERE typeof(id) <> 'text'"
    " OR typeof(zindo_item_id) NOT IN ('integer', 'null'))"
    " OR EXISTS (SELECT 1 FROM user_item_info WHERE typeof(name) NOT IN ('text', 'null')"
    " OR typeof(shop_name) NOT IN ('text', 'null') OR typeof(thumbnail_filename) NOT IN ('text', 'null'))"
    " OR EXISTS (SELECT 1 FROM overwritten_zindo_items WHERE typeof(name) NOT IN ('text', 'null')"
    " OR typeof(description) NOT IN ('text', 'null') OR typeof(adult) NOT IN ('integer', 'null'))"
    " OR EXISTS (SELECT 1 FROM zindo_items WHERE typeof(name) <> 'text' OR typeof(shop_subdomain) <> 'text'"
    " OR typeof(thumbnail_url) NOT IN ('text', 'null') OR typeof(description) NOT IN ('text', 'null')"
    " OR typeof(adult) <> 'integer' OR typeof(published_at) <> 'text')"
    " OR EXISTS (SELECT 1 FROM shops WHERE typeof(subdomain) <> 'text' OR typeof(name) <> 'text'"
    " OR typeof(thumbnail_url) NOT IN ('text', 'null'))"
    " OR EXISTS (SELECT 1 FROM sub_categories WHERE typeof(id) <> 'integer' OR typeof(name) <> 'text')"
    " OR EXISTS (SELECT 1 FROM parent_categories WHERE typeof(name) <> 'text')"
    " OR EXISTS (SELECT 1 FROM zindo_tags WHERE typeof(name) <> 'text')"
    " OR EXISTS (SELECT 1 FROM zindo_item_variations WHERE typeof(id) <> 'integer'"
    " OR typeof(variation_name) NOT IN ('text', 'null') OR typeof(order_id) NOT IN ('integer', 'null'))";

constexpr std::string_view kPublishedAt = "SELECT published_at FROM zindo_items";

constexpr std::string_view kItemCount = "SELECT COUNT(*) FROM registered_items";

// For each id in the filter's order, the first entry of the reader's list with that id. The
// entries are moved out of `items`; an id met again takes a copy of the entry it took first.
std::vector<Item> in_filter_order(std::vector<Item>& items, const std::vector<std::string>& ids) {
  std::vector<std::size_t> picks;
  picks.reserve(ids.size());
  {
    std::unordered_map<std::string_view, std::size_t> by_id;  // views the entries' ids
    by_id.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) by_id.emplace(items[i].id, i);
    for (const auto& id : ids)
      if (const auto found = by_id.find(id); found != by_id.end()) picks.push_back(found->second);
  }
  constexpr auto kNotTaken = static_cast<std::size_t>(-1);
  std::vector<std::size_t> taken_at(items.size(), kNotTaken);
  std::vector<Item> out;
  out.reserve(picks.size());
  for (const std::size_t pick : picks) {
    if (taken_at[pick] != kNotTaken) {
      out.push_back(out[taken_at[pick]]);
      continue;
    }
    taken_at[pick] = out.size();
    out.push_back(std::move(items[pick]));
  }
  return out;
}

// The number of entries in the library; none when it cannot be read.
std::optional<std::size_t> library_size(sql::Connection& connection) {
  auto count = connection.fetch_one(kItemCount);
  if (!count) return std::nullopt;
  auto n = count->get<int64_t>(0);
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::size_t>(*n);
}

}  // namespace

bool library_reads_cleanly(sql::Connection& connection) {
  auto types = connection.fetch_one(kTypeCheck);
  if (!types) return false;
  auto found = types->get<int64_t>(0);
  if (!found || *found != 0) return false;
  auto cursor = connection.query(kPublishedAt);
  if (!cursor) return false;
  for (;;) {
    auto more = cursor->next();
    if (!more) return false;
    if (!*more) return true;
    const sql::ValueRef value = cursor->column(0);
    if (value.type != sql::SqlType::Text || !parse_rfc3339(value.bytes)) return false;
  }
}

namespace {

// The entries of `ids` written from the whole-library read in the filter's order; false should an
// entry not write. An id met again is its entry again.
bool write_in_filter_order(LibraryJsonRead read, const std::vector<std::string>& ids, std::string& json) {
  // The rows by id in an open-addressing table of row numbers (the first row of an id wins, as
  // the reader's list would give it): a library-sized map costs a fraction of a node per entry.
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
  std::vector<std::size_t> order;
  order.reserve(ids.size());
  for (const auto& id : ids)
    if (const std::size_t at = find_slot(id); slots[at] != kEmpty) order.push_back(slots[at]);
  slots = {};
  return write_library_json(std::move(read), json, &order);
}

}  // namespace

SearchOutcome search_items(sql::Connection& connection, const definitions::SearchItemsFilter& filter,
                           model::misc::SortOrder sort) {
  SearchOutcome out{std::vector<Item>{}, std::vector<std::string>{}};
  // The filter's statement runs beside the whole library's read, and the entries it selects are
  // written from that read in its order: the read costs no more than checking that the library
  // reads cleanly and then looking the entries up, and the two run at once. A text that does not
  // parse reads nothing here.
  if (build_filter_query(std::nullopt, filter, sort)) {
    std::optional<std::expected<std::vector<std::string>, FilterItemError>> ids;
    auto read =
        read_library_json(connection, [&](sql::Connection& c) { ids = filter_item_ids_at_once(c, filter, sort); });
    out.ids = ids ? std::move(*ids) : filter_item_ids(std::nullopt, connection, filter, sort);
    std::string json;
    if (read && out.ids && write_in_filter_order(std::move(*read), *out.ids, json)) {
      out.json = std::move(json);
      return out;
    }
  } else {
    out.ids = filter_item_ids(std::nullopt, connection, filter, sort);
  }
  // The read failed (or the filter did): what follows decides as it always has.
  const auto size = out.ids ? library_size(connection) : std::nullopt;
  // Every entry selected: the whole library is read at once, which is what it would read anyway.
  if (size && *size == out.ids->size()) {
    auto all = get_items(connection);
    if (!all)
      out.items = core::fail(std::move(all.error()));
    else
      out.items = in_filter_order(*all, *out.ids);
    return out;
  }
  if (library_reads_cleanly(connection)) {
    if (!out.ids) return out;
    if (auto items = read_items_in_order(connection, *out.ids)) {
      out.items = std::move(*items);
      return out;
    }
  }
  // Something may fail to read: the whole library is read, and decides, as it always has.
  auto all = get_items(connection);
  if (!all)
    out.items = core::fail(std::move(all.error()));
  else if (out.ids)
    out.items = in_filter_order(*all, *out.ids);
  return out;
}

}  // namespace database::items
