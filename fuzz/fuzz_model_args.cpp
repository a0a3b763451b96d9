// The command-argument readers over arbitrary JSON, read the way the commands read them
// (read_argument): every type from the whole value and from each member, and each command's
// arguments from the value as a call's payload; a record that reads must write and read back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/command_args.h"
#include "model/misc.h"
#include "model/params.h"
#include "model/preference.h"
#include "model/search_filter.h"
#include "model/smart_lists.h"

namespace {

using model::command_args::CallArgs;
using model::command_args::read_argument;

constexpr std::string_view kCommand = "fuzz_command";
constexpr std::string_view kKey = "arg";

const std::string& failure_prefix() {
  static const std::string prefix = model::command_args::invalid_args(kKey, kCommand, "");
  return prefix;
}

// `payload` is {"arg": value}.
template <class T>
void check(const nlohmann::json& payload) {
  auto r = read_argument<T>(CallArgs::json(kCommand, payload), kKey);
  if (!r) {
    // Every failure names the argument and the command, and then says what was wrong.
    const std::string& prefix = failure_prefix();
    if (!r.error().starts_with(prefix) || r.error().size() == prefix.size()) std::abort();
    return;
  }
  auto text = model::describe::to_json(*r);
  if (!text) return;  // only a path that is not UTF-8 fails, and JSON input cannot carry one
  auto reparsed = nlohmann::json::parse(*text, nullptr, false);
  if (reparsed.is_discarded()) std::abort();
  nlohmann::json again_payload = nlohmann::json::object();
  again_payload[std::string(kKey)] = std::move(reparsed);
  auto again = read_argument<T>(CallArgs::json(kCommand, again_payload), kKey);
  if (!again || !(*again == *r)) std::abort();
  (void)model::describe::debug_text(*r);
}

void read_all(const nlohmann::json& v) {
  using namespace model;
  nlohmann::json payload = nlohmann::json::object();
  payload[std::string(kKey)] = v;
  check<params::CreateUserItemParams>(payload);
  check<params::CreateListParams>(payload);
  check<params::AddItemsToListParams>(payload);
  check<search_filter::SearchItemsFilter>(payload);
  check<misc::SortOrder>(payload);
  check<smart_lists::SmartListCriteria>(payload);
  check<smart_lists::AgeRestriction>(payload);
  check<preference::Preference>(payload);
}

// The arguments under the keys the commands give them.
void read_call(const nlohmann::json& payload) {
  using namespace model;
  const auto call = CallArgs::json(kCommand, payload);
  (void)read_argument<params::CreateUserItemParams>(call, "req");
  (void)read_argument<params::CreateListParams>(call, "params");
  (void)read_argument<params::AddItemsToListParams>(call, "params");
  (void)read_argument<search_filter::SearchItemsFilter>(call, "filter");
  (void)read_argument<misc::SortOrder>(call, "sort");
  (void)read_argument<smart_lists::SmartListCriteria>(call, "criteria");
  (void)read_argument<preference::Preference>(call, "preference");
  (void)read_argument<int64_t>(call, "id");
  (void)read_argument<std::optional<std::string>>(call, "title");
  (void)read_argument<std::vector<std::string>>(call, "itemIds");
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
