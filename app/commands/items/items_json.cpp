#include "app/commands/items/items_json.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/large_pages.h"
#include "core/on_threads.h"
#include "model/json/writer.h"

namespace app::commands::items {

using model::items::Item;

namespace {

using ::database::items::EntryView;
namespace zindo = ::database::zindo;

std::optional<std::string_view> optional_text(const zindo::RecordViews& texts, zindo::TextSpan span) {
  if (span.size < 0) return std::nullopt;
  return texts.at(span);
}

// Writing at a place with room made for it beforehand: no piece checks for room or calls out to
// grow the text, which for entries of many short pieces cost more than the pieces themselves.
class Place {
 public:
  explicit Place(char* at) : at_(at) {}
  char* at() const { return at_; }
  // A text of the writer's own (names and punctuation), known at compile time.
  template <std::size_t N>
  void raw(const char (&text)[N]) {
    std::memcpy(at_, text, N - 1);
    at_ += N - 1;
  }
  void string(std::string_view text) { at_ = model::json::write_string(at_, text); }
  // An optional text as the item writer writes one: null, or the string.
  void optional_string(std::optional<std::string_view> text) {
    if (text)
      string(*text);
    else
      raw("null");
  }
  void integer(int64_t value) { at_ = model::json::write_integer(at_, value); }
  void date(const core::DateTime& value) {
    *at_++ = '"';
    at_ += core::write_json_text(at_, value);
    *at_++ = '"';
  }

 private:
  char* at_;
};

using model::json::kIntegerRoom;
using model::json::string_room;
// More than the names and punctuation of an entry (about 300 bytes) and of a variation (about 30).
constexpr std::size_t kEntryRoom = 640;
constexpr std::size_t kVariationRoom = 64 + 2 * kIntegerRoom;

// An entry's lists as the read's parts hold them, in their order.
struct EntryLists {
  struct Variation {
    const zindo::VariationLists::Variation* variation;
    std::optional<std::string_view> name;
  };
  std::vector<std::string_view> tags;
  std::vector<Variation> variations;
  // A part's entries come in about the order the read's parts hold their lists.
  std::vector<zindo::Finger> tag_fingers;
  std::vector<zindo::Finger> variation_fingers;

  void find(const EntryView& view) {
    tags.clear();
    variations.clear();
    if (view.record == nullptr) return;
    tag_fingers.resize(view.tags.size());
    variation_fingers.resize(view.variations.size());
    zindo::for_each_tag(view.tags, view.record->id, [&](std::string_view name) { tags.push_back(name); }, tag_fingers);
    zindo::for_each_variation(
        view.variations, view.record->id,
        [&](const zindo::VariationLists::Variation& variation, std::optional<std::string_view> name) {
          variations.push_back({&variation, name});
        },
        variation_fingers);
  }
};

// The room the JSON of the entry `view` holds (with its lists in `lists`) can take at most.
std::size_t entry_room(const EntryView& view, const EntryLists& lists) {
  std::size_t room = kEntryRoom + string_room(view.id.size()) + string_room(view.display_name.size()) +
                     string_room(view.shop_name.size()) + string_room(view.thumbnail.size());
  if (view.record == nullptr) return room;
  const zindo::RecordView& record = *view.record;
  for (const zindo::TextSpan span :
       {record.name, record.shop_subdomain, record.shop_name, record.shop_thumbnail_url, record.thumbnail_url,
        record.description, record.parent_category, record.sub_category_name})
    room += string_room(span.size < 0 ? 0 : static_cast<std::size_t>(span.size));
  room += 2 * kIntegerRoom + core::kRfc3339Size + 2;
  for (const std::string_view name : lists.tags) room += 1 + string_room(name.size());
  for (const auto& [variation, name] : lists.variations) room += kVariationRoom + string_room(name ? name->size() : 0);
  return room;
}

// The JSON of the entry `view` holds: byte for byte what the item writer writes of the `Item` built
// from it (the keys in the records' order, the same escapes), without building it.
void write_entry(Place& w, const EntryView& view, const EntryLists& lists) {
  w.raw(R"({"id":)");
  w.string(view.id);
  w.raw(R"(,"displayName":)");
  w.string(view.display_name);
  w.raw(R"(,"shopName":)");
  w.string(view.shop_name);
  w.raw(R"(,"thumbnail":)");
  if (view.thumbnail_kind) {
    if (*view.thumbnail_kind == model::items::Thumbnail::Kind::Url)
      w.raw(R"({"type":"url","value":)");
    else
      w.raw(R"({"type":"filename","value":)");
    w.string(view.thumbnail);
    w.raw("}");
  } else {
    w.raw("null");
  }
  w.raw(R"(,"zindoItem":)");
  if (view.record == nullptr) {
    w.raw("null}");
    return;
  }
  const zindo::RecordView& record = *view.record;
  const zindo::RecordViews& texts = *view.record_texts;
  w.raw(R"({"id":)");
  w.integer(record.id);
  w.raw(R"(,"name":)");
  w.string(texts.at(record.name));
  w.raw(R"(,"shop":{"subdomain":)");
  w.string(texts.at(record.shop_subdomain));
  w.raw(R"(,"name":)");
  w.string(texts.at(record.shop_name));
  w.raw(R"(,"thumbnailUrl":)");
  w.optional_string(optional_text(texts, record.shop_thumbnail_url));
  w.raw(R"(},"thumbnailUrl":)");
  w.optional_string(optional_text(texts, record.thumbnail_url));
  // A description is never absent in the record: NULL is the empty text.
  w.raw(R"(,"description":)");
  w.string(texts.at(record.description));
  w.raw(R"(,"category":{"parent":)");
  w.string(texts.at(record.parent_category));
  w.raw(R"(,"sub":{"id":)");
  w.integer(record.sub_category_id);
  w.raw(R"(,"name":)");
  w.string(texts.at(record.sub_category_name));
  w.raw(R"(}},"adult":)");
  if (record.adult)
    w.raw("true");
  else
    w.raw("false");
  w.raw(R"(,"tags":[)");
  bool first = true;
  for (const std::string_view name : lists.tags) {
    if (!first) w.raw(",");
    first = false;
    w.string(name);
  }
  w.raw(R"(],"publishedAt":)");
  w.date(record.published_at);
  w.raw(R"(,"variations":[)");
  first = true;
  for (const auto& [variation, name] : lists.variations) {
    if (first)
      w.raw(R"({"id":)");
    else
      w.raw(R"(,{"id":)");
    first = false;
    w.integer(variation->id);
    w.raw(R"(,"name":)");
    w.optional_string(name);
    w.raw(R"(,"order_id":)");
    if (variation->order_id)
      w.integer(*variation->order_id);
    else
      w.raw("null");
    w.raw("}");
  }
  w.raw("]}}");
}

}  // namespace

// One part of the list: its entries, each but the part's first preceded by a comma; the first part
// opens the list, so that a list of one part is its text with the bracket that closes it. With
// `placed`, its entries are not the list's run but come each told its place: they are written one
// after another with nothing between them, and where each stands is noted for putting them in place.
class ItemsJsonSink::Part final : public ::database::items::EntrySink {
 public:
  struct Span {
    std::size_t place = 0;
    std::size_t at = 0;
    std::size_t size = 0;
  };

