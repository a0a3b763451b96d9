// Lists and smart lists.
#include "app/catalogue/parts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/lists/create.h"
#include "app/commands/lists/delete.h"
#include "app/commands/lists/get.h"
#include "app/commands/lists/update.h"
#include "app/commands/smart_lists/create.h"
#include "app/commands/smart_lists/delete.h"
#include "app/commands/smart_lists/get.h"
#include "app/commands/smart_lists/update.h"

namespace app::catalogue {

namespace {

using model::smart_lists::SmartListCriteria;

}  // namespace

// Plain lists come first and smart lists after them, and the bindings keep that order. The two
// groups have bodies in separate namespaces but share one flat set of command names, so a name has
// to be unique across the whole catalogue: the lookup compares nothing but the name.
void add_lists(Commands& out) {
  // Creating a list and adding items to one take a single record under the key params, while the
  // other entries name each value on its own. The keys for a smart list's id differ by command:
  // getting or deleting one reads smartListId, but the two updates read id, so a caller cannot
  // reuse one argument object for both. In the title and description updates both texts have the
  // same optional type; exchanging them would still compile and would store each under the other's
  // meaning. A call to get_smart_list_by_id with smartListId 7 and omitCriteria true reaches the
  // body as the database, 7 and true.
  out.insert(
      out.end(),
      {
          make_command<&lists::create_list_body>("create_list", kDatabase,
                                                 Arg<model::params::CreateListParams>{"params"}),
          make_command<&lists::add_items_to_list_body>("add_items_to_list", kDatabase,
                                                       Arg<model::params::AddItemsToListParams>{"params"}),
          make_command<&lists::get_list_by_id_body>("get_list_by_id", kDatabase, Arg<int64_t>{"list_id"}),
          make_command<&lists::get_all_lists_body>("get_all_lists", kDatabase),
          make_command<&lists::get_all_list_items_body>("get_all_list_items", kDatabase, Arg<int64_t>{"list_id"}),
          make_command<&lists::remove_item_from_list_body>("remove_item_from_list", kDatabase, Arg<int64_t>{"list_id"},
                                                           Arg<std::string>{"item_id"}),
          make_command<&lists::delete_list_by_id_body>("delete_list_by_id", kDatabase, Arg<int64_t>{"list_id"}),
          make_command<&lists::update_list_title_and_description_body>(
              "update_list_title_and_description", kDatabase, Arg<int64_t>{"list_id"},
              Arg<std::optional<std::string>>{"title"}, Arg<std::optional<std::string>>{"description"}),
          make_command<&smart_lists::create_smart_list_body>("create_smart_list", kDatabase, Arg<std::string>{"title"},
                                                             Arg<std::optional<std::string>>{"description"},
                                                             Arg<SmartListCriteria>{"criteria"}),
          make_command<&smart_lists::get_smart_list_by_id_body>(
              "get_smart_list_by_id", kDatabase, Arg<int64_t>{"smart_list_id"}, Arg<bool>{"omit_criteria"}),
          make_command<&smart_lists::get_all_smart_lists_body>("get_all_smart_lists", kDatabase,
                                                               Arg<bool>{"omit_criteria"}),
          make_command<&smart_lists::delete_smart_list_by_id_body>("delete_smart_list_by_id", kDatabase,
                                                                   Arg<int64_t>{"smart_list_id"}),
          make_command<&smart_lists::update_smart_list_title_and_description_body>(
              "update_smart_list_title_and_description", kDatabase, Arg<int64_t>{"id"},
              Arg<std::optional<std::string>>{"title"}, Arg<std::optional<std::string>>{"description"}),
          make_command<&smart_lists::update_smart_list_criteria_body>(
              "update_smart_list_criteria", kDatabase, Arg<int64_t>{"id"}, Arg<SmartListCriteria>{"criteria"}),
      });
}

}  // namespace app::catalogue
