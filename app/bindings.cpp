#include <algorithm>

#include "app/catalogue.h"
#include "app/command.h"
#include "app/events.h"
#include "model/typescript.h"

namespace quorvel_client_lib {

namespace {

std::string ts_shape(const model::types::TypeCollection& c, const model::types::Shape& s);

std::string ts_shape(const model::types::TypeCollection& c, const model::types::Shape& s) {
  using K = model::types::Shape::Kind;
  using P = model::types::Primitive;
  switch (s.kind) {
    case K::Primitive:
      switch (s.primitive) {
        case P::Bool: return "boolean";
        case P::String: case P::Char: return "string";
        default: return "number";
      }
    case K::Nullable: return ts_shape(c, s.items[0]) + " | null";
    case K::List: {
      const std::string inner = ts_shape(c, s.items[0]);
      return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    }
    case K::Map: return "Partial<{ [key in " + ts_shape(c, s.items[0]) + "]: " + ts_shape(c, s.items[1]) + " }>";
    case K::Tuple: {
      if (s.items.empty()) return "null";
      std::string out = "[";
      for (std::size_t i = 0; i < s.items.size(); ++i) out += (i ? ", " : "") + ts_shape(c, s.items[i]);
      return out + "]";
    }
    case K::Reference: {
      const auto* named = c.find(s.reference);
      return named ? named->name : "unknown";
    }
  }
  return "unknown";
}

}  // namespace

std::string generate_bindings() {
  model::types::TypeCollection types;
  const auto commands = build_command_list().collect_command_types(types);
  auto events = collect_events();
  std::string out = "// Generated from the native type descriptions and command catalogue; do not edit.\n";
  out += "import { invoke, listenEvent, type EventCallback, type UnlistenFn } from \"./transport\";\n\n";
  out += "export type Result<T, E> = { status: \"ok\"; data: T } | { status: \"error\"; error: E };\n\n";
  std::vector<std::pair<std::string, model::types::Shape>> event_shapes;
  if (events) {
    for (const auto& [name, registration] : events->entries()) event_shapes.emplace_back(name, registration.register_type(types));
  }
  out += model::typescript::typescript_bindings(types);
  out += "\nexport const commands = {\n";
  for (const auto& d : commands) {
    out += "  async " + command::camel_case(d.name) + "(";
    std::string args_object;
    for (std::size_t i = 0; i < d.arguments.size(); ++i) {
      const auto& [arg, shape] = d.arguments[i];
      const std::string key = command::camel_case(arg);
      out += (i ? ", " : "") + key + ": " + ts_shape(types, shape);
      args_object += (i ? ", " : "") + key;
    }
    out += "): Promise<Result<" + ts_shape(types, d.result) + ", " + ts_shape(types, d.error) + ">> {\n";
    out += "    return invoke(\"" + d.name + "\", { " + args_object + " });\n  },\n";
  }
  out += "};\n\nexport const events = {\n";
  for (const auto& [name, shape] : event_shapes) {
    out += "  " + command::camel_case([&] {
      std::string snake = name;
      std::replace(snake.begin(), snake.end(), '-', '_');
      return snake;
    }()) + ": {\n";
    const std::string payload = ts_shape(types, shape);
    out += "    listen(handler: EventCallback<" + payload + ">): Promise<UnlistenFn> { return listenEvent(\"" + name +
           "\", handler); },\n";
    out += "    once(handler: EventCallback<" + payload + ">): Promise<UnlistenFn> { return listenEvent(\"" + name +
           "\", handler, true); },\n";
    out += "  },\n";
  }
  out += "};\n";
  return out;
}

}  // namespace quorvel_client_lib
