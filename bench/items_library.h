#pragma once
// The generated library the item benchmarks share, in process and over serve mode.
#include "database/sql/connection.h"

namespace bench {

// A three-term AND/OR/NOT search text that matches about half of the generated library.
inline constexpr const char* kItemsSearchText = "avatar OR outfit -red";
// A tag that one item in twenty of the generated library carries.
inline constexpr const char* kItemsSearchTag = "tag42";

// Searches by how much of the generated library they select: a tag and a text for each share.
// Entries made by hand carry no tags, so "all" of a tag is every marketplace entry (nine in ten).
struct SelectiveSearch {
  int percent;
  const char* tag;
  const char* text;
};
inline constexpr SelectiveSearch kSelectiveSearches[] = {
    {1, "pick1", "00_for"},  // "_" stands for one character: the descriptions of every hundredth item
    {25, "pick25", "avatar"},
    {100, "pickall", "shop"},  // every shop name, the user's "My shop" included
};
// The search of `percent` (1, 25 or 100); the run ends on any other.
const SelectiveSearch& selective_search(int percent);

// Fills a migrated data.db with a library of `count` entries: nine in ten from the marketplace
// (5 tags and 2 variations each; every tenth with a name and adult override, every thirtieth with
// an own tag; "pick1" on one entry in a hundred, "pick25" on one in four, "pickall" on each), one
// in ten made by hand (every other one with a thumbnail).
void generate_items_library(database::sql::Connection& c, int count);

}  // namespace bench
