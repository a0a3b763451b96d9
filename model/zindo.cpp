/*
 * Compares two states of an item record and describes the difference as log lines. has_changes
 * stops at the first difference, while log_diff goes through the same fields and writes what it
 * finds; they share the helpers for shops, categories and variations, so a change there affects
 * both. Variations are matched by id, starting from the old record. Links are compared as stored
 * and pass through shown_url only for the log.
 */
#include "model/zindo.h"

#include <algorithm>

#include "logging/log.h"
#include "logging/url_text.h"

namespace model::zindo {
namespace {

constexpr std::string_view kTarget = "model::zindo";

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Equal length and the same members both ways; order and repetition count for nothing else.
bool tags_differ(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // With equal sizes, membership alone decides: [a, a, b] and [a, b, b] count as equal, while [a,
  // b] and [a, b, b] already differ here.
  if (a.size() != b.size()) return true;
  for (const auto& t : b) {
    if (!contains(a, t)) return true;
  }
  for (const auto& t : a) {
    if (!contains(b, t)) return true;
  }
  return false;
}

bool shops_differ(const ZindoShop& a, const ZindoShop& b) {
  // Compared field by field: a field added to ZindoShop is ignored until it is listed here. An
  // absent thumbnail differs from an empty one.
  return a.subdomain != b.subdomain || a.name != b.name || a.thumbnail_url != b.thumbnail_url;
}

bool categories_differ(const ZindoCategory& a, const ZindoCategory& b) {
  return a.parent != b.parent || a.sub.id != b.sub.id || a.sub.name != b.sub.name;
}

// The first entry wins when an id repeats. The pointer refers into `list`, so it holds only while
// that vector lives unchanged.
const ZindoVariation* first_with_id(const std::vector<ZindoVariation>& list, int64_t id) {
  for (const auto& v : list) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// The distinct variation ids of a record, in the order they first occur.
std::vector<int64_t> distinct_ids(const std::vector<ZindoVariation>& list) {
  std::vector<int64_t> ids;
  for (const auto& v : list) {
    if (std::find(ids.begin(), ids.end(), v.id) == ids.end()) ids.push_back(v.id);
  }
  return ids;
}

void info(const std::string& line) { logging::log(logging::Level::Info, kTarget, line); }

// Image links may carry signed values; the diff lines show them as every logged URL is shown.
std::optional<std::string> shown_url(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  return logging::url_text(*url);
}

// Takes the shop by value, so replacing the link leaves the caller's item untouched.
ZindoShop shown_shop(ZindoShop shop) {
  shop.thumbnail_url = shown_url(shop.thumbnail_url);
  return shop;
}

}  // namespace

std::vector<ZindoDownloadable> clone_zindo_downloadables(const std::vector<ZindoDownloadable>& downloadables) {
  return downloadables;
}

std::vector<std::vector<ZindoTrack>> clone_zindo_track_lists(const std::vector<std::vector<ZindoTrack>>& lists) {
  return lists;
}

bool has_changes(const ZindoItem& old_item, const ZindoItem& new_item) {
  if (old_item.name != new_item.name) return true;
  if (shops_differ(old_item.shop, new_item.shop)) return true;
  if (old_item.thumbnail_url != new_item.thumbnail_url) return true;
  if (old_item.description != new_item.description) return true;
  if (categories_differ(old_item.category, new_item.category)) return true;
  if (old_item.adult != new_item.adult) return true;
  if (tags_differ(old_item.tags, new_item.tags)) return true;
  if (!same_instant(old_item.published_at, new_item.published_at)) return true;
  // Walks the old ids, so a removed or renamed variation is found, but one that only the new
  // record has is not looked at. A repeated id is checked once, by its first entry on either side.
  // With old ids 1, 1, 2 and new ids 2, 3, id 1 is missing and the answer is true.
  for (int64_t id : distinct_ids(old_item.variations)) {
    const ZindoVariation* now = first_with_id(new_item.variations, id);
    if (now == nullptr) return true;
    // The lookup in the old list cannot give null, as the id was taken from that list.
    if (first_with_id(old_item.variations, id)->name != now->name) return true;
  }
  return false;
}

void log_diff(const ZindoItem& old_item, const ZindoItem& new_item) {
  if (!logging::enabled(logging::Level::Info, kTarget)) return;
  using describe::debug_text;

  // This line and the closing one are written even if nothing between them differs.
  info(fmt::format("--- ZindoItem diff ({}) ---", old_item.id));
  if (old_item.name != new_item.name) info(fmt::format("name: {} -> {}", old_item.name, new_item.name));
  if (shops_differ(old_item.shop, new_item.shop)) {
    info(fmt::format("shop: {} -> {}", debug_text(shown_shop(old_item.shop)), debug_text(shown_shop(new_item.shop))));
  }
  if (old_item.thumbnail_url != new_item.thumbnail_url) {
    info(fmt::format("thumbnail_url: {} -> {}", debug_text(shown_url(old_item.thumbnail_url)),
                     debug_text(shown_url(new_item.thumbnail_url))));
  }
  if (old_item.description != new_item.description) info("description changed (omit diff)");
  if (categories_differ(old_item.category, new_item.category)) {
    info(fmt::format("category: {} -> {}", debug_text(old_item.category), debug_text(new_item.category)));
  }
  if (old_item.adult != new_item.adult) info(fmt::format("adult: {} -> {}", old_item.adult, new_item.adult));
  // Plain inequality is wider than tags_differ: going from [a, b] to [b, a] enters this block, but
  // both lists stay empty and no line is written.
  if (old_item.tags != new_item.tags) {
    std::vector<std::string> added;
    std::vector<std::string> removed;
    for (const auto& t : new_item.tags) {
      if (!contains(old_item.tags, t)) added.push_back(t);
    }
    for (const auto& t : old_item.tags) {
      if (!contains(new_item.tags, t)) removed.push_back(t);
    }
    if (!added.empty() || !removed.empty()) {
      info(fmt::format("tags: added: {}, removed: {}", debug_text(added), debug_text(removed)));
    }
  }
  if (!same_instant(old_item.published_at, new_item.published_at)) {
    info(fmt::format("published_at: {} -> {}", debug_text(old_item.published_at), debug_text(new_item.published_at)));
  }
  for (int64_t id : distinct_ids(old_item.variations)) {
    const ZindoVariation* now = first_with_id(new_item.variations, id);
    if (now == nullptr) {
      info(fmt::format("variation (ID: {}) deleted", id));
      continue;
    }
    const ZindoVariation* before = first_with_id(old_item.variations, id);
    if (before->name != now->name) {
      info(fmt::format("variation name (ID: {}): {} -> {}", id, debug_text(before->name), debug_text(now->name)));
    }
  }
  info("--- ZindoItem diff end ---");
}

}  // namespace model::zindo
