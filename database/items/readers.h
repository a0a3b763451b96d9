#pragma once
// The read side of the library: rows of `registered_items` and the tables beside it turned into
// `Item` records, with each marketplace entry's whole `ZindoItem` attached.
//
// The marketplace records are read in one batch (one query each for items, tags and variations,
// grouped in memory) instead of one read per entry: the output and the error texts are those of
// reading them one entry at a time, in row order.
//
// Store functions: synchronous, they take a connection and never lock; the caller holds the
// `database` lock for the whole call.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "database/zindo/store.h"
#include "model/items.h"

namespace database::sql {
class Connection;
}
namespace model::json {
class JsonWriter;
}

namespace database::items {

// The whole library, newest registration first. Errors: "Failed to fetch items: " + the database
// error's text, or a marketplace read's text unchanged.
core::Result<std::vector<model::items::Item>> get_items(sql::Connection& connection);

// One row of the all-items statement.
struct AllItemsRow {
  std::string id;
  std::optional<int64_t> zindo_item_id;
  std::optional<std::string> display_name;
  std::optional<std::string> item_thumbnail_url;
  std::optional<std::string> item_thumbnail_filename;
  std::optional<std::string> shop_name;
};

// What `get_items` reads, before it builds the entries: the rows in the all-items order and the
// marketplace records they name.
struct LibraryRead {
  std::vector<AllItemsRow> rows;
  std::unordered_map<int64_t, model::zindo::ZindoItem> records;

  // Builds the entries in row order, handing each to `sink`; the rows and records are used up.
  void build(const std::function<void(model::items::Item&&)>& sink);
};

// The reading half of `get_items`, with its failures; no entry is built yet.
core::Result<LibraryRead> read_library(sql::Connection& connection);

// The JSON array of the entries `library` builds, in order, written as each is built (none is
// kept): the same text as writing `get_items`' list.
void write_items_json(LibraryRead library, model::json::JsonWriter& out);

// The whole library read for writing its list straight as JSON: the rows, and the marketplace
// records already written as JSON, read by scanning their tables whole (several at once, each on a
// connection of its own, when the database is a plain file and no transaction is open).
struct LibraryJsonRead {
  // The all-items rows, their texts one after another in `text`.
  struct Row {
    uint32_t at = 0;
    // id, display name, thumbnail URL, thumbnail file, shop name; -1 for NULL.
    std::array<int32_t, 5> sizes{};
    std::optional<int64_t> zindo_item_id;
  };
  std::string text;
  std::vector<Row> rows;
  std::string_view id(const Row& row) const { return std::string_view(text).substr(row.at, row.sizes[0]); }
  // Each in parts over ascending ranges of ids when read at once (tags and records by marketplace
  // id, variations by their own), else in one part.
  std::vector<zindo::JsonLists> tags;
  std::vector<zindo::JsonLists> variations;
  std::vector<zindo::RecordsJson> records;

  // The record of `id` and the part holding its text; none when it is not stored.
  std::pair<const zindo::RecordsJson*, const zindo::RecordJson*> find(int64_t id) const;
};
// [low, high] cut into at most `count` ranges of about the same width, ascending, none empty, so
// that the parts of a table can be read at once.
std::vector<zindo::IdRange> cut_ids(int64_t low, int64_t high, std::size_t count);

// None when anything fails to read; the caller then reads through `read_library`, which names the
// failure.
std::optional<LibraryJsonRead> read_library_json(sql::Connection& connection);
// The same, with `beside` run while the library is read, on a connection of its own when the scans
// have theirs, else on `connection`; it runs whatever the read meets.
std::optional<LibraryJsonRead> read_library_json(sql::Connection& connection,
                                                 const std::function<void(sql::Connection&)>& beside);
// Appends the same text as writing `get_items`' list, with no entry built; false (and `out` as it
// was) should an entry not write. With `order`, the list of the entries of those rows (indexes
// into `rows`, any of them any number of times) in that order.
bool write_library_json(LibraryJsonRead read, std::string& out, const std::vector<std::size_t>* order = nullptr);
// Both in turn.
bool write_library_json(sql::Connection& connection, std::string& out);

// The entries with the given ids built as `get_items` builds them, in the order of `item_ids`.
// None when any read fails (the failure is `get_items`' to name) or when an id names no entry or
// comes twice: it answers only what `get_items` followed by a pick in that order would.
std::optional<std::vector<model::items::Item>> read_items_in_order(sql::Connection& connection,
                                                                   const std::vector<std::string>& item_ids);

// One entry by id; none when no entry has that id or when it is a marketplace entry whose
// marketplace record cannot be read (a missing row). Errors: "Failed to fetch item: " + the
// database error's text, or the marketplace read's text unchanged.
core::Result<std::optional<model::items::Item>> get_item(sql::Connection& connection, std::string_view item_id);

// The entries with the given ids (the items-by-ids reader of list contents): one query
// ("WHERE A.id IN (...)", one bound value per id), each row built as `get_item` builds it (display
// name: the name override, else the user entry's name; a marketplace row whose record is missing is
// left out), answered in the order of `item_ids`. Ids that name no entry are left out. Errors:
// "Failed to fetch items: " + the database error's text, or a marketplace read's text unchanged.
core::Result<std::vector<model::items::Item>> get_items_by_ids(sql::Connection& connection,
                                                               const std::vector<std::string>& item_ids);

}  // namespace database::items
