/*
 * Looks up one argument of a command call by key and returns a pointer into the call's own JSON,
 * so the result is valid only while that payload lives and stays unchanged.
 */
#include "model/command_args.h"

#include <fmt/format.h>

namespace model::command_args {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

core::Result<const nlohmann::json*> required_value(const CallArgs& call, std::string_view key) {
  if (call.payload == nullptr) {
    return core::fail(
        invalid_args(key, call.command,
                     fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                 call.command, key)));
  }
  // A payload that is no object falls through to the same failure as a missing key.
  if (call.payload->is_object()) {
    const auto& object = call.payload->get_ref<const nlohmann::json::object_t&>();
    auto it = object.find(std::string(key));
    if (it != object.end()) return &it->second;
  }
  return core::fail(
      invalid_args(key, call.command, fmt::format("command {} missing required key {}", call.command, key)));
}

core::Result<const nlohmann::json*> optional_value(const CallArgs& call, std::string_view key) {
  if (call.payload == nullptr) {
    return core::fail(
        invalid_args(key, call.command,
                     fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                 call.command, key)));
  }
  // A null result here is a success that means "not given", unlike the null payload above, which
  // is a failure.
  if (!call.payload->is_object()) return nullptr;
  const auto& object = call.payload->get_ref<const nlohmann::json::object_t&>();
  auto it = object.find(std::string(key));
  if (it == object.end()) return nullptr;
  // A member holding JSON null still gives a non-null pointer; read_argument leaves that case to
  // the type's reader.
  return &it->second;
}

}  // namespace model::command_args
