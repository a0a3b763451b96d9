/*
 * Pairs plain records, compared member by member, with describe_type overloads that tie the
 * members to their JSON keys. The overloads are told apart by the tag's type alone and sit in the
 * records' namespace, where argument-dependent lookup finds them. A field given two texts has its
 * camel case name first and the C++ member name second.
 */
#pragma once
// Records read from the arguments of the item and list commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/describe.h"
#include "model/smart_lists.h"

namespace model::params {

// `req` of register_user_item: an item the user adds by hand.
struct CreateUserItemParams {
  // The plain strings start out empty and cannot tell a missing value from an empty one; the
  // optional fields can.
  std::string title;
  std::string shop_name;
  std::optional<std::string> thumbnail_filename;  // a file an earlier thumbnail import placed
  std::optional<std::string> parent_category;
  std::optional<std::string> sub_category;
  // Has no absent state, unlike the field of the same name in SearchItemsFilter: a default-built
  // record holds All.
  smart_lists::AgeRestriction age_restriction = smart_lists::AgeRestriction::All;
  std::optional<std::string> description;
  bool operator==(const CreateUserItemParams&) const = default;
};

// `params` of create_list.
struct CreateListParams {
  std::string title;
  // An absent description and an empty one are different values, also under ==.
  std::optional<std::string> description;
  bool operator==(const CreateListParams&) const = default;
};

// `params` of add_items_to_list.
struct AddItemsToListParams {
  int64_t list_id = 0;
  // Order and repeated ids are kept, so == treats {a, b} and {b, a} as different.
  std::vector<std::string> item_ids;  // may be empty
  bool operator==(const AddItemsToListParams&) const = default;
};

// A member added to the struct joins == by itself but must be added to this list by hand.
constexpr auto describe_type(describe::tag<CreateUserItemParams>) {
  using describe::field;
  using P = CreateUserItemParams;
  return describe::record<P>("CreateUserItemParams", "::quorvel_client_lib::commands::items::create:10:30",
                             field(&P::title, "title"), field(&P::shop_name, "shopName", "shop_name"),
                             field(&P::thumbnail_filename, "thumbnailFilename", "thumbnail_filename"),
                             field(&P::parent_category, "parentCategory", "parent_category"),
                             field(&P::sub_category, "subCategory", "sub_category"),
                             field(&P::age_restriction, "ageRestriction", "age_restriction"),
                             field(&P::description, "description"));
}

constexpr auto describe_type(describe::tag<CreateListParams>) {
  using describe::field;
  return describe::record<CreateListParams>("CreateListParams", "::quorvel_client_lib::commands::lists::create:8:23",
                                            field(&CreateListParams::title, "title"),
                                            field(&CreateListParams::description, "description"));
}

constexpr auto describe_type(describe::tag<AddItemsToListParams>) {
  using describe::field;
  return describe::record<AddItemsToListParams>("AddItemsToListParams",
                                                "::quorvel_client_lib::commands::lists::create:15:23",
                                                field(&AddItemsToListParams::list_id, "listId", "list_id"),
                                                field(&AddItemsToListParams::item_ids, "itemIds", "item_ids"));
}

}  // namespace model::params
