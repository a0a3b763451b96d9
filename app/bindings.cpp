// The interface's typed bindings, written as one TypeScript module (ui/src/bindings/generated.ts):
//   the record types of every command and event,
//   `commands`: one async function per command, in catalogue order, taking the arguments
//               positionally and answering Result<data, error> (see ui/src/bindings/transport.ts),
//   `events`:   one typed event object (listen / once / emit) per registered event.
// Built from the same descriptions the dispatcher uses, so names, argument keys and record
// shapes cannot drift apart.
#include <algorithm>
#include <array>
#include <string_view>

#include "app/catalogue.h"
#include "app/command.h"
#include "app/events.h"
#include "model/json/writer.h"
#include "model/registry.h"
#include "model/typescript.h"

namespace app {

namespace {

using model::types::Shape;
using model::types::TypeCollection;

std::string ts_shape(const TypeCollection& c, const Shape& s) { return model::typescript::shape_text(c, s); }

std::string ts_string(std::string_view text) {
  std::string out;
  model::json::append_string(out, text);
  return out;
}

// Words that cannot name a parameter in strict-mode TypeScript.
bool reserved_word(std::string_view word) {
  static constexpr std::array<std::string_view, 46> kWords = {
      "arguments", "await",      "break",     "case",   "catch",    "class",  "const",      "continue",
      "debugger",  "default",    "delete",    "do",     "else",     "enum",   "eval",       "export",
      "extends",   "false",      "finally",   "for",    "function", "if",     "implements", "import",
      "in",        "instanceof", "interface", "let",    "new",      "null",   "package",    "private",
      "protected", "public",     "return",    "static", "super",    "switch", "this",       "throw",
      "true",      "try",        "typeof",    "var",    "void",     "while"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

std::string event_key(std::string_view name) {
  std::string snake(name);
  std::replace(snake.begin(), snake.end(), '-', '_');
  return command::camel_case(snake);
}

// A generator fault must stop the interface's build, not ship bindings with parts missing:
// this line fails the type check with the reason in its message.
std::string build_breaker(std::string_view reason) {
  return "const bindingsGenerationFailed: never = " + ts_string(reason) + ";\n";
}

void append_command(std::string& out, const TypeCollection& types, const command::CommandDescription& d) {
  std::string params;
  std::string args_object;
  for (std::size_t i = 0; i < d.arguments.size(); ++i) {
    const auto& [arg, shape] = d.arguments[i];
    const std::string key = command::camel_case(arg);
    const std::string param = reserved_word(key) ? key + "_" : key;
    params += (i ? ", " : "") + param + ": " + ts_shape(types, shape);
    args_object += (i ? ", " : " ") + (param == key ? key : key + ": " + param);
  }
  if (!args_object.empty()) args_object += " ";
  out += "  " + command::camel_case(d.name) + "(" + params + "): Promise<Result<" + ts_shape(types, d.result) + ", " +
         ts_shape(types, d.error) + ">> {\n";
  out += "    return invoke(" + ts_string(d.name) + ", {" + args_object + "});\n  },\n";
}

}  // namespace

std::string generate_bindings() {
  TypeCollection types;
  // Every shared record, not only those the registered commands reach yet: screens type their
  // state with them before each command lands.
  model::registry::register_model_types(types);
  const auto commands = build_command_list().collect_command_types(types);
  const auto events = collect_events();

  std::vector<std::pair<std::string, Shape>> event_shapes;
  if (events) {
    for (const auto& [name, registration] : events->entries())
      event_shapes.emplace_back(name, registration.register_type(types));
  }

  std::string out = "// Generated from the native type descriptions and command catalogue; do not edit.\n";
  out += "import { invoke, typedEvent, type Result } from \"./transport\";\n\n";
  out += "export type { Result };\n\n";
  if (!events) out += build_breaker("events could not be collected: " + events.error());
  out += model::typescript::typescript_bindings(types);

  out += "\nexport const commands = {\n";
  for (const auto& d : commands) append_command(out, types, d);
  out += "};\n\nexport const events = {\n";
  for (const auto& [name, shape] : event_shapes)
    out += "  " + event_key(name) + ": typedEvent<" + ts_shape(types, shape) + ">(" + ts_string(name) + "),\n";
  out += "};\n";
  return out;
}

}  // namespace app
