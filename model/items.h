#pragma once
// The library item as the interface shows it, and where its picture comes from.
#include <cstdint>
#include <optional>
#include <string>

#include "model/describe.h"
#include "model/zindo.h"

namespace model::items {

// A remote image URL or a file name in the thumbnails folder. JSON: {"type":"url"|"filename","value":text}.
struct Thumbnail {
  enum class Kind { Url, Filename };
  Kind kind = Kind::Url;
  std::string value;

  static Thumbnail url(std::string value) { return Thumbnail{Kind::Url, std::move(value)}; }
  static Thumbnail filename(std::string value) { return Thumbnail{Kind::Filename, std::move(value)}; }
  bool operator==(const Thumbnail&) const = default;
};

// The library id of a marketplace item, which also names its folder in the item directory.
inline std::string marketplace_item_id(int64_t zindo_item_id) { return "b" + std::to_string(zindo_item_id); }

struct Item {
  std::string id;  // marketplace_item_id(…), or "u" + at least seven digits
  std::string display_name;
  std::string shop_name;
  std::optional<Thumbnail> thumbnail;
  std::optional<zindo::ZindoItem> zindo_item;
  bool operator==(const Item&) const = default;
};

constexpr auto describe_type(describe::tag<Item>) {
  using describe::field;
  return describe::record<Item>("Item", "::model::items:5:35", field(&Item::id, "id"),
                                field(&Item::display_name, "displayName", "display_name"),
                                field(&Item::shop_name, "shopName", "shop_name"), field(&Item::thumbnail, "thumbnail"),
                                field(&Item::zindo_item, "zindoItem", "zindo_item"));
}

}  // namespace model::items

namespace model::describe {

template <>
struct JsonWrite<items::Thumbnail> {
  static void write(json::JsonWriter& w, const items::Thumbnail& v) {
    w.raw(v.kind == items::Thumbnail::Kind::Url ? std::string_view{"{\"type\":\"url\",\"value\":"}
                                                : std::string_view{"{\"type\":\"filename\",\"value\":"});
    w.string(v.value);
    w.end_object();
  }
};

template <>
struct DebugWrite<items::Thumbnail> {
  static void write(std::string& out, const items::Thumbnail& v) {
    out.append(v.kind == items::Thumbnail::Kind::Url ? "Url(" : "Filename(");
    debug::append_quoted(out, v.value);
    out.push_back(')');
  }
};

template <>
struct NamedTypeInfo<items::Thumbnail> {
  static constexpr TypeHeader header{"Thumbnail", "::model::items:27:35"};
  static types::Definition definition(types::TypeCollection& c);
};

}  // namespace model::describe
