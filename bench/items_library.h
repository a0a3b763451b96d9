#pragma once
// The generated library the item benchmarks share, in process and over serve mode.
#include "database/sql/connection.h"

namespace bench {

// A three-term AND/OR/NOT search text that matches about half of the generated library.
inline constexpr const char* kItemsSearchText = "avatar OR outfit -red";
// A tag that one item in twenty of the generated library carries.
inline constexpr const char* kItemsSearchTag = "tag42";

// Fills a migrated data.db with a library of `count` entries: nine in ten from the marketplace
// (5 tags and 2 variations each; every tenth with a name and adult override, every thirtieth with
// an own tag), one in ten made by hand (every other one with a thumbnail).
void generate_items_library(database::sql::Connection& c, int count);

}  // namespace bench
