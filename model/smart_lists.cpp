#include "model/smart_lists.h"

#include "model/command_args.h"
#include "model/describe_read.h"

namespace model::smart_lists {

core::Result<SmartListCriteria> deserialize_smart_list_criteria(const nlohmann::json& value) {
  return describe::from_json<SmartListCriteria>(value);
}

core::Result<AgeRestriction> deserialize_age_restriction(const nlohmann::json& value) {
  return describe::from_json<AgeRestriction>(value);
}

core::Result<std::optional<AgeRestriction>> deserialize_optional_age_restriction(const nlohmann::json& value) {
  return describe::from_json<std::optional<AgeRestriction>>(value);
}

core::Result<SmartListCriteria> smart_list_criteria_from_command_arg(const command_args::CallArgs& call) {
  return command_args::read_with<SmartListCriteria>(call, "criteria", deserialize_smart_list_criteria);
}

std::string_view age_restriction_db_text(AgeRestriction value) {
  switch (value) {
    case AgeRestriction::All: return "all";
    case AgeRestriction::AdultOnly: return "adult_only";
    case AgeRestriction::Safe: return "safe";
  }
  return "all";
}

core::Result<AgeRestriction> parse_age_restriction(std::string_view text) {
  if (text == "all") return AgeRestriction::All;
  if (text == "adult_only") return AgeRestriction::AdultOnly;
  if (text == "safe") return AgeRestriction::Safe;
  return core::fail("Invalid age restriction: " + std::string(text));
}

}  // namespace model::smart_lists
