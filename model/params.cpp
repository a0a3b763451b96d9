/*
 * Turns the JSON arguments of three commands into typed parameter records. The *_from_command_arg
 * functions name the argument and hand the record's deserialize to read_with as a callback. From
 * there an object goes to the record's field reader and any other kind of JSON value to from_json.
 */
#include "model/params.h"

#include "model/command_args.h"
#include "model/describe_read.h"

namespace model::params {

core::Result<CreateUserItemParams> CreateUserItemParams::deserialize(const nlohmann::json& value) {
  // null, arrays, strings and numbers skip this branch, and whatever from_json makes of them, a
  // record or an error, is returned unchanged.
  if (value.is_object()) return deserialize_create_user_item_params(value);
  return describe::from_json<CreateUserItemParams>(value);
}

core::Result<CreateListParams> CreateListParams::deserialize(const nlohmann::json& value) {
  if (value.is_object()) return deserialize_create_list_params(value);
  return describe::from_json<CreateListParams>(value);
}

core::Result<AddItemsToListParams> AddItemsToListParams::deserialize(const nlohmann::json& value) {
  if (value.is_object()) return deserialize_add_items_to_list_params(value);
  return describe::from_json<AddItemsToListParams>(value);
}

// Expects an object: the kind check sits in deserialize, and this function adds none of its own.
core::Result<CreateUserItemParams> deserialize_create_user_item_params(const nlohmann::json& object) {
  return describe::JsonRead<CreateUserItemParams>::read_object(object);
}

core::Result<CreateListParams> deserialize_create_list_params(const nlohmann::json& object) {
  return describe::JsonRead<CreateListParams>::read_object(object);
}

core::Result<AddItemsToListParams> deserialize_add_items_to_list_params(const nlohmann::json& object) {
  return describe::JsonRead<AddItemsToListParams>::read_object(object);
}

core::Result<CreateUserItemParams> create_user_item_params_from_command_arg(const command_args::CallArgs& call) {
  // This command passes "req", while the two list commands pass "params", so the name cannot be
  // shared between them.
  return command_args::read_with<CreateUserItemParams>(call, "req", CreateUserItemParams::deserialize);
}

core::Result<CreateListParams> create_list_params_from_command_arg(const command_args::CallArgs& call) {
  return command_args::read_with<CreateListParams>(call, "params", CreateListParams::deserialize);
}

core::Result<AddItemsToListParams> add_items_to_list_params_from_command_arg(const command_args::CallArgs& call) {
  return command_args::read_with<AddItemsToListParams>(call, "params", AddItemsToListParams::deserialize);
}

}  // namespace model::params
