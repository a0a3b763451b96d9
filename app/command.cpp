/*
 * Text helpers for building and running commands, kept out of the header's templates: payload
 * keys, JSON strings and the missing-state message.
 */
#include "app/command.h"

namespace app::command {

std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // An underscore is dropped and raises the next character if it is a lowercase ASCII letter:
    // item_id gives itemId, a__b gives aB, and a_1b gives a1b because the digit uses up the flag.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  model::json::JsonWriter writer(out);
  writer.string(text);
  return out;
}

std::string state_missing_text(std::string_view key, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
      command);
}

}  // namespace app::command
