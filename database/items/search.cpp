#include "database/items/search.h"

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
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

// For each id in the filter's order, the first entry of the reader's list with that id; an id met
// again takes a copy of the entry it took first.
std::vector<Item> in_filter_order(std::vector<Item>& items, const std::vector<std::string>& ids) {
  std::unordered_map<std::string_view, std::size_t> by_id;  // views the entries' ids
  by_id.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) by_id.emplace(items[i].id, i);
  std::vector<Item> out;
  out.reserve(ids.size());
  for (const auto& id : ids)
    if (const auto found = by_id.find(id); found != by_id.end()) out.push_back(items[found->second]);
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
  return sql::each_row(connection, kPublishedAt, [](const sql::Cursor& row) {
    const sql::ValueRef value = row.column(0);
    return value.type == sql::SqlType::Text && parse_rfc3339(value.bytes).has_value();
  });
}

namespace {

// The last state the library's check found clean: while the library stays in it, the check (a pass
// over every table) would answer the same, and a search that selects little costs only its share.
std::mutex clean_mutex;
std::optional<sql::DatabaseState> clean_state;

bool known_clean(const std::optional<sql::DatabaseState>& state) {
  if (!state) return false;
  const std::lock_guard lock(clean_mutex);
  return clean_state == state;
}

// The check's answer for the library as it stood in `state` (noted before the check ran).
bool remember(const std::optional<sql::DatabaseState>& state, bool clean) {
  if (state) {
    const std::lock_guard lock(clean_mutex);
    if (clean)
      clean_state = state;
    else if (clean_state == state)
      clean_state.reset();
  }
  return clean;
}

// The search answered from the whole library's collected read, which decides as it always has.
void from_whole_library(sql::Connection& connection, SearchOutcome& out) {
  auto all = get_items(connection);
  if (!all)
    out.items = core::fail(std::move(all.error()));
  else if (out.ids)
    out.items = EntriesRead(in_filter_order(*all, *out.ids));
}

}  // namespace

SearchOutcome search_items(sql::Connection& connection, const definitions::SearchItemsFilter& filter,
                           model::misc::SortOrder sort) {
  // The library's check runs beside the filter when a connection of its own can read beside this
  // one: a search that selects little needs it, and it then adds no time to the filter's.
  // A library found clean and not changed since needs no check.
  const std::optional<sql::DatabaseState> state = sql::database_state(connection);
  const bool clean_before = known_clean(state);
  const auto check_library = [&state](sql::Connection& c) { return remember(state, library_reads_cleanly(c)); };
  std::optional<sql::Beside> beside;
  std::future<bool> checked;  // waited for before `beside` ends, whether or not it is asked for
  if (const auto options = sql::options_beside(connection); options && !clean_before) {
    beside.emplace(connection, *options, 1);
    checked = beside->start(0, check_library);
  }
  // A connection beside that would not open answers false: the whole library then decides.
  const auto reads_cleanly = [&] {
    if (clean_before) return true;
    return checked.valid() ? checked.get() : check_library(connection);
  };
  // The filter's parts read the selected entries' rows and records as they go, so the read below
  // need not.
  std::optional<EntryRows> rows;
  SearchOutcome out{EntriesRead(), filter_item_ids_at_once(connection, filter, sort, &rows)};
  if (!out.ids) {
    // No entry to read: the library's reader decides only whether the search fails.
    if (!reads_cleanly()) from_whole_library(connection, out);
    return out;
  }
  // Most of the library selected: its tables are scanned whole, which costs less than looking the
  // entries up, and which meets whatever the whole-library reader would fail on (but in the rows and
  // records, when the filter read them).
  const auto size = library_size(connection);
  const bool whole = size && out.ids->size() * 2 >= *size;
  // Only the selected entries read, or their rows and records taken from the filter: the library is
  // checked beside the read, unless it was beside the filter.
  const bool partly = !whole || rows;
  bool clean = true;
  std::function<void(sql::Connection&)> check;
  if (partly && !checked.valid() && !clean_before)
    check = [&clean, &check_library](sql::Connection& c) { clean = check_library(c); };
  auto read = read_entries(connection, *out.ids, whole, check, rows ? &*rows : nullptr);
  if (partly && checked.valid()) clean = checked.get();
  if (read && clean) {
    out.items = std::move(*read);
    return out;
  }
  // Something may fail to read: the whole library is read, and decides, as it always has.
  from_whole_library(connection, out);
  return out;
}

}  // namespace database::items
