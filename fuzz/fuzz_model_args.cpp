// The command-argument readers over arbitrary JSON: every reader runs on the whole value, as the
// payload of a call and on each member; a record that reads must write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "model/command_args.h"
#include "model/misc.h"
#include "model/params.h"
#include "model/preference.h"
#include "model/search_filter.h"
#include "model/smart_lists.h"

namespace {

template <class T, class Reader>
void check(Reader reader, const nlohmann::json& value) {
  auto r = reader(value);
  if (!r) {
    if (r.error().empty()) std::abort();
    return;
  }
  auto text = model::describe::to_json(*r);
  if (!text) return;  // only a path that is not UTF-8 fails, and JSON input cannot carry one
  const auto reparsed = nlohmann::json::parse(*text, nullptr, false);
  if (reparsed.is_discarded()) std::abort();
  auto again = reader(reparsed);
  if (!again || !(*again == *r)) std::abort();
  (void)model::describe::debug_text(*r);
}

void read_all(const nlohmann::json& v) {
  using namespace model;
  check<params::CreateUserItemParams>(params::CreateUserItemParams::deserialize, v);
  check<params::CreateListParams>(params::CreateListParams::deserialize, v);
  check<params::AddItemsToListParams>(params::AddItemsToListParams::deserialize, v);
  check<search_filter::SearchItemsFilter>(search_filter::SearchItemsFilter::deserialize, v);
  check<misc::SortOrder>(misc::deserialize_sort_order, v);
  check<smart_lists::SmartListCriteria>(smart_lists::deserialize_smart_list_criteria, v);
  check<smart_lists::AgeRestriction>(smart_lists::deserialize_age_restriction, v);
  check<preference::Preference>(preference::deserialize_preference, v);
}

void read_call(const nlohmann::json& payload) {
  using model::command_args::CallArgs;
  const auto call = CallArgs::json("fuzz_command", payload);
  (void)model::params::create_user_item_params_from_command_arg(call);
  (void)model::params::create_list_params_from_command_arg(call);
  (void)model::params::add_items_to_list_params_from_command_arg(call);
  (void)model::search_filter::search_items_filter_from_command_arg(call);
  (void)model::misc::sort_order_from_command_arg(call);
  (void)model::smart_lists::smart_list_criteria_from_command_arg(call);
  (void)model::preference::preference_from_command_arg(call);
  (void)model::command_args::read_argument<int64_t>(call, "id");
  (void)model::command_args::read_argument<std::optional<std::string>>(call, "title");
  (void)model::command_args::read_argument<std::vector<std::string>>(call, "itemIds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  read_all(value);
  read_call(value);
  if (value.is_object()) {
    for (const auto& entry : value.get_ref<const nlohmann::json::object_t&>()) read_all(entry.second);
  } else if (value.is_array()) {
    for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) read_all(element);
  }
  return 0;
}
