/*
 * Pins the exact JSON text and the event names of the import records, comparing whole strings so
 * that a change of key order, key spelling or number format fails the test.
 */
#include <gtest/gtest.h>

#include <limits>

#include "zindo/import_handler/events.h"

namespace {
using namespace zindo::import_handler;

TEST(ImportRecords, JsonForms) {
  definitions::ImportItem item;
  item.import_ids = {4, 7};
  item.zindo_item_id = 123;
  item.variation_ids = {9, 9};
  item.name = "モデル \"A\"\n";
  item.shop_name = "shop";
  item.phase = definitions::ImportPhase::DownloadSkipped;
  // JSON has no NaN, so the expected text carries null here, just as it does for the thumbnail
  // that is still unset.
  item.progress = std::numeric_limits<double>::quiet_NaN();
  item.total_files = 2;
  EXPECT_EQ(*model::describe::to_json(item),
            R"({"importIds":[4,7],"zindoItemId":123,"variationIds":[9,9],"name":"モデル \"A\"\n","shopName":"shop",)"
            R"("thumbnail":null,"phase":"DownloadSkipped","progress":null,"totalFiles":2,"downloadCompletedFiles":0})");
  item.thumbnail = model::items::Thumbnail::url("https://x/y.png");
  // A double keeps its decimal point even when whole: 50 is expected as 50.0, while the integer 2
  // in totalFiles stays 2.
  item.progress = 50;
  EXPECT_NE(model::describe::to_json(item)->find(
                R"("thumbnail":{"type":"url","value":"https://x/y.png"},"phase":"DownloadSkipped","progress":50.0)"),
            std::string::npos);

  EXPECT_EQ(*model::describe::to_json(events::ImportProgressEvent{}), R"({"items":[]})");
  EXPECT_EQ(*model::describe::to_json(events::ImportFailedEvent{std::nullopt, "boom"}),
            R"({"name":null,"error":"boom"})");
  EXPECT_EQ(model::describe::event_name<events::ImportProgressEvent>(), "import-progress-event");
  EXPECT_EQ(model::describe::event_name<events::ImportFailedEvent>(), "import-failed-event");
}

}  // namespace
