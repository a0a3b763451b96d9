// The library's items and its searches.
#include "app/catalogue/parts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/items/create.h"
#include "app/commands/items/delete.h"
#include "app/commands/items/filter.h"
#include "app/commands/items/get.h"
#include "app/commands/items/update.h"

namespace app::catalogue {

namespace {

using Filter = ::database::items::definitions::SearchItemsFilter;
using model::misc::SortOrder;

}  // namespace

// The quoted name is what callers send and what the bindings are built from; the body's name plays
// no part in it. That is why delete_item_body can answer to delete_item_by_id, which the bindings
// offer as deleteItemById.
void add_library(Commands& out) {
  // With kDatabase first, a call made while no database is managed is rejected before its
  // arguments are read. Filter and SortOrder are given as whole values under the keys filter and
  // sort, whereas target_items is read from targetItems. In update_user_item_name both arguments
  // are strings, so their order has to match the body's by meaning, not just by type.
  out.insert(out.end(),
             {
                 make_command<&items::get_item_by_id_body>("get_item_by_id", kDatabase, Arg<std::string>{"item_id"}),
                 make_command<&items::get_all_items_body>("get_all_items", kDatabase),
                 make_command<&items::search_items_body>("search_items", kDatabase, Arg<Filter>{"filter"},
                                                         Arg<SortOrder>{"sort"}),
                 make_command<&items::get_filtered_and_sorted_item_ids_body>(
                     "get_filtered_and_sorted_item_ids", kDatabase, Arg<Filter>{"filter"}, Arg<SortOrder>{"sort"},
                     Arg<std::optional<Names>>{"target_items"}),
                 make_command<&items::delete_item_body>("delete_item_by_id", kDatabase, kPreference, Handle{},
                                                        Arg<std::string>{"item_id"}),
                 make_command<&items::register_user_item_body>("register_user_item", kDatabase, kPreference, Handle{},
                                                               Arg<model::params::CreateUserItemParams>{"req"}),
                 make_command<&items::update_user_item_name_body>(
                     "update_user_item_name", kDatabase, Arg<std::string>{"user_item_id"}, Arg<std::string>{"name"}),
             });
}

}  // namespace app::catalogue
