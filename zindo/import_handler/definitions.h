#pragma once
// The import state of files and marketplace items as the download sheet shows it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/describe.h"
#include "model/items.h"
#include "zindo/import_handler/download_manager.h"

namespace zindo::import_handler::definitions {

enum class ImportPhase { Queue, Downloading, Extracting, Completed, DownloadSkipped, Failed };

// One marketplace item, aggregated over its file imports.
struct ImportItem {
  std::vector<int64_t> import_ids;
  int64_t zindo_item_id = 0;
  std::vector<int64_t> variation_ids;  // one per import id, in the same order
  std::string name;
  std::string shop_name;
  std::optional<model::items::Thumbnail> thumbnail;
  ImportPhase phase = ImportPhase::Queue;
  std::optional<double> progress;  // percent; null when absent or not finite
  uint64_t total_files = 0;
  uint64_t download_completed_files = 0;
  bool operator==(const ImportItem&) const = default;
};

constexpr auto describe_type(model::describe::tag<ImportPhase>) {
  using model::describe::value;
  return model::describe::enumeration<ImportPhase>(
      "ImportPhase", "::zindo::import_handler::definitions:4:50", value(ImportPhase::Queue, "Queue"),
      value(ImportPhase::Downloading, "Downloading"), value(ImportPhase::Extracting, "Extracting"),
      value(ImportPhase::Completed, "Completed"), value(ImportPhase::DownloadSkipped, "DownloadSkipped"),
      value(ImportPhase::Failed, "Failed"));
}

constexpr auto describe_type(model::describe::tag<ImportItem>) {
  using model::describe::field;
  return model::describe::record<ImportItem>(
      "ImportItem", "::zindo::import_handler::definitions:30:35",
      field(&ImportItem::import_ids, "importIds", "import_ids"),
      field(&ImportItem::zindo_item_id, "zindoItemId", "zindo_item_id"),
      field(&ImportItem::variation_ids, "variationIds", "variation_ids"), field(&ImportItem::name, "name"),
      field(&ImportItem::shop_name, "shopName", "shop_name"), field(&ImportItem::thumbnail, "thumbnail"),
      field(&ImportItem::phase, "phase"), field(&ImportItem::progress, "progress"),
      field(&ImportItem::total_files, "totalFiles", "total_files"),
      field(&ImportItem::download_completed_files, "downloadCompletedFiles", "download_completed_files"));
}

// One file to import, built by the item-import execution and consumed by the import handler.
struct ImportFileRequest {
  std::string name;  // the marketplace item's name
  std::string shop_name;
  std::string url;                    // the download URL, in the serialised form of the URL that was checked
  std::filesystem::path destination;  // item folder / a file name that was free when chosen
  std::string filename;
  std::optional<std::string> thumbnail_url;
  int64_t zindo_item_id = 0;
  int64_t variation_id = 0;
  bool is_zip = false;  // `filename`, ASCII-lower-cased, ends with ".zip"

  // The record of a finished import: downloaded, with the item's names and picture.
  download_manager::ImportCompletedItem into_completed_item() && {
    download_manager::ImportCompletedItem item;
    item.zindo_item_id = zindo_item_id;
    item.name = std::move(name);
    item.shop_name = std::move(shop_name);
    if (thumbnail_url) item.thumbnail = model::items::Thumbnail::url(std::move(*thumbnail_url));
    item.downloaded = true;
    return item;
  }
};

}  // namespace zindo::import_handler::definitions
