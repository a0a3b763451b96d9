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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/items.h"

namespace database::sql {
class Connection;
}

namespace database::items {

// The whole library, newest registration first. Errors: "Failed to fetch items: " + the database
// error's text, or a marketplace read's text unchanged.
core::Result<std::vector<model::items::Item>> get_items(sql::Connection& connection);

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
