#pragma once
// The filter record of the item search under the store's module name. The record itself, with its
// JSON reader, debug form and type description (declared as "::database::items::definitions"),
// lives in the domain model so that the command layer reads it without depending on the store.
#include "model/search_filter.h"

namespace database::items::definitions {

using SearchItemsFilter = model::search_filter::SearchItemsFilter;

}  // namespace database::items::definitions