  Part(bool first_part, bool placed, std::size_t entries, std::size_t bytes) : writer_(text_), placed_(placed) {
    // More than the part's share of the answer is likely to take (the values, and the names and
    // punctuation around them), so that it never copies itself as it grows: pages never written
    // cost nothing.
    text_.reserve(2 * bytes + entries * 768 + 64);
    advise_ahead();
    if (placed_)
      spans_.reserve(entries);
    else if (first_part)
      text_.push_back('[');
    start_ = text_.size();
  }
  void place(std::size_t position) override { place_ = position; }
  bool entry(const Item& item) override {
    advise_ahead();
    const std::size_t before = text_.size();
    if (!placed_ && before != start_) writer_.comma();
    model::describe::JsonWrite<Item>::write(writer_, item);
    noted(before);
    return !writer_.failed();
  }
  bool entry_view(const EntryView& view) override {
    advise_ahead();
    // The lists first: their length is part of the room the entry takes.
    lists_.find(view);
    const bool comma = !placed_ && text_.size() != start_;
    const std::size_t before = text_.size();
    const std::size_t room = entry_room(view, lists_) + 1;
    text_.resize_and_overwrite(before + room, [&](char* data, std::size_t) {
      Place w(data + before);
      if (comma) w.raw(",");
      write_entry(w, view, lists_);
      const auto written = static_cast<std::size_t>(w.at() - (data + before));
      // Past the room made is past the text's end: stop at once rather than go on from there.
      if (written > room) std::abort();
      return before + written;
    });
    noted(before);
    return true;
  }
  std::string& text() { return text_; }
  const std::vector<Span>& spans() const { return spans_; }
  // The part's text put in place: `text`, whose entries start at `start`.
  void replace(std::string text, std::size_t start) {
    text_ = std::move(text);
    start_ = start;
    spans_ = {};
  }
  const model::json::JsonWriter& writer() const { return writer_; }
  // The part's entries, without the list's opening.
  std::size_t entries_size() const { return text_.size() - start_; }

