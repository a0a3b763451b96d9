/*
 * Reads a sort order from JSON through the type's description, and from a command's "sort"
 * argument with that same reader.
 */
#include "model/misc.h"

#include "model/command_args.h"
#include "model/describe_read.h"

namespace model::misc {

core::Result<SortOrder> deserialize_sort_order(const nlohmann::json& value) {
  return describe::from_json<SortOrder>(value);
}

core::Result<SortOrder> sort_order_from_command_arg(const command_args::CallArgs& call) {
  return command_args::read_with<SortOrder>(call, "sort", deserialize_sort_order);
}

}  // namespace model::misc
