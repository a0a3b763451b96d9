// Comparison of a stored and a refreshed marketplace item, and the difference log.
#include <gtest/gtest.h>

#include <functional>

#include "model/zindo.h"
#include "testing/capture_logger.h"
#include "testing/tz_scope.h"

namespace {

using namespace model::zindo;

// Gives each caller a fresh item to change. The shop has no thumbnail and variation 2 has no name,
// so cases can make a value appear; the item thumbnail is set, so another case can make one
// vanish.
ZindoItem base() {
  ZindoItem item;
  item.id = 48213;
  item.name = "Item";
  item.shop = ZindoShop{"shop", "Shop", std::nullopt};
  item.thumbnail_url = "https://example.com/a.png";
  item.description = "desc";
  item.category = ZindoCategory{"Parent", ZindoCategoryElement{208, "Child"}};
  item.adult = false;
  item.tags = {"a", "b"};
  // The offset is written out, 32400 seconds or nine hours, so this value does not depend on the
  // zone in force.
  item.published_at = core::DateTime{1768359600, 0, 32400};
  item.variations = {ZindoVariation{1, "Full", std::nullopt}, ZindoVariation{2, std::nullopt, std::nullopt}};
  return item;
}

// Runs log_diff and returns just the messages, checking on the way that each record has the
// expected target and level. The capture is obtained before the call so that the records land in
// it.
std::vector<std::string> diff_lines(const ZindoItem& a, const ZindoItem& b) {
  auto& logs = testing_support::capture_logs();
  log_diff(a, b);
  std::vector<std::string> out;
  for (auto& r : logs.take()) {
    EXPECT_EQ(r.target, "model::zindo");
    EXPECT_EQ(r.level, logging::Level::Info);
    out.push_back(std::move(r.message));
  }
  return out;
}

// The expected result of has_changes and the expected log lines are kept apart because they can
// disagree: a repeated tag counts as a change but produces no line.
struct Case {
  const char* name;
  std::function<void(ZindoItem&)> change;  // applied to the refreshed copy
  bool changed;
  std::vector<std::string> lines;  // between the first and the last line
};

TEST(ZindoDiff, ComparedFieldsAndTheirLogLines) {
  testing_support::TzScope tz("Asia/Tokyo");
  // Reordered tags are equal, while an extra "b" is a change that the log, listing only tags
  // gained or lost, does not show. Times are compared as instants, so another offset alone is no
  // change. Variations are matched by id: a deletion or a new name counts, but an addition, a new
  // order or another order_id does not. The item's own id is not compared either.
  const std::vector<Case> cases = {
      {"identical", [](ZindoItem&) {}, false, {}},
      {"name", [](ZindoItem& i) { i.name = "New"; }, true, {"name: Item -> New"}},
      {"shop thumbnail appears",
       [](ZindoItem& i) { i.shop.thumbnail_url = "u"; },
       true,
       {R"(shop: ZindoShop { subdomain: "shop", name: "Shop", thumbnail_url: None } -> ZindoShop { subdomain: "shop", name: "Shop", thumbnail_url: Some("u") })"}},
      {"item thumbnail goes",
       [](ZindoItem& i) { i.thumbnail_url.reset(); },
       true,
       {R"(thumbnail_url: Some("https://example.com/a.png") -> None)"}},
      {"description", [](ZindoItem& i) { i.description = "other"; }, true, {"description changed (omit diff)"}},
      {"sub category id",
       [](ZindoItem& i) { i.category.sub.id = 209; },
       true,
       {R"(category: ZindoCategory { parent: "Parent", sub: ZindoCategoryElement { id: 208, name: "Child" } } -> ZindoCategory { parent: "Parent", sub: ZindoCategoryElement { id: 209, name: "Child" } })"}},
      {"adult", [](ZindoItem& i) { i.adult = true; }, true, {"adult: false -> true"}},
      {"tags reordered", [](ZindoItem& i) { i.tags = {"b", "a"}; }, false, {}},
      {"tag repeated", [](ZindoItem& i) { i.tags = {"a", "b", "b"}; }, true, {}},
      {"tag swapped", [](ZindoItem& i) { i.tags = {"a", "c"}; }, true, {R"(tags: added: ["c"], removed: ["b"])"}},
      {"publication instant",
       [](ZindoItem& i) { i.published_at.nanos = 1000; },
       true,
       {"published_at: 2026-01-14T12:00:00+09:00 -> 2026-01-14T12:00:00.000001+09:00"}},
      {"same instant other offset", [](ZindoItem& i) { i.published_at.offset_seconds = 0; }, false, {}},
      {"variation added", [](ZindoItem& i) { i.variations.push_back({3, "New", std::nullopt}); }, false, {}},
      {"variation reordered", [](ZindoItem& i) { std::swap(i.variations[0], i.variations[1]); }, false, {}},
      {"order id only", [](ZindoItem& i) { i.variations[0].order_id = 5; }, false, {}},
      {"item id only", [](ZindoItem& i) { i.id = 1; }, false, {}},
      {"variation deleted",
       [](ZindoItem& i) { i.variations.erase(i.variations.begin()); },
       true,
       {"variation (ID: 1) deleted"}},
      {"variation named",
       [](ZindoItem& i) { i.variations[1].name = "Full"; },
       true,
       {R"(variation name (ID: 2): None -> Some("Full"))"}},
  };
  for (const auto& c : cases) {
    // Both items are built anew for each case, so a change made by one case cannot leak into the
    // next.
    const ZindoItem old_item = base();
    ZindoItem new_item = base();
    c.change(new_item);
    EXPECT_EQ(has_changes(old_item, new_item), c.changed) << c.name;
    // The first and last lines are logged even when nothing differs. The id in the heading is that
    // of the old item: the "item id only" case sets the new one to 1 and still expects 48213.
    std::vector<std::string> expected = {"--- ZindoItem diff (48213) ---"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.emplace_back("--- ZindoItem diff end ---");
    EXPECT_EQ(diff_lines(old_item, new_item), expected) << c.name;
  }
}

TEST(ZindoDiff, RepeatedOldTagsAndEveryLineInOrder) {
  testing_support::TzScope tz("UTC");
  ZindoItem old_item = base();
  // Both lists have two tags and each old tag is also in the new list, so comparing lengths and
  // looking up old tags in the new list would find no difference. Only the added "b" reveals it.
  old_item.tags = {"a", "a"};
  ZindoItem new_item = base();
  new_item.tags = {"a", "b"};
  EXPECT_TRUE(has_changes(old_item, new_item));
  // Index 1 is the line right after the heading, since no field logged before the tags differs.
  EXPECT_EQ(diff_lines(old_item, new_item)[1], R"(tags: added: ["b"], removed: [])");

  new_item = base();
  new_item.name = "N";
  new_item.shop.name = "S";
  new_item.thumbnail_url = "t";
  new_item.description = "d";
  new_item.category.parent = "P";
  new_item.adult = true;
  new_item.tags = {"x"};
  new_item.published_at.unix_seconds += 1;
  // Dropping variation 1 and naming variation 2 gives two lines from a single assignment.
  new_item.variations = {ZindoVariation{2, "Two", std::nullopt}};
  // A new base is passed as the old item because old_item had its tags altered above.
  const auto lines = diff_lines(base(), new_item);
  // Twelve lines are the heading, eight field lines, two variation lines and the closing line. The
  // assertion also keeps the loop below inside the array of prefixes.
  ASSERT_EQ(lines.size(), 12u);
  // The time is expected with +09:00 although the zone set for this test is UTC, so the log uses
  // the offset stored in the value.
  const char* prefixes[] = {"--- ZindoItem diff",
                            "name:",
                            "shop:",
                            "thumbnail_url:",
                            "description changed",
                            "category:",
                            "adult:",
                            "tags:",
                            "published_at: 2026-01-14T12:00:00+09:00 ->",
                            "variation (ID: 1) deleted",
                            "variation name (ID: 2): None -> Some(\"Two\")",
                            "--- ZindoItem diff end ---"};
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
}

TEST(ZindoDiff, NothingWhenInfoIsFilteredOut) {
  auto& logs = testing_support::capture_logs();
  // With the threshold above Info even the heading and closing lines must be missing, not only the
  // difference itself.
  logs.set_level(logging::Level::Warn);
  ZindoItem changed = base();
  changed.name = "x";
  log_diff(base(), changed);
  EXPECT_TRUE(logs.take().empty());
}

TEST(ZindoCopies, ShareNothingWithTheSource) {
  std::vector<ZindoDownloadable> source = {{"a.zip", core::DateTime{1, 0, 0}, core::DateTime{2, 0, 0}, 0}};
  auto copy = clone_zindo_downloadables(source);
  copy[0].name = "b.zip";
  EXPECT_EQ(source[0].name, "a.zip");
  // The second inner list is empty on purpose, to show that the copy keeps it and does not skip
  // it.
  std::vector<std::vector<ZindoTrack>> tracks = {{{"t", "a", "aa", 1}}, {}};
  auto tcopy = clone_zindo_track_lists(tracks);
  EXPECT_EQ(tcopy, tracks);
  // Clearing an inner list of the copy must leave the source's list at one track, which would fail
  // if the inner lists were shared.
  tcopy[0].clear();
  EXPECT_EQ(tracks[0].size(), 1u);
}

}  // namespace
