/*
 * Folds the map of single file imports into one record per item, and drops the items whose files
 * have all ended. The fold passes over the entries once, summing progress and noting phases, then
 * over the items, turning sums into means and settling each phase. Both jobs rely on is_active to
 * tell running files from ended ones.
 */
#include "zindo/import_handler/common.h"

namespace zindo::import_handler::common {
namespace {

bool is_active(ImportPhase phase) {
  return phase == ImportPhase::Queue || phase == ImportPhase::Downloading || phase == ImportPhase::Extracting;
}

// A ZIP archive's download fills 0 to 70 of its share and its unpacking 70 to 100.
double contribution(const ImportEntry& entry) {
  const double p = entry.progress.value_or(0.0);
  // A ZIP downloading at 50 percent counts as 35 and one unpacking at 50 as 85; unpacking without
  // a figure yet counts as 70, so the bar does not fall back.
  if (entry.is_zip && entry.phase == ImportPhase::Downloading) return entry.progress ? 0.7 * p : 0.0;
  if (entry.is_zip && entry.phase == ImportPhase::Extracting) return entry.progress ? 70.0 + 0.3 * p : 70.0;
  return p;
}

// What each item's files say once folded in: still running, any failed, all skipped.
struct Summary {
  bool active = false;
  bool failed = false;
  // Starts true because it is narrowed with "and": one file in another phase makes it false for
  // good.
  bool all_skipped = true;
};

}  // namespace

std::unordered_map<int64_t, ImportItem> aggregate_import_items(const EntryMap& entries, const ItemFilter* filter) {
  std::unordered_map<int64_t, ImportItem> items;
  std::unordered_map<int64_t, Summary> summaries;
  for (const auto& [id, entry] : entries) {
    if (filter != nullptr && !filter->contains(entry.zindo_item_id)) continue;
    const double c = contribution(entry);
    auto [it, added] = items.try_emplace(entry.zindo_item_id);
    ImportItem& item = it->second;
    // Names and picture come from whichever entry is visited first; the map has no fixed order.
    if (added) {
      item.zindo_item_id = entry.zindo_item_id;
      item.name = entry.name;
      item.shop_name = entry.shop_name;
      if (entry.thumbnail_url) item.thumbnail = model::items::Thumbnail::url(*entry.thumbnail_url);
      item.progress = 0.0;
    }
    item.import_ids.push_back(entry.import_id);
    item.variation_ids.push_back(entry.variation_id);
    item.total_files += 1;
    *item.progress += c;
    item.phase = entry.phase;
    Summary& summary = summaries[entry.zindo_item_id];
    summary.active = summary.active || is_active(entry.phase);
    summary.failed = summary.failed || entry.phase == ImportPhase::Failed;
    summary.all_skipped = summary.all_skipped && entry.phase == ImportPhase::DownloadSkipped;
  }
  for (auto& [id, item] : items) {
    *item.progress /= static_cast<double>(item.total_files);
    // The first pass fills both maps together, so the summary exists and total_files is at least
    // 1.
    const Summary& summary = summaries[id];
    if (!summary.active) {
      // Every file has ended: the item has ended too, whichever file was visited last.
      item.phase = summary.failed        ? ImportPhase::Failed
                   : summary.all_skipped ? ImportPhase::DownloadSkipped
                                         : ImportPhase::Completed;
    } else if (item.phase == ImportPhase::Completed && *item.progress < 100.0) {
      item.phase = ImportPhase::Extracting;
    }
  }
  return items;
}

void remove_finished_entries(EntryMap& entries) {
  std::unordered_set<int64_t> finished;
  // Collects every item first and strikes out the active ones afterwards, so the order of entries
  // does not matter.
  for (const auto& [id, entry] : entries) finished.insert(entry.zindo_item_id);
  for (const auto& [id, entry] : entries)
    if (is_active(entry.phase)) finished.erase(entry.zindo_item_id);
  if (finished.empty()) return;
  std::erase_if(entries, [&finished](const auto& pair) { return finished.contains(pair.second.zindo_item_id); });
}

}  // namespace zindo::import_handler::common
