/*
 * Reads the item search filter from a command's "filter" argument: read_with gets deserialize as
 * its callback, which sends an object to the field reader and any other JSON value to from_json.
 */
#include "model/search_filter.h"

#include "model/command_args.h"
#include "model/describe_read.h"

namespace model::search_filter {

core::Result<SearchItemsFilter> SearchItemsFilter::deserialize(const nlohmann::json& value) {
  if (value.is_object()) return deserialize_search_items_filter(value);
  return describe::from_json<SearchItemsFilter>(value);
}

core::Result<SearchItemsFilter> deserialize_search_items_filter(const nlohmann::json& object) {
  return describe::JsonRead<SearchItemsFilter>::read_object(object);
}

core::Result<SearchItemsFilter> search_items_filter_from_command_arg(const command_args::CallArgs& call) {
  return command_args::read_with<SearchItemsFilter>(call, "filter", SearchItemsFilter::deserialize);
}

}  // namespace model::search_filter
