// JSON and debug forms of the records.
#include <gtest/gtest.h>

#include <cmath>

#include "model/dir_entry.h"
#include "model/events.h"
#include "model/items.h"
#include "model/lists.h"
#include "model/notification.h"
#include "model/preference.h"
#include "model/search_filter.h"
#include "model/smart_lists.h"
#include "model/update_progress.h"
#include "model/zindo.h"
#include "testing/tz_scope.h"

namespace {

using model::describe::debug_text;
using testing_support::TzScope;

// 2026-01-14T03:00:00Z, noon in Tokyo.
constexpr int64_t kNoonTokyo = 1768359600;

// Turns a value into its JSON text for the comparisons below. A failed conversion is recorded as a
// test failure without stopping the test, and the empty string returned then fails the caller's
// comparison too. The streamed r.error() is evaluated only when the check fails, so it is not read
// on a successful result.
template <class T>
std::string json(const T& v) {
  auto r = model::describe::to_json(v);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or("");
}

// Fills every part of an item, with a quote in the name, a line break in the description and a
// second variation whose optional values are both absent. The publication time goes through
// to_local, so the caller must set the time zone before calling this.
model::zindo::ZindoItem sample_item() {
  using namespace model::zindo;
  ZindoItem item;
  item.id = 48213;
  item.name = "Avatar \"Mofu\"";
  item.shop = ZindoShop{"mofu-shop", "Mofu Shop", "https://example.com/shop.png"};
  item.thumbnail_url = "https://example.com/item.png";
  item.description = "line 1\nline 2";
  item.category = ZindoCategory{"3D Models", ZindoCategoryElement{208, "Avatars"}};
  item.adult = false;
  item.tags = {"avatar", "VRChat"};
  item.published_at = core::to_local(kNoonTokyo);
  item.variations = {ZindoVariation{1, "Full", 900}, ZindoVariation{2, std::nullopt, std::nullopt}};
  return item;
}

// Compares the whole text, so a renamed, moved or dropped key fails here. The expected text is a
// raw string: \" and \n in it are the two-character JSON escapes, whereas the sample holds a real
// quote and a real line break. Note that order_id keeps its underscore while thumbnailUrl and
// publishedAt do not.
TEST(ZindoJson, CompleteItemKeysInDeclarationOrder) {
  TzScope tz("Asia/Tokyo");
  EXPECT_EQ(json(sample_item()),
            R"({"id":48213,"name":"Avatar \"Mofu\"","shop":{"subdomain":"mofu-shop","name":"Mofu Shop",)"
            R"("thumbnailUrl":"https://example.com/shop.png"},"thumbnailUrl":"https://example.com/item.png",)"
            R"("description":"line 1\nline 2","category":{"parent":"3D Models","sub":{"id":208,"name":"Avatars"}},)"
            R"("adult":false,"tags":["avatar","VRChat"],"publishedAt":"2026-01-14T12:00:00+09:00",)"
            R"("variations":[{"id":1,"name":"Full","order_id":900},{"id":2,"name":null,"order_id":null}]})");
}

// Absent optionals keep their key and are written as null, empty strings stay "" and empty lists
// stay []. A reader can therefore rely on every key being there, even for an item that is almost
// wholly default.
TEST(ZindoJson, AbsentValuesAreNullAndEmptyListsStay) {
  TzScope tz("UTC");
  model::zindo::ZindoItem item;
  item.id = -1;
  // 250,000,000 nanoseconds are a quarter of a second and print as .250, three digits with the
  // trailing zero kept.
  item.published_at = core::to_local(kNoonTokyo, 250'000'000);
  EXPECT_EQ(json(item),
            R"({"id":-1,"name":"","shop":{"subdomain":"","name":"","thumbnailUrl":null},"thumbnailUrl":null,)"
            R"("description":"","category":{"parent":"","sub":{"id":0,"name":""}},"adult":false,"tags":[],)"
            R"("publishedAt":"2026-01-14T03:00:00.250Z","variations":[]})");
}

TEST(DateTimeJson, FollowsTheLocalZone) {
  struct Case {
    const char* tz;
    uint32_t nanos;
    const char* expected;
  };
  // The fraction takes as many digit groups as it needs: none for 0, three for 250,000,000 ns
  // (.250) and six for 1000 ns (.000001). A zero offset is written as Z. New York is five hours
  // behind, so 03:00 on the 14th becomes 22:00 on the 13th.
  const Case cases[] = {
      {"Asia/Tokyo", 0, R"("2026-01-14T12:00:00+09:00")"},
      {"Asia/Tokyo", 250'000'000, R"("2026-01-14T12:00:00.250+09:00")"},
      {"UTC", 0, R"("2026-01-14T03:00:00Z")"},
      {"America/New_York", 1000, R"("2026-01-13T22:00:00.000001-05:00")"},
  };
  for (const auto& c : cases) {
    // The zone has to be in force before the list is built, because to_local is called while
    // building it.
    TzScope tz(c.tz);
    model::lists::List list{7, "t", std::nullopt, core::to_local(kNoonTokyo, c.nanos), core::to_local(kNoonTokyo)};
    const std::string text = json(list);
    // Searching with the key in front keeps updatedAt from matching by accident, since both fields
    // hold the same second.
    EXPECT_NE(text.find(std::string("\"createdAt\":") + c.expected), std::string::npos) << text;
  }
}

TEST(ItemsJson, ItemThumbnailAndLists) {
  TzScope tz("UTC");
  using model::items::Item;
  using model::items::Thumbnail;
  // Both absent optionals appear as null, including zindoItem, which would otherwise be a nested
  // object.
  EXPECT_EQ(json(Item{"u0000001", "Mine", "Me", std::nullopt, std::nullopt}),
            R"({"id":"u0000001","displayName":"Mine","shopName":"Me","thumbnail":null,"zindoItem":null})");
  EXPECT_EQ(json(Thumbnail::filename("a.png")), R"({"type":"filename","value":"a.png"})");
  // Quotes inside the value are escaped but slashes are left as they are.
  EXPECT_EQ(json(Thumbnail::url("https://x/\"q\"")), R"({"type":"url","value":"https://x/\"q\""})");

  const auto t = core::to_local(kNoonTokyo);
  // An empty description is a value of its own and stays "", in contrast to the null that an
  // absent one gives in the smart list below.
  EXPECT_EQ(json(model::lists::List{3, "Favourites", "", t, t}),
            R"({"id":3,"title":"Favourites","description":"","createdAt":"2026-01-14T03:00:00Z",)"
            R"("updatedAt":"2026-01-14T03:00:00Z"})");

  using namespace model::smart_lists;
  SmartList smart{5, "Safe", std::nullopt, std::nullopt, t, t};
  EXPECT_EQ(json(smart), R"({"id":5,"title":"Safe","description":null,"criteria":null,)"
                         R"("createdAt":"2026-01-14T03:00:00Z","updatedAt":"2026-01-14T03:00:00Z"})");
  // Only the criteria part is searched for, as the rest of the record was compared in full just
  // above. The empty text stays "" while the absent category becomes null, and the age restriction
  // is written by its enumerator name.
  smart.criteria = SmartListCriteria{"", std::nullopt, "Hair", AgeRestriction::AdultOnly, {"a", "b"}};
  EXPECT_NE(json(smart).find(R"("criteria":{"text":"","categoryName":null,"subcategoryName":"Hair",)"
                             R"("ageRestriction":"AdultOnly","tags":["a","b"]})"),
            std::string::npos);
}

TEST(NotificationJson, RecordAndContentForms) {
  TzScope tz("Asia/Tokyo");
  using model::notification::DownloadFailedDetails;
  using model::notification::Notification;
  using model::notification::NotificationContent;
  using model::notification::serialize_notification_content;

  // The instant is given in UTC, so 12:15:03 turns into 21:15:03 with the +09:00 offset of the
  // zone set above.
  const auto created = core::to_local(core::unix_from_civil(2025, 9, 1, 12, 15, 3));
  EXPECT_EQ(json(Notification{12, std::nullopt, NotificationContent::raw("Hello"), false, created}),
            R"({"id":12,"title":null,"content":{"type":"raw","data":"Hello"},"read":false,)"
            R"("createdAt":"2025-09-01T21:15:03+09:00"})");

  struct Case {
    NotificationContent content;
    std::string_view expected;
  };
  // The payload form depends on how many values a variant carries. One value is written directly
  // under data, as in "Hello"; two values become an array in order, such as [48213,{...}]. An
  // empty file list still takes its place in that array, giving [-4,[]].
  const Case cases[] = {
      {NotificationContent::raw("Hello"), R"({"type":"raw","data":"Hello"})"},
      {NotificationContent::external_link("https://example.com/?a=1&b=\"2\""),
       R"({"type":"externalLink","data":"https://example.com/?a=1&b=\"2\""})"},
      {NotificationContent::latest_downloadable_available(48213, {"model_v2.zip", "readme.txt"}),
       R"({"type":"latestDownloadableAvailable","data":[48213,["model_v2.zip","readme.txt"]]})"},
      {NotificationContent::latest_downloadable_available(-4, {}),
       R"({"type":"latestDownloadableAvailable","data":[-4,[]]})"},
      {NotificationContent::download_failed(48213, DownloadFailedDetails{"model_v2.zip", "timed out"}),
       R"({"type":"downloadFailed","data":[48213,{"filename":"model_v2.zip","error":"timed out"}]})"},
  };
  // The content is serialized on its own here, and the raw case gives exactly the object that was
  // nested under content in the full record above.
  for (const auto& c : cases) EXPECT_EQ(serialize_notification_content(c.content), c.expected);

  // The debug form keeps the variant name in its capitalised spelling, where JSON has
  // downloadFailed, and shows the payload by position in parentheses with the nested record's
  // fields named.
  EXPECT_EQ(debug_text(NotificationContent::download_failed(7, {"a.zip", "x"})),
            R"(DownloadFailed(7, DownloadFailedDetails { filename: "a.zip", error: "x" }))");
}

TEST(EventJson, PayloadsAndNames) {
  using namespace model::events;
  // A whole number in a floating-point field keeps its .0, so 50 is written as 50.0 and not as an
  // integer.
  EXPECT_EQ(json(ProgressEvent{"a", 50}), R"({"message":"a","percentage":50.0})");
  // JSON has no notation for NaN, so it is written as null and the conversion still succeeds.
  EXPECT_EQ(json(ProgressEvent{"a", std::nan("")}), R"({"message":"a","percentage":null})");
  // The division is done in single precision and only then widened, so the value is
  // 33.33333432674408 and not 33.333333333333336. The digits written must show that exact double,
  // without rounding it back to something neater.
  EXPECT_EQ(json(ProgressEvent{"a", static_cast<double>(1.0f / 3.0f) * 100.0}),
            R"({"message":"a","percentage":33.33333432674408})");
  EXPECT_EQ(json(ImportStartedEvent{"Item", std::nullopt, "Shop"}),
            R"({"itemName":"Item","variationName":null,"shopName":"Shop"})");
  // A record without fields is an empty object, not null.
  EXPECT_EQ(json(NewNotificationEvent{}), "{}");
  EXPECT_EQ(json(ImportQueueFullEvent{}), "{}");
  EXPECT_EQ(json(ImportItemNotSupportedEvent{}), "{}");
  EXPECT_EQ(json(model::update_progress::UpdateProgress{0.5f}), R"({"progress":0.5})");

  using model::describe::event_name;
  // The name comes from the type alone, so no value is needed. Namespaces are dropped, each
  // capital starts a new lower-case word and hyphens join the words. The ending is kept as it is:
  // ProgressEvent gives progress-event, while UpdateProgress gets no added "event".
  EXPECT_EQ(event_name<ProgressEvent>(), "progress-event");
  EXPECT_EQ(event_name<ImportStartedEvent>(), "import-started-event");
  EXPECT_EQ(event_name<NewNotificationEvent>(), "new-notification-event");
  EXPECT_EQ(event_name<ImportQueueFullEvent>(), "import-queue-full-event");
  EXPECT_EQ(event_name<ImportItemNotSupportedEvent>(), "import-item-not-supported-event");
  EXPECT_EQ(event_name<model::update_progress::UpdateProgress>(), "update-progress");
  // The same rule applied to plain text, for names given as strings and not as types.
  EXPECT_EQ(model::describe::event_name_from_type_name("TaskStatusChanged"), "task-status-changed");
  EXPECT_EQ(model::describe::event_name_from_type_name("ImportFailedEvent"), "import-failed-event");
}

TEST(OtherRecordsJson, DirEntryAndSearchFilter) {
  TzScope tz("UTC");
  // The size is 2^64 - 1, the largest unsigned 64-bit value. Going through a signed integer would
  // print -1, and going through a double would lose the last digits.
  model::dir_entry::DirEntry e{"readme", std::nullopt, false, 18446744073709551615ULL, core::to_local(0)};
  EXPECT_EQ(json(e), R"({"name":"readme","extension":null,"isDirectory":false,)"
                     R"("sizeInBytes":18446744073709551615,"updatedAt":"1970-01-01T00:00:00Z"})");
  model::search_filter::SearchItemsFilter f{"q", std::nullopt, std::nullopt, std::vector<std::string>{"t"},
                                            model::smart_lists::AgeRestriction::Safe};
  // These keys keep their underscores, and the list is under the singular key tag, unlike the
  // criteria's tags.
  EXPECT_EQ(json(f), R"({"text":"q","main_category":null,"sub_category":null,"tag":["t"],"age_restriction":"Safe"})");
}

TEST(DebugForms, RecordsAsLogLinesShowThem) {
  using namespace model::zindo;
  EXPECT_EQ(debug_text(ZindoCategory{"Parent", ZindoCategoryElement{208, "Child"}}),
            R"(ZindoCategory { parent: "Parent", sub: ZindoCategoryElement { id: 208, name: "Child" } })");
  // Debug text uses the field names with underscores, thumbnail_url here against thumbnailUrl in
  // JSON, and writes None for an absent value.
  EXPECT_EQ(debug_text(ZindoShop{"s", "Shop \"A\"", std::nullopt}),
            R"(ZindoShop { subdomain: "s", name: "Shop \"A\"", thumbnail_url: None })");

  using namespace model::smart_lists;
  // The input holds a real tab and a single backslash, and both come out as two-character escapes.
  // Present optionals are wrapped in Some(...), but age_restriction is not, because that field is
  // not optional in this record.
  EXPECT_EQ(debug_text(SmartListCriteria{"cute\tpink", std::nullopt, "Hair", AgeRestriction::Safe, {"a", "b\\c"}}),
            R"(SmartListCriteria { text: Some("cute\tpink"), category_name: None, subcategory_name: Some("Hair"), )"
            R"(age_restriction: Safe, tags: ["a", "b\\c"] })");
  // A default criteria has no texts and no tags, but its age restriction is All, not None.
  EXPECT_EQ(debug_text(SmartListCriteria{}),
            "SmartListCriteria { text: None, category_name: None, subcategory_name: None, age_restriction: All, "
            "tags: [] }");

  model::search_filter::SearchItemsFilter f{std::nullopt, "3D", std::nullopt, std::vector<std::string>{"x", "y"},
                                            AgeRestriction::AdultOnly};
  // Tags and age restriction are optional in the filter, so both are wrapped here: Some(["x",
  // "y"]) and Some(AdultOnly), where the criteria above shows the bare values.
  EXPECT_EQ(debug_text(f), R"(SearchItemsFilter { text: None, main_category: Some("3D"), sub_category: None, )"
                           R"(tag: Some(["x", "y"]), age_restriction: Some(AdultOnly) })");
  EXPECT_EQ(
      debug_text(model::search_filter::SearchItemsFilter{}),
      "SearchItemsFilter { text: None, main_category: None, sub_category: None, tag: None, age_restriction: None }");
  // A record without fields prints its name alone, with no braces.
  EXPECT_EQ(debug_text(model::events::NewNotificationEvent{}), "NewNotificationEvent");
}

}  // namespace
