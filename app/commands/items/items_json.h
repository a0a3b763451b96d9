#pragma once
// A command answer that is a list of `Item` already written as JSON: the entries a read hands on are
// written as they come, in parts on the read's threads, and the parts are handed to the command
// layer in order as pieces of one text, never copied into one buffer. To the interface's bindings
// it is the list (`Item[]`).
#include <memory>
#include <string>
#include <vector>

#include "app/json_text.h"
#include "core/result.h"
#include "database/items/readers.h"
#include "model/describe.h"
#include "model/items.h"

namespace app::commands::items {

struct ItemsJson {
  // The list in the pieces it was written in, moved into the answer when it is written.
  mutable JsonText text;
  // The JSON writer's failure, answered as the command layer answers one.
  std::string failure;

  core::Result<JsonText> take_json() {
    if (!failure.empty()) return core::fail(failure);
    return std::move(text);
  }
};

// Writes the entries of a read as the JSON of the list, each part of it into a text of its own.
// Entries that come out of the list's order are written as they come and put in place at the end,
// in as many pieces as there were parts, each copied once.
class ItemsJsonSink final : public ::database::items::ListSink {
 public:
  ItemsJsonSink();
  ~ItemsJsonSink() override;
  void begin(std::size_t parts) override;
  bool takes_places() const override { return true; }
  void begin_placed(std::size_t parts, std::size_t entries) override;
  ::database::items::EntrySink& part(std::size_t k, std::size_t entries, std::size_t bytes) override;
  // The parts in order as the pieces of "[" … "]"; the first writer failure when one failed.
  ItemsJson finish();

 private:
  class Part;
  // The parts' entries put in the list's order, as many pieces as there are parts.
  void put_in_place();
  std::vector<std::unique_ptr<Part>> parts_;
  // Entries that come with their places, and how many.
  bool placed_ = false;
  std::size_t entries_ = 0;
};

// The list of `read`'s entries as JSON; `read` is let go as it is written.
ItemsJson write_items(::database::items::EntriesRead read);

}  // namespace app::commands::items

namespace model::describe {

template <>
struct JsonWrite<app::commands::items::ItemsJson> {
  static void write(json::JsonWriter& w, const app::commands::items::ItemsJson& v) {
    if (!v.failure.empty()) {
      w.fail(v.failure);
      return;
    }
    if (w.buffer().empty() && v.text.more.empty()) {
      w.buffer().swap(v.text.text);
      return;
    }
    w.raw(v.text.text);
    for (const auto& piece : v.text.more) w.raw(piece);
  }
};

template <>
struct TypeOf<app::commands::items::ItemsJson> {
  static types::Shape shape(types::TypeCollection& c) { return shape_of<std::vector<model::items::Item>>(c); }
};

}  // namespace model::describe
