/*
 * Drives the list commands by name through the serve fixture, with JSON arguments in and the
 * answer text out, over tables seeded by exec. Two tests follow lists and memberships through
 * their life, one injects write failures to compare the answer with the log line, one stores rows
 * that cannot be converted, and one sends arguments the dispatcher rejects. Steps within a test
 * build on each other: ids such as 1 and 2 come from earlier inserts, so reordering calls changes
 * the expected answers.
 */
#include <gtest/gtest.h>

#include "app/commands/tests/serve_fixture.h"

namespace app::commands::testing {
namespace {

// Spelled out again here rather than shared, so these must stay equal to kLogTarget in the
// matching command file or the logged checks fail.
constexpr std::string_view kCreate = "quorvel_client_lib::commands::lists::create";
constexpr std::string_view kGet = "quorvel_client_lib::commands::lists::get";
constexpr std::string_view kUpdate = "quorvel_client_lib::commands::lists::update";
constexpr std::string_view kDelete = "quorvel_client_lib::commands::lists::delete";

class ListCommands : public ServeTest {
 protected:
  // Commands refer to items by the registered id, such as u0000001, not by the row number in
  // user_item_info. Item Two has no thumbnail, which covers the null case.
  void add_user_items() {
    exec(
        "INSERT INTO user_item_info (id, name, shop_name, thumbnail_filename, adult) VALUES "
        "(1, 'One', 'Shop A', 'one.png', 0), (2, 'Two', 'Shop B', NULL, 0)");
    exec("INSERT INTO registered_items (id, user_item_info_id) VALUES ('u0000001', 1), ('u0000002', 2)");
  }
};

TEST_F(ListCommands, CreateReadUpdateAndDelete) {
  // An empty title is accepted and the description may be left out; the answer is the new row's
  // id.
  EXPECT_EQ(call("create_list", {{"params", {{"title", ""}}}}), ok("1"));
  EXPECT_EQ(call("create_list", {{"params", {"Two", ""}}}), ok("2"));  // the array form
  // Ids 7 and 8 avoid the two just handed out, and the past dates sort both behind them.
  exec(
      "INSERT INTO lists (id, title, description, created_at, updated_at) VALUES "
      "(7, 'Seeded \"q\"', NULL, '2024-01-01T18:04:05Z', '2024-01-02T00:00:00Z'), "
      "(8, 'Older', 'd', '2023-01-01T00:00:00Z', '2023-01-01T00:00:00Z')");

  // Times are stored in UTC and answered at +09:00: 18:04:05Z on 1 January plus nine hours is
  // 03:04:05 on 2 January.
  const std::string seeded =
      R"({"id":7,"title":"Seeded \"q\"","description":null,"createdAt":"2024-01-02T03:04:05+09:00","updatedAt":"2024-01-02T09:00:00+09:00"})";
  EXPECT_EQ(call("get_list_by_id", {{"listId", 7}}), ok(seeded));
  // A missing list is a null answer, not an error.
  EXPECT_EQ(call("get_list_by_id", {{"listId", 99}}), ok("null"));

  // Newest creation first: the two made just now, then the seeded ones.
  auto all = answer("get_all_lists");
  ASSERT_EQ(all["data"].size(), 4u) << all;
  EXPECT_EQ(all["data"][2].dump(), seeded);
  EXPECT_EQ(all["data"][3]["id"], 8);
  // The two made within the same second come in no fixed order.
  EXPECT_EQ(all["data"][0]["id"].get<int>() + all["data"][1]["id"].get<int>(), 3);

  // A null description means no change, as the unchanged d below shows, so this call cannot clear
  // it.
  EXPECT_EQ(call("update_list_title_and_description", {{"listId", 8}, {"title", "New"}, {"description", nullptr}}),
            ok("null"));
  EXPECT_EQ(call("update_list_title_and_description", {{"listId", 8}}), ok("null"));
  // An update that matches no row still succeeds.
  EXPECT_EQ(call("update_list_title_and_description", {{"listId", 99}, {"description", "x"}}), ok("null"));
  auto updated = answer("get_list_by_id", {{"listId", 8}})["data"];
  EXPECT_EQ(updated["title"], "New");
  EXPECT_EQ(updated["description"], "d");
  // The stored midnight UTC would read as 09:00 at +09:00, so any other value proves the timestamp
  // moved.
  EXPECT_NE(updated["updatedAt"], "2023-01-01T09:00:00+09:00");

