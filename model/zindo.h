#pragma once
// The marketplace item records, their comparison and the difference log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "model/describe.h"

namespace model::zindo {

struct ZindoShop {
  std::string subdomain;  // identifies the shop in the store
  std::string name;
  std::optional<std::string> thumbnail_url;
  bool operator==(const ZindoShop&) const = default;
};

struct ZindoCategoryElement {
  int64_t id = 0;  // the marketplace's id of the sub category
  std::string name;
  bool operator==(const ZindoCategoryElement&) const = default;
};

struct ZindoCategory {
  std::string parent;  // name of the parent category
  ZindoCategoryElement sub;
  bool operator==(const ZindoCategory&) const = default;
};

struct ZindoVariation {
  int64_t id = 0;
  std::optional<std::string> name;
  std::optional<int64_t> order_id;  // records built from the item API never carry one
  bool operator==(const ZindoVariation&) const = default;
};

struct ZindoItem {
  int64_t id = 0;
  std::string name;
  ZindoShop shop;
  std::optional<std::string> thumbnail_url;
  std::string description;
  ZindoCategory category;
  bool adult = false;
  std::vector<std::string> tags;
  core::DateTime published_at;
  std::vector<ZindoVariation> variations;
  bool operator==(const ZindoItem&) const = default;
};

// One downloadable file of a variation, as the item API reports it (no JSON form).
struct ZindoDownloadable {
  std::string name;
  core::DateTime created_at;
  core::DateTime updated_at;
  int64_t display_order = 0;
  bool operator==(const ZindoDownloadable&) const = default;
};

// One audio track of an item, as the item API reports it (no JSON form).
struct ZindoTrack {
  std::string title;
  std::string artist;
  std::string album_artist;
  int64_t track_number = 0;
  bool operator==(const ZindoTrack&) const = default;
};

constexpr auto describe_type(describe::tag<ZindoShop>) {
  using describe::field;
  return describe::record<ZindoShop>("ZindoShop", "::model::zindo:165:50", field(&ZindoShop::subdomain, "subdomain"),
                                     field(&ZindoShop::name, "name"),
                                     field(&ZindoShop::thumbnail_url, "thumbnailUrl", "thumbnail_url"));
}

constexpr auto describe_type(describe::tag<ZindoCategoryElement>) {
  using describe::field;
  return describe::record<ZindoCategoryElement>("ZindoCategoryElement", "::model::zindo:180:50",
                                                field(&ZindoCategoryElement::id, "id"),
                                                field(&ZindoCategoryElement::name, "name"));
}

constexpr auto describe_type(describe::tag<ZindoCategory>) {
  using describe::field;
  return describe::record<ZindoCategory>("ZindoCategory", "::model::zindo:173:50",
                                         field(&ZindoCategory::parent, "parent"), field(&ZindoCategory::sub, "sub"));
}

constexpr auto describe_type(describe::tag<ZindoVariation>) {
  using describe::field;
  return describe::record<ZindoVariation>("ZindoVariation", "::model::zindo:187:50", field(&ZindoVariation::id, "id"),
                                          field(&ZindoVariation::name, "name"),
                                          field(&ZindoVariation::order_id, "order_id"));
}

constexpr auto describe_type(describe::tag<ZindoItem>) {
  using describe::field;
  return describe::record<ZindoItem>(
      "ZindoItem", "::model::zindo:6:35", field(&ZindoItem::id, "id"), field(&ZindoItem::name, "name"),
      field(&ZindoItem::shop, "shop"), field(&ZindoItem::thumbnail_url, "thumbnailUrl", "thumbnail_url"),
      field(&ZindoItem::description, "description"), field(&ZindoItem::category, "category"),
      field(&ZindoItem::adult, "adult"), field(&ZindoItem::tags, "tags"),
      field(&ZindoItem::published_at, "publishedAt", "published_at"), field(&ZindoItem::variations, "variations"));
}

// Copies keep nothing shared with their source (plain value copies).
std::vector<ZindoDownloadable> clone_zindo_downloadables(const std::vector<ZindoDownloadable>& downloadables);
std::vector<std::vector<ZindoTrack>> clone_zindo_track_lists(const std::vector<std::vector<ZindoTrack>>& lists);

// Whether a refreshed item (`fetched`) differs from the stored one (`stored`) in a compared field.
// Not compared: the item id, the variations' order ids, their order and count, and variations whose
// id only the fetched record has.
bool has_changes(const ZindoItem& stored, const ZindoItem& fetched);

// Writes the differences, one info record per line, under the target "model::zindo".
void log_diff(const ZindoItem& stored, const ZindoItem& fetched);

}  // namespace model::zindo
