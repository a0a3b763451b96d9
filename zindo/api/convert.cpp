/*
 * Turns the parsed answer into the program's own item, with the files keyed by variation id and
 * the optional track lists beside it. The raw answer is taken by value and its strings are moved
 * out piece by piece, so the order of the steps matters where a part is read twice, as the
 * variations are. The clone function gives the cache and its callers separate copies of the
 * result.
 */
#include "zindo/api/definitions.h"

namespace zindo::api::definitions {

ZindoItemInformation convert_raw_zindo_response(RawZindoResponse raw) {
  using namespace model::zindo;
  ZindoItemInformation info;
  ZindoItem& item = info.item;

  // The first image serves as the thumbnail; without images the field keeps its default.
  if (!raw.images.empty()) item.thumbnail_url = raw.images.front().original;

  // Only variations sold as files become the item's variations; the type must match exactly.
  for (const RawZindoVariation& v : raw.variations) {
    if (v.type != "digital") continue;
    // The name is copied and the raw variation left intact, because a second loop below goes
    // through the same list for the files.
    item.variations.push_back(ZindoVariation{static_cast<int64_t>(v.id), v.name, std::nullopt});
  }

  item.id = static_cast<int64_t>(raw.id);
  item.name = std::move(raw.name);
  item.description = std::move(raw.description);
  item.shop = ZindoShop{std::move(raw.shop.subdomain), std::move(raw.shop.name), std::move(raw.shop.thumbnail_url)};
  item.category.parent = std::move(raw.category.parent.name);
  item.category.sub = ZindoCategoryElement{static_cast<int64_t>(raw.category.id), std::move(raw.category.name)};
  item.adult = raw.is_adult;
  item.tags.reserve(raw.tags.size());
  for (RawZindoTag& tag : raw.tags) item.tags.push_back(std::move(tag.name));
  item.published_at = raw.published_at;

  // Every variation's files, whatever its type; a repeated id keeps the later list.
  for (RawZindoVariation& v : raw.variations) {
    std::vector<ZindoDownloadable> files;
    files.reserve(v.downloadables.size());
    for (RawZindoVariationDownloadable& d : v.downloadables)
      files.push_back(ZindoDownloadable{std::move(d.name), d.created_at, d.updated_at, d.display_order.value_or(0)});
    // Ids can appear here that `item.variations` lacks: with a "digital" variation 1 and another
    // type for 2, the item lists 1 while this map holds both.
    info.downloadables[static_cast<int64_t>(v.id)] = std::move(files);
  }

  // An answer without tracks leaves the field unset, which stays distinct from a list that is
  // present but empty.
  if (raw.tracks) {
    std::vector<std::vector<ZindoTrack>> lists;
    lists.reserve(raw.tracks->size());
    for (auto& list : *raw.tracks) {
      std::vector<ZindoTrack> tracks;
      tracks.reserve(list.size());
      for (RawZindoTrack& t : list)
        tracks.push_back(
            ZindoTrack{std::move(t.title), std::move(t.artist), std::move(t.album_artist), t.track_number});
      lists.push_back(std::move(tracks));
    }
    info.tracks = std::move(lists);
  }
  return info;
}

// Copies member by member, so a field added to the struct must be added here as well, or it is
// lost from cached entries and from answers served out of the cache.
ZindoItemInformation clone_zindo_item_information(const ZindoItemInformation& info) {
  ZindoItemInformation copy;
  copy.item = info.item;
  for (const auto& [id, files] : info.downloadables)
    copy.downloadables.emplace(id, model::zindo::clone_zindo_downloadables(files));
  if (info.tracks) copy.tracks = model::zindo::clone_zindo_track_lists(*info.tracks);
  return copy;
}

}  // namespace zindo::api::definitions
