#pragma once
// The entry map of file imports, the reports about them, and turning the map into the per-item
// records the download sheet shows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "runtime/async_mutex.h"
#include "zindo/import_handler/definitions.h"

namespace zindo::import_handler::common {

using definitions::ImportItem;
using definitions::ImportPhase;

// One file import (or one skipped item).
struct ImportEntry {
  std::optional<double> progress;  // percent of the current phase; absent while there is no figure
  std::string name;
  std::string shop_name;
  std::optional<std::string> thumbnail_url;
  int64_t import_id = 0;
  int64_t zindo_item_id = 0;
  int64_t variation_id = 0;
  bool is_zip = false;
  ImportPhase phase = ImportPhase::Queue;
};

using EntryMap = std::unordered_map<int64_t, ImportEntry>;
using EntriesHandle = std::shared_ptr<runtime::AsyncMutex<EntryMap>>;

// A report about one file import: on the file's watch channel and on the emitter's channel.
struct ProgressMessage {
  int64_t import_id = 0;
  double progress = 0.0;
  ImportPhase phase = ImportPhase::Queue;
  bool operator==(const ProgressMessage&) const = default;
};
struct DownloadSkippedMessage {
  int64_t import_id = 0;
  bool operator==(const DownloadSkippedMessage&) const = default;
};
struct CompletedMessage {
  int64_t import_id = 0;
  bool operator==(const CompletedMessage&) const = default;
};
struct FailedMessage {
  std::string error;
  int64_t import_id = 0;
  bool operator==(const FailedMessage&) const = default;
};
using ImportEventMessage = std::variant<ProgressMessage, DownloadSkippedMessage, CompletedMessage, FailedMessage>;

using ItemFilter = std::unordered_set<int64_t>;

// One record per marketplace item of the entries (only the filter's items when one is given).
// The caller holds the map's mutex.
std::unordered_map<int64_t, ImportItem> aggregate_import_items(const EntryMap& entries,
                                                               const ItemFilter* filter = nullptr);

// Drops every entry of the items none of whose files is still queued, downloading or extracting.
void remove_finished_entries(EntryMap& entries);

}  // namespace zindo::import_handler::common
