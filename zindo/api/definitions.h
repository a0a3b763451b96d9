#pragma once
// The item API's answer for one item: its raw records as the strict reader produces them, and
// the `ZindoItemInformation` the program keeps after conversion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/datetime.h"
#include "core/result.h"
#include "model/zindo.h"

namespace zindo::api::definitions {

struct RawZindoShop {
  std::string name;
  std::string subdomain;
  std::optional<std::string> thumbnail_url;
};

struct RawZindoCategoryParent {
  std::string name;
};

struct RawZindoCategory {
  uint32_t id = 0;
  std::string name;
  RawZindoCategoryParent parent;
};

struct RawZindoImage {
  std::string original;
};

struct RawZindoTag {
  std::string name;
};

struct RawZindoVariationDownloadable {
  std::string name;
  core::DateTime created_at;
  core::DateTime updated_at;
  std::optional<int64_t> display_order;
};

struct RawZindoVariation {
  uint32_t id = 0;
  std::optional<std::string> name;
  std::string type;
  std::vector<RawZindoVariationDownloadable> downloadables;
};

struct RawZindoTrack {
  std::string title;
  std::string artist;
  std::string album_artist;
  int64_t track_number = 0;
};

struct RawZindoResponse {
  uint32_t id = 0;
  std::string name;
  std::string description;
  core::DateTime published_at;  // held in the local zone
  bool is_adult = false;
  RawZindoShop shop;
  RawZindoCategory category;
  std::vector<RawZindoImage> images;
  std::vector<RawZindoTag> tags;
  std::optional<std::vector<std::vector<RawZindoTrack>>> tracks;
  std::vector<RawZindoVariation> variations;
};

// Reads the whole body text strictly (RFC 8259, every record keyed or positional, exact types and
// ranges, nothing but whitespace after it). The error is the first violation's message followed by
// " at line L column C".
core::Result<RawZindoResponse> parse_raw_zindo_response(std::string_view text);

// The lenient RFC 3339 form the API's date-times are read with, converted to the local zone.
// Errors: "input contains invalid characters", "premature end of input", "trailing input",
// "input is out of range".
core::Result<core::DateTime> parse_api_datetime(std::string_view text);

struct ZindoItemInformation {
  model::zindo::ZindoItem item;  // only the "digital" variations
  // Every variation of the answer, whatever its type; no order.
  std::unordered_map<int64_t, std::vector<model::zindo::ZindoDownloadable>> downloadables;
  std::optional<std::vector<std::vector<model::zindo::ZindoTrack>>> tracks;
  bool operator==(const ZindoItemInformation&) const = default;
};

ZindoItemInformation convert_raw_zindo_response(RawZindoResponse raw);
ZindoItemInformation clone_zindo_item_information(const ZindoItemInformation& info);

}  // namespace zindo::api::definitions
