/*
 * Drives the marketplace commands through the running program, with a loopback HTTPS server
 * playing the item API. A test sets an answer for an item's path, calls commands by name, then
 * compares the exact JSON, the log, the database rows, the folders and the number of requests
 * made. The program's background checker works on the same database, so an item is given a history
 * row before it is created. Later steps in a test build on the rows left by earlier ones, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/commands/tests/serve_fixture.h"
#include "testing/https_server.h"

namespace app::commands::testing {
namespace {

constexpr std::string_view kCreate = "quorvel_client_lib::commands::zindo::create";
constexpr std::string_view kGet = "quorvel_client_lib::commands::zindo::get";
constexpr std::string_view kOverwrite = "quorvel_client_lib::commands::zindo::overwrite";

// The API's answer for an item. It has a digital variation numbered id * 10 and a physical one
// numbered id * 10 + 1, so item 123 carries 1230 and 1231. The files argument is pasted as raw
// JSON into the digital one's downloadables. The quotes in the name check that escaping survives
// the round trip.
std::string api_answer(int64_t id, std::string_view files = "") {
  return fmt::format(R"({{"id": {0}, "name": "Item \"{0}\"", "description": "d", "published_at": "2024-01-01T00:00:00Z",
 "is_adult": true, "shop": {{"name": "Shop", "subdomain": "shop", "thumbnail_url": "https://shop/t"}},
 "category": {{"id": 5, "name": "Sub", "parent": {{"name": "Parent"}}}}, "images": [{{"original": "https://img/1"}}],
 "tags": [{{"name": "t1"}}, {{"name": "t2"}}], "price": 500,
 "variations": [{{"id": {1}, "name": "V", "type": "digital", "downloadables": [{2}]}},
                {{"id": {3}, "type": "physical", "downloadables": []}}]}})",
                     id, id * 10, files, id * 10 + 1);
}

// The same item as the commands return it: the shop and category are reshaped, the price is gone,
// and the publishing time is expressed at +09:00, so midnight UTC reads 09:00. Key order matters
// because the tests compare text.
std::string item_json(int64_t id, std::string_view variations) {
  return fmt::format(
      R"({{"id":{0},"name":"Item \"{0}\"","shop":{{"subdomain":"shop","name":"Shop","thumbnailUrl":"https://shop/t"}},)"
      R"("thumbnailUrl":"https://img/1","description":"d","category":{{"parent":"Parent","sub":{{"id":5,"name":"Sub"}}}},)"
      R"("adult":true,"tags":["t1","t2"],"publishedAt":"2024-01-01T09:00:00+09:00","variations":{1}}})",
      id, variations);
}

// The program with its item API, marketplace web base and download host on a loopback server.
class ZindoCommands : public ServeTest {
 protected:
  // Set in the constructor because gtest runs it before SetUp, and the program reads these at its
  // start. The download host is deliberately not https, to provoke the refusal that the first test
  // looks for in the log.
  ZindoCommands() {
    home_.extra_env = {{"QUORVEL_ZINDO_API_BASE", api_.origin()},
                       {"QUORVEL_ZINDO_WEB_BASE", api_.origin()},
                       {"QUORVEL_ZINDO_DOWNLOAD_HOST", "http://not-https.example"},
                       {"QUORVEL_EXTRA_CA_FILE", api_.ca_file().string()}};
  }
  std::string path(int64_t id) { return "/plimo/items/" + std::to_string(id); }
  // The background checker refreshes every stored item it finds never refreshed; a history row
  // far in the future (in place before the item is stored) keeps it off the item.
  void not_for_the_checker(int64_t id) {
    exec_unchecked(
        fmt::format("INSERT INTO zindo_item_update_history (zindo_item_id, last_updated_at) "
                    "VALUES ({}, '2099-01-01T00:00:00Z')",
                    id));
  }
  std::filesystem::path item_directory() { return home_.data_home() / "Quorvel"; }
  // A body without an error yields a marker text, so a call that unexpectedly succeeds fails the
  // comparison with a readable message and does not throw.
  static std::string answer_error(const std::string& body) {
    return nlohmann::json::parse(body).value("error", std::string("<no error>"));
  }

  testing_support::HttpsServer api_;
};

TEST_F(ZindoCommands, FetchThenCreateCostsOneRequest) {
  // Covers all three ids used below, although just 123 ends up stored.
  for (int64_t id : {123, 9, 10}) not_for_the_checker(id);
  api_.on(path(123), {.headers = {{"Content-Type", "application/json; charset=utf-8"}}, .body = api_answer(123)});
  // Of the two variations in the API's answer, the digital one comes back and the physical 1231
  // does not. The order id is null as no purchase is known.
  EXPECT_EQ(call("fetch_zindo_item", {{"itemId", 123}}),
            ok(item_json(123, R"([{"id":1230,"name":"V","order_id":null}])")));
  EXPECT_EQ(call("create_zindo_item", {{"itemId", 123}}), ok("\"b123\""));
  // The fetch has already brought the item in, so the creation that follows must not ask the
  // server again.
  EXPECT_EQ(api_.request_count(path(123)), 1u);
  EXPECT_EQ(api_.requests().back().header("User-Agent"), "Quorvel/0.2.0");
  EXPECT_TRUE(std::filesystem::is_directory(item_directory() / "b123"));
  // Stored without variations; the library entry refers to the record.
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM zindo_item_variations")->get<int64_t>(0), 0);
  EXPECT_EQ(*db_.fetch_one("SELECT zindo_item_id FROM registered_items WHERE id = 'b123'")->get<int64_t>(0), 123);
  // Creating the item a second time returns the same id and leaves a single library entry.
  EXPECT_EQ(call("create_zindo_item", {{"itemId", 123}}), ok("\"b123\""));
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM registered_items")->get<int64_t>(0), 1);

  // The same 404 is read in two ways: null from the lookup, an error from the creation.
  api_.on(path(9), {.status = 404});
  EXPECT_EQ(call("fetch_zindo_item", {{"itemId", 9}}), ok("null"));
  const std::string gone = "Failed to get zindo item: Zindo item is private or deleted: 9";
  EXPECT_EQ(call("create_zindo_item", {{"itemId", 9}}), error(gone));
  EXPECT_TRUE(logged(kCreate, gone));

  // Valid JSON that lacks the required fields. The caller sees the parser's reason, and the raw
  // body goes to the log.
  api_.on(path(10), {.body = "{}"});
  EXPECT_EQ(call("fetch_zindo_item", {{"itemId", 10}}),
            error("Failed to fetch zindo item: Failed to parse response JSON: missing field `id` at line 1 column 2"));
  EXPECT_TRUE(logged("zindo::api::container", "Response body: {}"));

  // A fractional id is refused while the arguments are decoded, so it adds nothing to the request
  // count checked next.
  const auto refused = answer_error(call("fetch_zindo_item", {{"itemId", 12.5}}));
  EXPECT_NE(refused.find("invalid args `itemId` for command `fetch_zindo_item`"), std::string::npos) << refused;
  EXPECT_EQ(api_.request_count(), 4u);  // 123 once, 9 twice (nothing cached), 10 once

  // Each override is announced once at start; a value that is no https origin is refused.
  const std::string log = program_->stderr_text();
  EXPECT_NE(log.find("[ WARN] zindo::hosts: QUORVEL_ZINDO_API_BASE overrides the built-in value: " + api_.origin()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[ WARN] zindo::hosts: QUORVEL_ZINDO_DOWNLOAD_HOST is not an https://host[:port] origin"),
            std::string::npos);
}

TEST_F(ZindoCommands, CreateKeepsTheRecordsWhenTheFolderCannotBeMade) {
  // A plain file where a folder must be made is "File exists", at the item's folder as at a parent.
  struct Case {
    const char* what;
    int64_t id;
    std::filesystem::path file;
  };
  // The first file sits where the last folder must go, the second where its parent must go. Both
  // must lead to the same error text.
  const std::vector<Case> cases{{"a file at the item's folder", 5, item_directory() / "b5"},
                                {"a file at the item directory", 8, item_directory()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    not_for_the_checker(c.id);
    api_.on(path(c.id), {.body = api_answer(c.id)});
    // Clears what the previous case left, so that the plain file can be written at exactly the
    // path under test.
    std::filesystem::remove_all(item_directory());
    std::filesystem::create_directories(c.file.parent_path());
    std::ofstream(c.file) << "a file";
    const auto text = answer_error(call("create_zindo_item", {{"itemId", c.id}}));
    EXPECT_EQ(text, "Failed to create directory: File exists (os error 17)");
    EXPECT_TRUE(logged(kCreate, text));
    // The rows were committed before the folder was tried, so the library entry is there although
    // the command failed.
    EXPECT_EQ(
        *db_.fetch_one(fmt::format("SELECT COUNT(*) FROM registered_items WHERE id = 'b{}'", c.id))->get<int64_t>(0),
        1);
    EXPECT_TRUE(std::filesystem::is_regular_file(c.file));  // the file is left as it was
  }
  // The last case left a plain file here. With it gone, the injected write failure is the only
  // obstacle for the next item.
  std::filesystem::remove(item_directory());

  // A failing library-entry insert leaves nothing of the item.
  not_for_the_checker(6);
  api_.on(path(6), {.body = api_answer(6)});
  // The marketplace record is inserted in the same transaction as the library entry, so failing
  // the second must take back the first. The count at the end checks that.
  fail_writes("BEFORE INSERT ON registered_items");
  EXPECT_EQ(call("create_zindo_item", {{"itemId", 6}}),
            error(std::string("Failed to create item: Failed to insert item: ") + kInjected));
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM zindo_items WHERE id = 6")->get<int64_t>(0), 0);
}

TEST_F(ZindoCommands, QueriesAndTheNameOverride) {
  not_for_the_checker(7);
  // Asked before anything is stored: an empty database gives empty lists and not errors.
  EXPECT_EQ(call("get_all_zindo_tags"), ok("[]"));
  EXPECT_EQ(call("get_zindo_categories"), ok("[]"));
  EXPECT_EQ(call("get_zindo_tags_by_item_ids", {{"itemIds", nlohmann::json::array()}}), ok("[]"));
  api_.on(path(7), {.body = api_answer(7)});
  ASSERT_EQ(call("create_zindo_item", {{"itemId", 7}}), ok("\"b7\""));
  // Creation stores no variations, so the purchase is written by hand. The order id lookup and the
  // lookup by variation below depend on this row.
  exec("INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) VALUES (70, 7, 'V', 4242)");
  exec("INSERT INTO lists (id, title) VALUES (3, 'L'); INSERT INTO list_items (list_id, item_id) VALUES (3, 'b7')");

  // Equal counts come in the engine's order.
  auto sorted = [](nlohmann::ordered_json a) {
    std::vector<std::string> tags = a["data"];
    std::sort(tags.begin(), tags.end());
    return tags;
  };
  const std::vector<std::string> both = {"t1", "t2"};
  EXPECT_EQ(sorted(answer("get_all_zindo_tags")), both);
  EXPECT_EQ(sorted(answer("get_zindo_tags_by_list_id", {{"listId", 3}})), both);
  // A repeated id must not repeat the tags, and an id that is not in the library is passed over
  // without an error.
  EXPECT_EQ(sorted(answer("get_zindo_tags_by_item_ids", {{"itemIds", {"b7", "b7", "u0000001"}}})), both);
  EXPECT_EQ(call("get_zindo_categories"), ok(R"([{"parent":"Parent","sub":{"id":5,"name":"Sub"}}])"));
  EXPECT_EQ(call("get_order_id_from_variation_id", {{"variationId", 70}}), ok("4242"));
  const std::string missing = std::string("Failed to fetch zindo item variations: ") + kNoRow;
  EXPECT_EQ(call("get_order_id_from_variation_id", {{"variationId", 71}}), error(missing));
  EXPECT_TRUE(logged(kGet, "Failed to get order id from variation id: " + missing));
  // The same missing variation that fails the order lookup gives null here.
  EXPECT_EQ(call("get_zindo_item_by_variation_id", {{"variationId", 71}}), ok("null"));

  EXPECT_EQ(call("overwrite_zindo_item_name", {{"itemId", 7}, {"name", "Mine"}}), ok("null"));
  // The override is checked through a read: the item now answers with the new name, and its
  // variation is untouched.
  auto item = answer("get_zindo_item_by_variation_id", {{"variationId", 70}});
  EXPECT_EQ(item["data"]["name"], "Mine");
  EXPECT_EQ(item["data"]["variations"].dump(), R"([{"id":70,"name":"V","order_id":4242}])");
  // 404 is an item id here, not a status. No such item is stored, so the override cannot be
  // inserted.
  const auto bad = answer_error(call("overwrite_zindo_item_name", {{"itemId", 404}, {"name", "x"}}));
  EXPECT_TRUE(bad.starts_with("Failed to insert overwritten zindo item: ")) << bad;
  EXPECT_TRUE(logged(kOverwrite, "Failed to overwrite zindo item name: " + bad));
  // A null name is refused as a bad argument and does not clear the override.
  EXPECT_NE(answer_error(call("overwrite_zindo_item_name", {{"itemId", 7}, {"name", nullptr}})).find("invalid args"),
            std::string::npos);
}

// Stores an item without files, changes the server's answer to include one, then moves the last
// refresh into the past. The file's creation in 2021 lies after the 2020 refresh, which is what
// makes it count as new.
TEST_F(ZindoCommands, TheCheckerRaisesANotificationForNewFiles) {
  not_for_the_checker(8);
  api_.on(path(8), {.body = api_answer(8)});
  ASSERT_EQ(call("create_zindo_item", {{"itemId", 8}}), ok("\"b8\""));
  api_.on(path(8), {.body = api_answer(8, R"({"name": "new.zip", "created_at": "2021-01-01T00:00:00Z",
                                              "updated_at": "2021-01-01T00:00:00Z"})")});
  // The notification refers to variation 80, so the row has to exist before the update below lets
  // the checker at the item.
  exec("INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name) VALUES (80, 8, 'V')");
  // Last refreshed long ago: the next cycle refreshes it and finds the file created since.
  exec("UPDATE zindo_item_update_history SET last_updated_at = '2020-01-01T09:00:00+09:00' WHERE zindo_item_id = 8");
  // The checker runs on its own cycle, so the test waits for the event, up to a minute, before
  // reading the table.
  auto event = program_->wait_for_event("new-notification-event", std::chrono::seconds(60));
  ASSERT_TRUE(event) << program_->stderr_text();
  EXPECT_EQ(event->data, "{}");
  // The event itself carries no data. The stored row does: the variation id paired with the names
  // of its new files.
  EXPECT_EQ(*db_.fetch_one("SELECT content FROM notifications")->get<std::string>(0),
            R"({"type":"latestDownloadableAvailable","data":[80,["new.zip"]]})");
}

}  // namespace
}  // namespace app::commands::testing
