/*
 * Checks how the import entries of single files are combined into one record per item, and which
 * entries are dropped once their item has ended. Tests build entries with entry, key them by
 * import id with map_of and hand the map to aggregate_import_items or remove_finished_entries.
 * These work on plain values, so no runtime, lock or channel is involved. The order in which the
 * map is visited must not affect the results, and the tests are written so as not to depend on it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "zindo/import_handler/common.h"

namespace zindo::import_handler::common {
namespace {

using definitions::ImportPhase;

// The defaults describe a plain file of variation 100. Passing nullopt as progress stands for a
// file that has reported no figure yet.
ImportEntry entry(int64_t import_id, int64_t item, ImportPhase phase, std::optional<double> progress, bool zip = false,
                  int64_t variation = 100) {
  ImportEntry e;
  e.import_id = import_id;
  e.zindo_item_id = item;
  e.variation_id = variation;
  e.name = "Item";
  e.shop_name = "Shop";
  e.is_zip = zip;
  e.phase = phase;
  e.progress = progress;
  return e;
}

EntryMap map_of(const std::vector<ImportEntry>& entries) {
  EntryMap map;
  // emplace keeps the first entry of a repeated import id, so the ids within one case must differ
  // or a file would silently go missing.
  for (const auto& e : entries) map.emplace(e.import_id, e);
  return map;
}

TEST(Aggregate, ProgressIsTheMeanOfWeightedContributions) {
  struct Case {
    const char* name;
    std::vector<ImportEntry> entries;
    double progress;
    ImportPhase phase;
  };
  // A plain file counts with its own figure, so 40 and 80 give 60. A zip's download fills the
  // first 70 points and its extraction the other 30: 50 while downloading gives 35, and 50 while
  // extracting gives 70 + 15 = 85. A missing figure counts as 0 within its phase. Finished files
  // stay in the mean: (100 + 100 + 10) / 3 = 70.
  const std::vector<Case> cases{
      {"two plain files",
       {entry(1, 1, ImportPhase::Downloading, 40), entry(2, 1, ImportPhase::Downloading, 80)},
       60,
       ImportPhase::Downloading},
      {"zip downloading", {entry(1, 1, ImportPhase::Downloading, 50, true)}, 35, ImportPhase::Downloading},
      {"zip extracting", {entry(1, 1, ImportPhase::Extracting, 50, true)}, 85, ImportPhase::Extracting},
      {"zip extracting, no figure",
       {entry(1, 1, ImportPhase::Extracting, std::nullopt, true)},
       70,
       ImportPhase::Extracting},
      {"queued, no figure", {entry(1, 1, ImportPhase::Queue, std::nullopt)}, 0, ImportPhase::Queue},
      {"one done, one running: not yet ended",
       {entry(1, 1, ImportPhase::Completed, 100), entry(2, 1, ImportPhase::Completed, 100),
        entry(3, 1, ImportPhase::Downloading, 10)},
       70,
       ImportPhase::Downloading},
      {"all skipped", {entry(1, 1, ImportPhase::DownloadSkipped, std::nullopt)}, 0, ImportPhase::DownloadSkipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = aggregate_import_items(map_of(c.entries));
    ASSERT_EQ(items.size(), 1u);
    const auto& item = items.at(1);
    EXPECT_DOUBLE_EQ(*item.progress, c.progress);
    // A lone file's phase is the item's phase. For several files with one still running, the test
    // asks for no particular phase.
    if (c.entries.size() == 1) {
      EXPECT_EQ(item.phase, c.phase);
    }
    EXPECT_EQ(item.total_files, c.entries.size());
    // The count stays 0 even in the case with two Completed files.
    EXPECT_EQ(item.download_completed_files, 0u);
  }
}

// Once no file of an item is active, the item has ended: Failed when any file failed, else
// Completed (DownloadSkipped when all were skipped), whatever file the map visits last.
TEST(Aggregate, EndedItemsShowTheirEndNeverExtracting) {
  struct Case {
    std::vector<ImportEntry> entries;
    ImportPhase phase;
    double progress;
  };
  // The mixed pairs come twice with their import ids swapped, so a result that hung on the
  // visiting order would fail one of them. A failed or skipped file adds 0 to the mean, hence (100
  // + 0) / 2 = 50.
  const std::vector<Case> cases{
      {{entry(1, 1, ImportPhase::Completed, 100), entry(2, 1, ImportPhase::Failed, 0)}, ImportPhase::Failed, 50},
      {{entry(2, 1, ImportPhase::Completed, 100), entry(1, 1, ImportPhase::Failed, 0)}, ImportPhase::Failed, 50},
      {{entry(1, 1, ImportPhase::Completed, 100), entry(2, 1, ImportPhase::DownloadSkipped, std::nullopt)},
       ImportPhase::Completed,
       50},
      {{entry(2, 1, ImportPhase::Completed, 100), entry(1, 1, ImportPhase::DownloadSkipped, std::nullopt)},
       ImportPhase::Completed,
       50},
      {{entry(1, 1, ImportPhase::DownloadSkipped, std::nullopt),
        entry(2, 1, ImportPhase::DownloadSkipped, std::nullopt)},
       ImportPhase::DownloadSkipped,
       0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto items = aggregate_import_items(map_of(cases[i].entries));
    EXPECT_EQ(items.at(1).phase, cases[i].phase);
    EXPECT_DOUBLE_EQ(*items.at(1).progress, cases[i].progress);
  }
}

TEST(Aggregate, ListsEveryFileAndFollowsTheFilter) {
  auto map = map_of({entry(1, 1, ImportPhase::Downloading, 10, false, 100),
                     entry(2, 1, ImportPhase::Downloading, 20, false, 100), entry(3, 2, ImportPhase::Queue, 0)});
  auto all = aggregate_import_items(map);
  ASSERT_EQ(all.size(), 2u);
  const auto& one = all.at(1);
  EXPECT_EQ(one.variation_ids, (std::vector<int64_t>{100, 100}));  // once per file
  ASSERT_EQ(one.import_ids.size(), 2u);
  // The order of the ids is left open, so their sum is checked: 1 + 2 = 3.
  EXPECT_EQ(one.import_ids[0] + one.import_ids[1], 3);
  EXPECT_EQ(one.thumbnail, std::nullopt);

  ItemFilter only_two{2};
  auto filtered = aggregate_import_items(map, &only_two);
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_TRUE(filtered.contains(2));
  // An empty filter selects nothing, whereas leaving the filter out, as in the first call, selects
  // every item.
  ItemFilter none;
  EXPECT_TRUE(aggregate_import_items(map, &none).empty());
}

// Item 1 keeps its finished file 1 because file 2 is still extracting, and dropping it would lower
// the item's mean. Items 2 and 3 have no active file left and go entirely, while item 4 is still
// queued and stays.
TEST(Prune, RemovesOnlyItemsWithNoActiveFile) {
  auto map = map_of({entry(1, 1, ImportPhase::Completed, 100), entry(2, 1, ImportPhase::Extracting, 5, true),
                     entry(3, 2, ImportPhase::Completed, 100), entry(4, 2, ImportPhase::Failed, 0),
                     entry(5, 3, ImportPhase::DownloadSkipped, std::nullopt), entry(6, 4, ImportPhase::Queue, 0)});
  remove_finished_entries(map);
  std::vector<int64_t> left;
  for (const auto& [id, e] : map) left.push_back(id);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int64_t>{1, 2, 6}));
  EntryMap empty;
  remove_finished_entries(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace zindo::import_handler::common
