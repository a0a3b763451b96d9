#pragma once
// Reading one argument of a command call out of the call's payload, with the dispatcher's
// failure texts:
//   invalid args `{key}` for command `{command}`: command {command} missing required key {key}
//   invalid args `{key}` for command `{command}`: command {command} expected a value for key {key}
//       but the IPC call used a bytes payload
//   invalid args `{key}` for command `{command}`: <the reader's message>
#include <string>
#include <string_view>

#include "core/result.h"
#include "model/describe_read.h"

namespace model::command_args {

// The view of one call that argument readers are given.
struct CallArgs {
  std::string_view command;
  const nlohmann::json* payload = nullptr;  // the call's JSON arguments; nullptr for a raw-bytes payload

  static CallArgs json(std::string_view command, const nlohmann::json& payload) { return {command, &payload}; }
  static CallArgs bytes(std::string_view command) { return {command, nullptr}; }
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);

// The member under `key`. Fails with the full invalid-args text when the payload is raw bytes, is
// no object, or lacks the key.
core::Result<const nlohmann::json*> required_value(const CallArgs& call, std::string_view key);

// The member under `key`, or nullptr when the payload is no object or lacks the key. Fails with the
// full invalid-args text only for a raw-bytes payload.
core::Result<const nlohmann::json*> optional_value(const CallArgs& call, std::string_view key);

// Reads an argument with its type's JSON reader: the one way every command (and every test and
// fuzz target standing in for one) reads its arguments. For std::optional<V> a missing member and
// a JSON null both give none.
template <class T>
core::Result<T> read_argument(const CallArgs& call, std::string_view key) {
  constexpr bool optional = describe::is_optional<T>::value;
  auto value = optional ? optional_value(call, key) : required_value(call, key);
  if (!value) return core::fail(std::move(value.error()));
  if constexpr (optional) {
    if (*value == nullptr) return T{};
  }
  auto r = describe::JsonRead<T>::read(**value);
  if (!r) return core::fail(invalid_args(key, call.command, r.error()));
  return r;
}

}  // namespace model::command_args