  EXPECT_EQ(call("delete_list_by_id", {{"listId", 8}}), ok("null"));
  EXPECT_EQ(call("delete_list_by_id", {{"listId", 8}}), ok("null"));
  EXPECT_EQ(call("get_list_by_id", {{"listId", 8}}), ok("null"));
  EXPECT_EQ(error_lines(), "");
}

TEST_F(ListCommands, MembershipAndListItems) {
  add_user_items();
  // A marketplace entry with a name override and one without a thumbnail.
  exec("INSERT INTO shops (subdomain, name, thumbnail_url) VALUES ('shop', 'Market Shop', NULL)");
  exec("INSERT INTO parent_categories (id, name) VALUES (1, '3D')");
  exec("INSERT INTO sub_categories (id, name, parent_category_id) VALUES (208, 'Models', 1)");
  exec(
      "INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, "
      "published_at) VALUES (100, 'Avatar', 'shop', 'https://item/t.png', 208, 'An avatar', 0, "
      "'2024-01-02T03:04:05+09:00'), (101, 'Plain', 'shop', NULL, 208, '', 1, '2024-01-02T03:04:05+09:00')");
  // Stored as b then a and expected back as a then b, so the result cannot just follow insertion
  // order.
  exec("INSERT INTO zindo_tags (name) VALUES ('b'), ('a')");
  exec("INSERT INTO zindo_item_tag_relations (zindo_item_id, tag) VALUES (100, 'b'), (100, 'a')");
  exec("INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) VALUES (30, 100, 'Full', 9)");
  // The override replaces Avatar in both displayName and zindoItem.name.
  exec("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (100, 'My avatar')");
  exec("INSERT INTO registered_items (id, zindo_item_id) VALUES ('b100', 100), ('b101', 101)");
  EXPECT_EQ(call("create_list", {{"params", {{"title", "L"}, {"description", nullptr}}}}), ok("1"));

  EXPECT_EQ(call("get_all_list_items", {{"listId", 1}}), ok("[]"));
  // List 2 does not exist, yet it reads like an empty list.
  EXPECT_EQ(call("get_all_list_items", {{"listId", 2}}), ok("[]"));
  EXPECT_EQ(call("add_items_to_list", {{"params", {{"listId", 1}, {"itemIds", nlohmann::json::array()}}}}), ok("null"));
  // u0000001 appears twice but yields a single entry below: a repeat is ignored, not refused.
  EXPECT_EQ(
      call("add_items_to_list",
           {{"params",
             {1, nlohmann::json::array({"u0000001", "u0000002", "b100", "b101", "u0000001"})}}}),  // the array form
      ok("null"));
  // Items added in one call could share a timestamp, so distinct dates are set by hand. Newest
  // first gives u0000001 (4 January), b100 (3), b101 (2), u0000002 (1).
  exec(
      "UPDATE list_items SET added_at = CASE item_id WHEN 'u0000001' THEN '2024-01-04T00:00:00Z' "
      "WHEN 'u0000002' THEN '2024-01-01T00:00:00Z' WHEN 'b100' THEN '2024-01-03T00:00:00Z' "
      "ELSE '2024-01-02T00:00:00Z' END");

  // The whole text is compared, so field names, their order and explicit nulls are part of what is
  // checked.
  EXPECT_EQ(
      call("get_all_list_items", {{"listId", 1}}),
      ok(R"([{"id":"u0000001","displayName":"One","shopName":"Shop A","thumbnail":{"type":"filename","value":"one.png"},"zindoItem":null},)"
         R"({"id":"b100","displayName":"My avatar","shopName":"Market Shop","thumbnail":{"type":"url","value":"https://item/t.png"},)"
         R"("zindoItem":{"id":100,"name":"My avatar","shop":{"subdomain":"shop","name":"Market Shop","thumbnailUrl":null},)"
         R"("thumbnailUrl":"https://item/t.png","description":"An avatar","category":{"parent":"3D","sub":{"id":208,"name":"Models"}},)"
         R"("adult":false,"tags":["a","b"],"publishedAt":"2024-01-02T03:04:05+09:00","variations":[{"id":30,"name":"Full","order_id":9}]}},)"
         R"({"id":"b101","displayName":"Plain","shopName":"Market Shop","thumbnail":null,"zindoItem":{"id":101,"name":"Plain",)"
         R"("shop":{"subdomain":"shop","name":"Market Shop","thumbnailUrl":null},"thumbnailUrl":null,"description":"",)"
         R"("category":{"parent":"3D","sub":{"id":208,"name":"Models"}},"adult":true,"tags":[],"publishedAt":"2024-01-02T03:04:05+09:00","variations":[]}},)"
         R"({"id":"u0000002","displayName":"Two","shopName":"Shop B","thumbnail":null,"zindoItem":null}])"));

  EXPECT_EQ(call("remove_item_from_list", {{"listId", 1}, {"itemId", "b100"}}), ok("null"));
  EXPECT_EQ(call("remove_item_from_list", {{"listId", 1}, {"itemId", "b100"}}), ok("null"));
  // Deleting a library entry takes it out of the list; deleting the list keeps the entries.
  exec("DELETE FROM registered_items WHERE id = 'b101'");
  auto items = answer("get_all_list_items", {{"listId", 1}})["data"];
  // Of four entries, b100 was removed by command and b101 went with its registered row, so two are
  // left in their old order.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], "u0000001");
  EXPECT_EQ(items[1]["id"], "u0000002");
  EXPECT_EQ(call("delete_list_by_id", {{"listId", 1}}), ok("null"));
  // Four rows were registered and only b101 was deleted, so three must survive the list.
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM registered_items")->get<int64_t>(0), 3);
  EXPECT_EQ(error_lines(), "");
}