 private:
  std::string text_;
  model::json::JsonWriter writer_;
  const bool placed_;
  std::size_t place_ = 0;
  std::vector<Span> spans_;
  // Notes where the entry written from `before` on stands, when entries come with their places.
  void noted(std::size_t before) {
    if (placed_) spans_.push_back({place_, before, text_.size() - before});
  }
  // Large pages over what the part writes, asked for a little ahead of it as it grows: a fault
  // each 2 MiB instead of each 4 KiB (on a virtual machine each costs tens of microseconds), and
  // none beyond what it writes but the last large page's rest.
  void advise_ahead() {
    constexpr std::size_t kAhead = std::size_t{2} << 20;
    if (text_.data() == advised_in_ && text_.size() + kAhead <= advised_) return;
    advised_in_ = text_.data();
    advised_ = std::min(text_.capacity(), text_.size() + 2 * kAhead);
    core::large_pages::advise(text_.data(), advised_);
  }

  std::size_t start_ = 0;
  EntryLists lists_;
  const char* advised_in_ = nullptr;
  std::size_t advised_ = 0;
};

ItemsJsonSink::ItemsJsonSink() = default;
ItemsJsonSink::~ItemsJsonSink() = default;

void ItemsJsonSink::begin(std::size_t parts) { parts_.resize(parts); }

void ItemsJsonSink::begin_placed(std::size_t parts, std::size_t entries) {
  placed_ = true;
  entries_ = entries;
  parts_.resize(parts);
}

::database::items::EntrySink& ItemsJsonSink::part(std::size_t k, std::size_t entries, std::size_t bytes) {
  parts_[k] = std::make_unique<Part>(k == 0, placed_, entries, bytes);
  return *parts_[k];
}

void ItemsJsonSink::put_in_place() {
  // Each place's entry, as a part wrote it; a place no part filled (a read that stopped) is empty.
  struct Written {
    const char* text = nullptr;
    std::size_t size = 0;
  };
  std::vector<Written> by_place(entries_);
  for (const auto& part : parts_) {
    if (!part) continue;
    for (const Part::Span& span : part->spans())
      if (span.place < entries_) by_place[span.place] = {part->text().data() + span.at, span.size};
  }
  // Piece k, the list's k-th run of places, in the shape of a part's text: the first opens the list.
  std::vector<std::string> pieces(parts_.size());
  core::on_threads(pieces.size(), [&](std::size_t k) {
    const std::size_t begin = entries_ * k / pieces.size();
    const std::size_t end = entries_ * (k + 1) / pieces.size();
    std::size_t size = k == 0 ? 1 : 0;
    for (std::size_t i = begin; i < end; ++i) size += by_place[i].size + 1;
    std::string& piece = pieces[k];
    piece.reserve(size);
    core::large_pages::advise(piece.data(), piece.capacity());
    piece.resize_and_overwrite(size, [&](char* data, std::size_t) {
      char* at = data;
      if (k == 0) *at++ = '[';
      for (std::size_t i = begin; i < end; ++i) {
        if (by_place[i].size == 0) continue;
        if (at != data + (k == 0 ? 1 : 0)) *at++ = ',';
        std::memcpy(at, by_place[i].text, by_place[i].size);
        at += by_place[i].size;
      }
      return static_cast<std::size_t>(at - data);
    });
  });
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    if (!parts_[k]) parts_[k] = std::make_unique<Part>(k == 0, false, 0, 0);
    parts_[k]->replace(std::move(pieces[k]), k == 0 ? 1 : 0);
  }
  placed_ = false;
}

ItemsJson ItemsJsonSink::finish() {
  ItemsJson out;
  for (const auto& part : parts_) {
    if (part && part->writer().failed()) {
      out.failure = part->writer().error();
      return out;
    }
  }
  if (placed_) put_in_place();
  if (parts_.empty() || !parts_[0]) {
    // No first part asked for: it opens the list all the same.
    if (parts_.empty()) parts_.resize(1);
    parts_[0] = std::make_unique<Part>(true, false, 0, 0);
  }
  // The parts in order, each after the first joined to the list by a comma of its own; an empty
  // part adds nothing. The text of one part takes the closing bracket itself.
  bool any = parts_[0]->entries_size() > 0;
  out.text.text = std::move(parts_[0]->text());
  for (std::size_t k = 1; k < parts_.size(); ++k) {
    if (!parts_[k] || parts_[k]->entries_size() == 0) continue;
    if (any) out.text.more.emplace_back(",");
    out.text.more.push_back(std::move(parts_[k]->text()));
    any = true;
  }
  if (out.text.more.empty())
    out.text.text.push_back(']');
  else
    out.text.more.emplace_back("]");
  parts_.clear();
  return out;
}

ItemsJson write_items(::database::items::EntriesRead read) {
  ItemsJsonSink sink;
  if (!std::move(read).hand_on(sink)) {
    // A part stopped: its writer's failure is the answer's, and nothing of the list is kept.
    ItemsJson failed = sink.finish();
    if (failed.failure.empty()) failed.failure = "the list of items could not be written";
    failed.text = {};
    return failed;
  }
  return sink.finish();
}

}  // namespace app::commands::items
