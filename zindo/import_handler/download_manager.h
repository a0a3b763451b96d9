#pragma once
// The finished and skipped imports of this run, and the switch that skips downloads. Nothing of
// it is stored: every start begins with an empty list and downloads enabled.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/describe.h"
#include "model/items.h"
#include "runtime/async_mutex.h"

namespace zindo::import_handler::download_manager {

struct ImportCompletedItem {
  int64_t zindo_item_id = 0;
  std::string name;
  std::string shop_name;
  std::optional<model::items::Thumbnail> thumbnail;
  bool downloaded = false;  // false: registered while downloads were skipped
  bool operator==(const ImportCompletedItem&) const = default;
};

constexpr auto describe_type(model::describe::tag<ImportCompletedItem>) {
  using model::describe::field;
  return model::describe::record<ImportCompletedItem>(
      "ImportCompletedItem", "::zindo::import_handler::download_manager:20:35",
      field(&ImportCompletedItem::zindo_item_id, "zindoItemId", "zindo_item_id"),
      field(&ImportCompletedItem::name, "name"), field(&ImportCompletedItem::shop_name, "shopName", "shop_name"),
      field(&ImportCompletedItem::thumbnail, "thumbnail"), field(&ImportCompletedItem::downloaded, "downloaded"));
}

struct DownloadManager {
  std::vector<ImportCompletedItem> items;  // oldest first, one record per item
  bool skip_file_download = false;

  // Replaces the item's record, if any, and puts the new one last.
  void add(ImportCompletedItem item) {
    std::erase_if(items, [&item](const ImportCompletedItem& held) { return held.zindo_item_id == item.zindo_item_id; });
    items.push_back(std::move(item));
  }
};

using DownloadManagerState = runtime::AsyncMutex<DownloadManager>;
using DownloadManagerHandle = std::shared_ptr<DownloadManagerState>;

}  // namespace zindo::import_handler::download_manager