// A failure shows up in two places: the answer carries the store's text alone, and the log line
// puts the command's phrase in front and the arguments behind.
TEST_F(ListCommands, FailuresAnswerTheStoreTextAndLogTheCommandPhraseWithArguments) {
  add_user_items();
  EXPECT_EQ(call("create_list", {{"params", {{"title", "L"}}}}), ok("1"));

  fail_writes("BEFORE INSERT ON lists");
  const std::string insert = std::string("Failed to insert list: ") + kInjected;
  EXPECT_EQ(call("create_list", {{"params", {{"title", "a\"b\n"}, {"description", "d"}}}}), error(insert));
  EXPECT_TRUE(logged(kCreate, "Failed to create list: " + insert + R"( ( title: "a\"b\n", description: Some("d") ))"));
  stop_failing();

  const std::string fk =
      "Failed to insert item to list: error returned from database: (code: 787) FOREIGN KEY constraint failed";
  // u0000001 exists and u9 does not; the count of 0 further down shows that the good id is not
  // kept either, so the call adds all or nothing.
  EXPECT_EQ(
      call("add_items_to_list", {{"params", {{"listId", 1}, {"itemIds", nlohmann::json::array({"u0000001", "u9"})}}}}),
      error(fk));
  EXPECT_TRUE(
      logged(kCreate, "Failed to add items to list: " + fk + R"( ( list_id: 1, item_ids: ["u0000001", "u9"] ))"));
  EXPECT_EQ(call("add_items_to_list", {{"params", {{"listId", 5}, {"itemIds", nlohmann::json::array({"u0000001"})}}}}),
            error(fk));
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM list_items")->get<int64_t>(0), 0);

  fail_writes("BEFORE UPDATE ON lists");
  const std::string update = std::string("Failed to update list: ") + kInjected;
  EXPECT_EQ(call("update_list_title_and_description", {{"listId", 1}, {"title", "x"}}), error(update));
  EXPECT_TRUE(logged(kUpdate, "Failed to update list title and description: " + update +
                                  R"( ( list_id: 1, title: Some("x"), description: None ))"));

  // SQLite triggers run per affected row, so the removal needs a real membership for the injected
  // failure to fire.
  ASSERT_EQ(call("add_items_to_list", {{"params", {{"listId", 1}, {"itemIds", nlohmann::json::array({"u0000001"})}}}}),
            ok("null"));
  fail_writes("BEFORE DELETE ON list_items");
  const std::string remove = std::string("Failed to remove item from list: ") + kInjected;
  EXPECT_EQ(call("remove_item_from_list", {{"listId", 1}, {"itemId", "u0000001"}}), error(remove));
  EXPECT_TRUE(
      logged(kDelete, "Failed to remove item from list: " + remove + R"( ( list_id: 1, item_id: "u0000001" ))"));

  fail_writes("BEFORE DELETE ON lists");
  const std::string del = std::string("Failed to delete list: ") + kInjected;
  EXPECT_EQ(call("delete_list_by_id", {{"listId", 1}}), error(del));
  EXPECT_TRUE(logged(kDelete, "Failed to delete list: " + del + " ( list_id: 1 )"));
  stop_failing();

  // A membership naming something that is not text cannot be read.
  exec_unchecked("INSERT INTO list_items (list_id, item_id) VALUES (1, x'00')");
  const std::string unreadable =
      "Failed to fetch list items: error occurred while decoding column 0: mismatched types; expected a value of SQL "
      "type TEXT, found BLOB";
  EXPECT_EQ(call("get_all_list_items", {{"listId", 1}}), error(unreadable));
  EXPECT_TRUE(logged(kGet, "Failed to get all list items: " + unreadable + " ( list_id: 1 )"));
}

