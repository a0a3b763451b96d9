#pragma once
// A command answer that is a list of `Item` already written as JSON: the list is written while its
// entries are built, and the text is handed to the command layer without being copied again. To the
// interface's bindings it is the list (`Item[]`).
#include <string>
#include <vector>

#include "model/describe.h"
#include "model/items.h"

namespace app::commands::items {

struct ItemsJson {
  // Moved into the answer when it is written (the answer is then this text alone).
  mutable std::string text;
  // The JSON writer's failure, answered as the command layer answers one.
  std::string failure;
};

// The list as JSON; `write` fills a writer that starts on `ItemsJson::text`.
template <class Write>
ItemsJson write_items(Write write) {
  ItemsJson out;
  model::json::JsonWriter writer(out.text);
  write(writer);
  if (writer.failed()) out.failure = writer.error();
  return out;
}

}  // namespace app::commands::items

namespace model::describe {

template <>
struct JsonWrite<app::commands::items::ItemsJson> {
  static void write(json::JsonWriter& w, const app::commands::items::ItemsJson& v) {
    if (!v.failure.empty()) {
      w.fail(v.failure);
      return;
    }
    if (w.buffer().empty())
      w.buffer().swap(v.text);
    else
      w.raw(v.text);
  }
};

template <>
struct TypeOf<app::commands::items::ItemsJson> {
  static types::Shape shape(types::TypeCollection& c) { return shape_of<std::vector<model::items::Item>>(c); }
};

}  // namespace model::describe
