/*
 * Maps the age filter to its column text and back; both functions must keep the same three texts,
 * or stored values stop reading back.
 */
#include "model/smart_lists.h"

namespace model::smart_lists {

std::string_view age_restriction_db_text(AgeRestriction value) {
  switch (value) {
    case AgeRestriction::All: return "all";
    case AgeRestriction::AdultOnly: return "adult_only";
    case AgeRestriction::Safe: return "safe";
  }
  // Reached only by a value outside the three enumerators, such as a cast integer.
  return "all";
}

core::Result<AgeRestriction> parse_age_restriction(std::string_view text) {
  if (text == "all") return AgeRestriction::All;
  if (text == "adult_only") return AgeRestriction::AdultOnly;
  if (text == "safe") return AgeRestriction::Safe;
  return core::fail("Invalid age restriction: " + std::string(text));
}

}  // namespace model::smart_lists