// Bad rows are treated in two ways. A date that cannot be parsed costs the listing only that row,
// while a value of the wrong SQL type fails the whole listing.
TEST_F(ListCommands, StoredRowsThatDoNotConvert) {
  exec("INSERT INTO lists (id, title, created_at) VALUES (1, 'good', '2024-01-01T00:00:00Z'), (2, 'bad', 'yesterday')");
  auto all = answer("get_all_lists");
  ASSERT_EQ(all["data"].size(), 1u) << all;
  EXPECT_EQ(all["data"][0]["title"], "good");
  // The skipped row is logged under the store's own target, since the command itself succeeded.
  EXPECT_TRUE(logged("database::lists::get",
                     "Failed to parse database data into list: Failed to parse created_at: "
                     "input contains invalid characters"));

  const std::string bad = "Failed to parse created_at: input contains invalid characters";
  // Asked for by id, the same row has no others to fall back on, so its fault becomes the answer.
  EXPECT_EQ(call("get_list_by_id", {{"listId", 2}}), error(bad));
  EXPECT_TRUE(logged(kGet, "Failed to get list by id: " + bad + " ( list_id: 2 )"));

  exec_unchecked("INSERT INTO lists (id, title) VALUES (3, x'00')");
  const std::string unreadable =
      "Failed to fetch lists: error occurred while decoding column 1: mismatched types; expected a value of SQL type "
      "TEXT, found BLOB";
  EXPECT_EQ(call("get_all_lists"), error(unreadable));
  EXPECT_TRUE(logged(kGet, "Failed to get all lists: " + unreadable));
}

// The dispatcher's argument texts; the command neither runs nor logs.
TEST_F(ListCommands, ArgumentsThatCannotBeRead) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* expected;
  };
  // Covers a missing top-level key, a missing field inside params, and wrong types for a required
  // and an optional string.
  const Case cases[] = {
      {"get_list_by_id", nlohmann::json::object(),
       "invalid args `listId` for command `get_list_by_id`: command get_list_by_id missing required key listId"},
      {"create_list",
       {{"params", {{"description", "d"}}}},
       "invalid args `params` for command `create_list`: missing field `title`"},
      {"remove_item_from_list",
       {{"listId", 1}, {"itemId", 5}},
       "invalid args `itemId` for command `remove_item_from_list`: invalid type: integer `5`, expected a string"},
      {"update_list_title_and_description",
       {{"listId", 1}, {"title", 5}},
       "invalid args `title` for command `update_list_title_and_description`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), error(c.expected)) << c.command;
  EXPECT_EQ(error_lines(), "");
}

}  // namespace
}  // namespace app::commands::testing
