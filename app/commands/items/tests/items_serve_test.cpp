// The seven item commands over IPC, on the real program in serve mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/commands/tests/serve_fixture.h"

namespace app::commands::testing {
namespace {

namespace fs = std::filesystem;

// Module paths given to logged() as the source of an error line. The list read and the read by id
// both log under kGet; registration's path is spelled out where it is checked.
constexpr std::string_view kGet = "quorvel_client_lib::commands::items::get";
constexpr std::string_view kFilter = "quorvel_client_lib::commands::items::filter";
constexpr std::string_view kUpdate = "quorvel_client_lib::commands::items::update";
constexpr std::string_view kDelete = "quorvel_client_lib::commands::items::delete";

// The marketplace record of b100 as the interface receives it.
constexpr std::string_view kAvatar =
    R"({"id":100,"name":"Avatar","shop":{"subdomain":"shop","name":"Market Shop","thumbnailUrl":null},)"
    R"("thumbnailUrl":"https://item/t.png","description":"An avatar","category":{"parent":"3D","sub":{"id":208,)"
    R"("name":"Models"}},"adult":false,"tags":["a","b"],"publishedAt":"2024-01-02T03:04:05+09:00",)"
    R"("variations":[{"id":30,"name":"Full","order_id":9}]})";

// Paths and helpers for the tests below. Rows are put straight into the program's database and
// files straight into its folders; the commands then go over IPC, and the answer, the log, the
// rows and the files are checked against each other.
class ItemCommands : public ServeTest {
 protected:
  // The value goes in unquoted, so it has to be JSON already. This serves the two search commands,
  // whose errors are objects with a type; the other commands' errors are plain text and go through
  // error().
  static std::string error_json(std::string_view value) {
    return "{\"status\":\"error\",\"error\":" + std::string(value) + "}";
  }
  // A registered item gets a folder here named by its id, such as u0000001.
  fs::path item_directory() const { return home_.data_home() / "Quorvel"; }
  fs::path thumbnails() const { return home_.app_dir() / "thumbnails"; }
  // On Linux the desktop trash keeps trashed files under Trash/files in the user's data folder, so
  // a deleted file is looked for here by its old name.
  fs::path trash() const { return home_.data_home() / "Trash" / "files"; }

  // Two registered marketplace items that differ where the tests need it: b100 has a thumbnail,
  // tags and a variation, b101 has none of these, is adult, and is published and registered a day
  // later. Rows are inserted from the referred-to to the referring: shop and categories, then
  // items, then tags, variations and registrations.
  void add_marketplace_items() {
    exec("INSERT INTO shops (subdomain, name, thumbnail_url) VALUES ('shop', 'Market Shop', NULL)");
    exec("INSERT INTO parent_categories (id, name) VALUES (1, '3D')");
    exec("INSERT INTO sub_categories (id, name, parent_category_id) VALUES (208, 'Models', 1)");
    exec(
        "INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, "
        "published_at) VALUES (100, 'Avatar', 'shop', 'https://item/t.png', 208, 'An avatar', 0, "
        "'2024-01-02T03:04:05+09:00'), (101, 'Plain', 'shop', NULL, 208, '', 1, '2024-01-03T03:04:05+09:00')");
    // Tags go in as b, then a, while kAvatar expects a, then b, so an answer in insertion order
    // would fail.
    exec("INSERT INTO zindo_tags (name) VALUES ('b'), ('a')");
    exec("INSERT INTO zindo_item_tag_relations (zindo_item_id, tag) VALUES (100, 'b'), (100, 'a')");
    exec("INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) VALUES (30, 100, 'Full', 9)");
    exec(
        "INSERT INTO registered_items (id, zindo_item_id, created_at) VALUES "
        "('b100', 100, '2024-01-01T00:00:00Z'), ('b101', 101, '2024-01-02T00:00:00Z')");
  }
  // Makes the missing parent folders and a file of one byte. Called on a path that should be a
  // folder, it puts a plain file in the way, which the registration test uses.
  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  // Registers an item and gives its new id. On an error answer it records a failure with the whole
  // reply and returns an empty id, so the test goes on and its later checks fail too.
  std::string registered(const nlohmann::json& req) {
    auto reply = answer("register_user_item", {{"req", req}});
    if (reply["status"] != "ok") {
      ADD_FAILURE() << reply.dump();
      return {};
    }
    return reply["data"].get<std::string>();
  }
};

// With no items the lists are empty and an unknown or empty id reads as null, not as an error.
// Arguments that are missing or malformed are refused with a text naming both the argument and the
// command.
TEST_F(ItemCommands, EmptyLibraryAndArgumentErrors) {
  EXPECT_EQ(call("get_all_items"), ok("[]"));
  EXPECT_EQ(call("get_item_by_id", {{"itemId", "nope"}}), ok("null"));
  EXPECT_EQ(call("get_item_by_id", {{"itemId", ""}}), ok("null"));
  EXPECT_EQ(call("search_items", {{"filter", nlohmann::json::object()}, {"sort", "ItemName"}}), ok("[]"));
  // The text "(" does not parse, yet with an empty target list and an empty library the answer is
  // an empty list and not InvalidQueryText.
  EXPECT_EQ(call("get_filtered_and_sorted_item_ids",
                 {{"filter", {{"text", "("}}}, {"sort", "ItemName"}, {"targetItems", nlohmann::json::array()}}),
            ok("[]"));
  EXPECT_EQ(
      call("get_item_by_id"),
      error("invalid args `itemId` for command `get_item_by_id`: command get_item_by_id missing required key itemId"));
  EXPECT_EQ(call("search_items", {{"filter", nlohmann::json::object()}, {"sort", "Name"}}),
            error("invalid args `sort` for command `search_items`: unknown variant `Name`, expected one of `ItemName`, "
                  "`ShopName`, `ImportedAt`, `PublishedAt`"));
  EXPECT_EQ(
      call("search_items", {{"sort", "ItemName"}}),
      error("invalid args `filter` for command `search_items`: command search_items missing required key filter"));
  // Neither the empty answers nor the refused arguments write an error line.
  EXPECT_EQ(error_lines(), "");
}

// Checks the two readers against exact JSON, first on a good library with a marketplace item, an
// overwritten one and a user item, then with one record spoiled so that reading it fails.
TEST_F(ItemCommands, ReadersAnswerTheLibrary) {
  add_marketplace_items();
  exec("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (101, 'Mine')");
  exec(
      "INSERT INTO user_item_info (id, name, shop_name, thumbnail_filename, adult, created_at) VALUES "
      "(1, 'Hand', 'Own shop', 'cover.png', 0, '2024-01-03T00:00:00Z')");
  exec(
      "INSERT INTO registered_items (id, user_item_info_id, created_at) VALUES ('u0000001', 1, "
      "'2024-01-03T00:00:00Z')");

  // The record is embedded as text, so the comparison pins the order of the fields as well as
  // their values.
  const std::string avatar =
      R"({"id":"b100","displayName":"Avatar","shopName":"Market Shop","thumbnail":{"type":"url","value":"https://item/t.png"},"zindoItem":)" +
      std::string(kAvatar) + "}";
  const std::string user =
      R"({"id":"u0000001","displayName":"Hand","shopName":"Own shop","thumbnail":{"type":"filename","value":"cover.png"},"zindoItem":null})";
  EXPECT_EQ(call("get_item_by_id", {{"itemId", "b100"}}), ok(avatar));
  EXPECT_EQ(call("get_item_by_id", {{"itemId", "u0000001"}}), ok(user));

  // The list runs from the newest registration to the oldest: u0000001 of 3 January, b101 of the
  // 2nd, b100 of the 1st.
  auto all = answer("get_all_items")["data"];
  ASSERT_EQ(all.size(), 3u);
  // This holds because the parsed reply keeps its keys in the order received; sorted keys would
  // put displayName before id.
  EXPECT_EQ(all[0].dump(), user);
  // The name comes from the overwriting row, not from the record, which still says Plain.
  EXPECT_EQ(all[1]["displayName"], "Mine");
  EXPECT_EQ(all[1]["thumbnail"], nullptr);
  EXPECT_EQ(all[2].dump(), avatar);

  // A marketplace read that fails fails the whole list, logged with the command's phrase.
  exec("UPDATE zindo_items SET published_at = 'never' WHERE id = 101");
  const auto failed = answer("get_all_items");
  ASSERT_EQ(failed["status"], "error");
  // The tail of the parse error is not spelled out here. It is taken from the reply, checked by
  // its beginning, and then required word for word in the log lines and the other commands'
  // answers.
  const std::string text = failed["error"];
  EXPECT_TRUE(text.starts_with("Failed to parse published_at: ")) << text;
  EXPECT_TRUE(logged(kGet, "Failed to get all items: " + text));
  // The answer is the bare error; the command's phrase and the item_id argument are added in the
  // log alone.
  EXPECT_EQ(call("get_item_by_id", {{"itemId", "b101"}}), error(text));
  EXPECT_TRUE(logged(kGet, "Failed to get item by id: " + text + " ( item_id: b101 )"));
  // The reader's failure wins over a search text that does not parse.
  EXPECT_EQ(
      call("search_items", {{"filter", {{"text", "("}}}, {"sort", "ItemName"}}),
      "{\"status\":\"error\",\"error\":{\"type\":\"DatabaseError\",\"data\":" + nlohmann::json(text).dump() + "}}");
}

// Checks the four sort orders, the filters and the typed errors on three items: Avatar and Plain
// from the marketplace, and a user item named avatar stand that is adult and has no publication
// date.
TEST_F(ItemCommands, SearchInSortOrderWithTypedErrors) {
  add_marketplace_items();
  exec("INSERT INTO user_item_info (id, name, shop_name, adult) VALUES (1, 'avatar stand', 'Zed', 1)");
  exec(
      "INSERT INTO registered_items (id, user_item_info_id, created_at) VALUES ('u0000001', 1, "
      "'2024-01-03T00:00:00Z')");
  // Keeps just the ids, in answer order. An error reply has no list to walk, so it shows up as an
  // empty result and fails the comparison.
  const auto sort = [&](const nlohmann::json& filter, const char* order) {
    std::vector<std::string> ids;
    const auto reply = answer("search_items", {{"filter", filter}, {"sort", order}});
    for (const auto& item : reply["data"]) ids.push_back(item["id"]);
    return ids;
  };
  using Ids = std::vector<std::string>;
  // Names are ordered with capitals before small letters: Avatar, Plain, avatar stand. An order
  // that ignored case would put u0000001 second.
  EXPECT_EQ(sort(nlohmann::json::object(), "ItemName"), (Ids{"b100", "b101", "u0000001"}));
  // An item without a publication date comes before the dated ones, which then run from old to
  // new.
  EXPECT_EQ(sort(nlohmann::json::object(), "PublishedAt"), (Ids{"u0000001", "b100", "b101"}));
  // The word matches whatever its case, since Avatar is found by avatar, and the minus drops the
  // item that has stand in its name.
  EXPECT_EQ(sort({{"text", "avatar -stand"}}, "ShopName"), (Ids{"b100"}));
  // A null tag filter counts as none given. ImportedAt runs from old to new, the reverse of
  // get_all_items.
  EXPECT_EQ(sort({{"age_restriction", "AdultOnly"}, {"tag", nullptr}}, "ImportedAt"), (Ids{"b101", "u0000001"}));
  EXPECT_EQ(sort({{"main_category", "3D"}, {"tag", {"a"}}}, "ItemName"), (Ids{"b100"}));
  // The answer follows the sort order and not the order of the targets: Plain comes before avatar
  // stand, so b101 is first although it was asked for last. An id that names nothing is left out
  // without an error.
  EXPECT_EQ(
      call("get_filtered_and_sorted_item_ids",
           {{"filter", nlohmann::json::object()}, {"sort", "ItemName"}, {"targetItems", {"u0000001", "nope", "b101"}}}),
      ok(R"(["b101","u0000001"])"));
  EXPECT_EQ(call("get_filtered_and_sorted_item_ids",
                 {{"filter", {{"text", "OR"}}}, {"sort", "ItemName"}, {"targetItems", nullptr}}),
            error_json(R"({"type":"InvalidQueryText"})"));
  // Text made of blanks is refused as a query; it is not treated as if no text had been given.
  EXPECT_EQ(call("search_items", {{"filter", {{"text", "  "}}}, {"sort", "ItemName"}}),
            error_json(R"({"type":"InvalidQueryText"})"));

  // A pattern longer than SQLite takes: the database's text alone, the log line with the phrase.
  const std::string huge(50'000, 'x');
  const std::string sqlite_text = "error returned from database: (code: 1) LIKE or GLOB pattern too complex";
  EXPECT_EQ(call("search_items", {{"filter", {{"text", huge}}}, {"sort", "ItemName"}}),
            error_json(R"({"type":"DatabaseError","data":")" + sqlite_text + "\"}"));
  EXPECT_TRUE(logged(kFilter, "Failed to get search items: " + sqlite_text));
  // The same failure through the id command, this time with a target and an age restriction, so
  // that its own phrase and arguments can be checked in the log.
  EXPECT_EQ(call("get_filtered_and_sorted_item_ids", {{"filter", {{"text", huge}, {"age_restriction", "Safe"}}},
                                                      {"sort", "PublishedAt"},
                                                      {"targetItems", {"b100"}}}),
            error_json(R"({"type":"DatabaseError","data":")" + sqlite_text + "\"}"));
  // The 50,000-character argument is cut in the log line.
  EXPECT_TRUE(logged_starting(kFilter, "Failed to get filtered and sorted item ids: " + sqlite_text +
                                           " ( filter: SearchItemsFilter { text: Some(\"xxxxxxxx"));
  EXPECT_TRUE(logged_starting(kFilter, "Failed to get filtered and sorted item ids: " + sqlite_text));
}

// Follows one user item through its life: registered with a temporary picture, renamed, and
// deleted, with the database, the two folders and the trash checked at each stage.
TEST_F(ItemCommands, RegisterRenameAndDeleteAUserItem) {
  add_marketplace_items();
  touch(thumbnails() / "temp_0b5c.png");
  // The category is submitted by names, parent and sub together, and is stored as the sub
  // category's id, 208 in the rows added above.
  const std::string id = registered({{"title", "Hand made"},
                                     {"shopName", "Me"},
                                     {"thumbnailFilename", "temp_0b5c.png"},
                                     {"parentCategory", "3D"},
                                     {"subCategory", "Models"},
                                     {"ageRestriction", "AdultOnly"},
                                     {"description", "mine"}});
  EXPECT_EQ(id, "u0000001");
  EXPECT_TRUE(fs::is_directory(item_directory() / id));
  // Registration moves the picture from its temporary name to a permanent one, so the old name
  // must be gone and the new one present.
  EXPECT_FALSE(fs::exists(thumbnails() / "temp_0b5c.png"));
  auto item = answer("get_item_by_id", {{"itemId", id}})["data"];
  const std::string kept = item["thumbnail"]["value"];
  // A UUID of 36 characters and the extension .png of 4 make 40.
  EXPECT_TRUE(kept.ends_with(".png") && kept.size() == 40) << kept;
  EXPECT_TRUE(fs::exists(thumbnails() / kept));
  const auto row = db_.fetch_one("SELECT sub_category, adult, description FROM user_item_info WHERE id = 1");
  // The row has to exist before its columns are read below.
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->get<int64_t>(0), 208);
  // AdultOnly is stored as 1.
  EXPECT_EQ(*row->get<int64_t>(1), 1);

  // Only one of the names: no category; the next id follows.
  EXPECT_EQ(registered({{"title", "B"}, {"shopName", "S"}, {"subCategory", "Models"}, {"ageRestriction", "Safe"}}),
            "u0000002");
  EXPECT_EQ(*db_.fetch_one("SELECT sub_category IS NULL FROM user_item_info WHERE id = 2")->get<int64_t>(0), 1);

  EXPECT_EQ(call("update_user_item_name", {{"userItemId", id}, {"name", "Renamed"}}), ok("null"));
  EXPECT_EQ(answer("get_item_by_id", {{"itemId", id}})["data"]["displayName"], "Renamed");
  // b100 exists, but as a marketplace item, and this command renames user items alone. The answer
  // names the id; the log line adds both arguments.
  EXPECT_EQ(call("update_user_item_name", {{"userItemId", "b100"}, {"name", "x"}}),
            error("Specified item id ( b100 ) does not appear to be a user item"));
  EXPECT_TRUE(logged(kUpdate,
                     "Failed to update user item name: Specified item id ( b100 ) does not appear to be a "
                     "user item ( user_item_id: b100, name: x )"));

  // A file inside the folder lets the check in the trash show that the contents moved with it.
  touch(item_directory() / id / "file.txt");
  EXPECT_EQ(call("delete_item_by_id", {{"itemId", id}}), ok("null"));
  EXPECT_FALSE(fs::exists(item_directory() / id));
  EXPECT_FALSE(fs::exists(thumbnails() / kept));
  // To the trash, not deleted.
  EXPECT_TRUE(fs::exists(trash() / id / "file.txt"));
  // The picture goes to the trash under its permanent name, not its temporary one.
  EXPECT_TRUE(fs::exists(trash() / kept));
  EXPECT_EQ(call("get_item_by_id", {{"itemId", id}}), ok("null"));
  // Deleting the item also removes its record, not just the registration that pointed to it.
  EXPECT_EQ(*db_.fetch_one("SELECT count(*) FROM user_item_info WHERE id = 1")->get<int64_t>(0), 0);

  // Deleting an id that is gone is an error, whereas reading it gave null just above.
  const std::string missing =
      "Failed to get zindo item id: no rows returned by a query that expected to return at least one row";
  EXPECT_EQ(call("delete_item_by_id", {{"itemId", id}}), error(missing));
  EXPECT_TRUE(logged(kDelete, "Failed to delete item: " + missing + " ( item_id: " + id + " )"));
}

// A huge argument is answered whole but written into the error line cut, each value by itself.
TEST_F(ItemCommands, HugeArgumentsAreCutInTheLog) {
  // Two values of 3 MiB each, of different letters, so that it shows which of them was cut and
  // where.
  const std::string id(3u << 20, 'i');
  const std::string name(3u << 20, 'n');
  // The answer repeats the whole id; cutting applies to the log and never to what the interface
  // receives.
  const std::string refused = "Specified item id ( " + id + " ) does not appear to be a user item";
  EXPECT_EQ(call("update_user_item_name", {{"userItemId", id}, {"name", name}}), error(refused));
  // What a long value should look like in the log: its first 1024 bytes and a note of the full
  // size. For the id that is 1024 times i, followed by "… (cut from 3145728 bytes)".
  const auto cut = [](const std::string& value) {
    return value.substr(0, 1024) + "… (cut from " + std::to_string(value.size()) + " bytes)";
  };
  // The error text is cut as a value of its own: its opening "Specified item id ( " takes 20
  // bytes, which leaves room for 1004 bytes of the id, and the end of the sentence is lost.
  const std::string line = "Failed to update user item name: " + cut(refused) + " ( user_item_id: " + cut(id) +
                           ", name: " + cut(name) + " )";
  EXPECT_TRUE(logged(kUpdate, line));
  // Three cut values come to a little over 3 KiB, so 64 KiB leaves ample room for other lines but
  // would be far exceeded if a whole value were written anywhere.
  EXPECT_LT(program_->stderr_text().size(), 64u << 10);
  // The log file holds the same line, and nothing of the rest either.
  std::string text;
  // The line may reach the file later than the answer reaches the test, so the file is read again
  // every 50 ms until the line is there or the deadline passes.
  for (testing_support::Deadline deadline; text.find(line) == std::string::npos && !deadline.expired();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& entry : fs::directory_iterator(home_.app_dir() / "logs")) {
      std::ifstream in(entry.path(), std::ios::binary);
      // Each read replaces the text, so a line that was half written in one round is read whole in
      // the next.
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  // The loop also ends when the deadline passes, so the line has to be checked for once more.
  EXPECT_NE(text.find(line), std::string::npos);
  EXPECT_LT(text.size(), 64u << 10);
}

// Takes registration through its failures in turn: a picture that is not there, a name that leaves
// the folder, a failing insert, and a folder that cannot be made. The first three leave nothing
// behind; the last does not stop the item from being stored.
TEST_F(ItemCommands, RegistrationStoresNothingOnFailure) {
  const fs::path absent = thumbnails() / "temp_gone.png";
  EXPECT_EQ(
      call("register_user_item",
           {{"req",
             {{"title", "T"}, {"shopName", "S"}, {"thumbnailFilename", "temp_gone.png"}, {"ageRestriction", "All"}}}}),
      error("Thumbnail file not found: " + absent.string()));
  // The file really exists one level above the thumbnails folder, so the refusal is due to the
  // name and not to a missing file. The text is nonetheless the one for a missing file.
  touch(home_.app_dir() / "x.png");
  EXPECT_EQ(call("register_user_item",
                 {{"req",
                   {{"title", "T"}, {"shopName", "S"}, {"thumbnailFilename", "../x.png"}, {"ageRestriction", "All"}}}}),
            error("Thumbnail file not found: " + (thumbnails() / "../x.png").string()));

  // The second insert fails: no record without its entry, and the picture keeps its name.
  touch(thumbnails() / "temp_keep.png");
  // Fails the second of the two inserts, when the item's record has already been written, so the
  // empty user_item_info below shows that the first insert was undone.
  fail_writes("BEFORE INSERT ON registered_items");
  const auto reply = answer(
      "register_user_item",
      {{"req",
        {{"title", "T"}, {"shopName", "S"}, {"thumbnailFilename", "temp_keep.png"}, {"ageRestriction", "All"}}}});
  EXPECT_EQ(reply["error"], "Failed to create user item: Failed to insert registered item: " + std::string(kInjected));
  stop_failing();
  EXPECT_EQ(*db_.fetch_one("SELECT count(*) FROM user_item_info")->get<int64_t>(0), 0);
  EXPECT_TRUE(fs::exists(thumbnails() / "temp_keep.png"));
  EXPECT_EQ(error_lines(), "");  // registration logs none of its failures

  // A folder that cannot be made is only logged: the item is registered all the same.
  touch(item_directory());
  // A plain file now stands where the folder of items should be. The id is still the first one, so
  // the failed attempts above used none up.
  EXPECT_EQ(call("register_user_item", {{"req", {{"title", "T"}, {"shopName", "S"}, {"ageRestriction", "All"}}}}),
            ok("\"u0000001\""));
  // Error 20 is Linux's ENOTDIR, raised because a part of the path is a file.
  EXPECT_TRUE(logged("quorvel_client_lib::commands::items::create",
                     "Failed to create directory: Not a directory (os error 20)"));
}

// Deletes a marketplace item together with what refers to it, and then a user item whose stored
// picture name points outside the thumbnails folder.
TEST_F(ItemCommands, DeletionOfMarketplaceItemsAndGuardedThumbnails) {
  add_marketplace_items();
  // The first notification names variation 30, which belongs to b100; the second merely has 30 as
  // its text. One of the two must remain after the deletion.
  exec(
      "INSERT INTO notifications (content) VALUES "
      "('{\"type\":\"latestDownloadableAvailable\",\"data\":[30,[\"a\"]]}'), "
      "('{\"type\":\"raw\",\"data\":\"30\"}')");
  EXPECT_EQ(call("delete_item_by_id", {{"itemId", "b100"}}), ok("null"));
  EXPECT_EQ(*db_.fetch_one("SELECT count(*) FROM zindo_items WHERE id = 100")->get<int64_t>(0), 0);
  EXPECT_EQ(*db_.fetch_one("SELECT count(*) FROM notifications")->get<int64_t>(0), 1);

  // A stored thumbnail name that leads out of the thumbnails folder is refused; the command succeeds.
  exec(
      "INSERT INTO user_item_info (id, name, shop_name, thumbnail_filename, adult) VALUES (5, 'U', 'S', '../data.db', "
      "0)");
  exec("INSERT INTO registered_items (id, user_item_info_id) VALUES ('u0000005', 5)");
  EXPECT_EQ(call("delete_item_by_id", {{"itemId", "u0000005"}}), ok("null"));
  // The stored name leads from the thumbnails folder to this file, so it would be lost if the name
  // were followed.
  EXPECT_TRUE(fs::exists(home_.app_dir() / "data.db"));
  // The message gives the path with its dots resolved, data.db in the application's folder, while
  // the argument keeps it as joined, thumbnails/../data.db.
  EXPECT_TRUE(logged(kDelete, "Failed to delete thumbnail: Path " + (home_.app_dir() / "data.db").string() +
                                  " is not a child of " + thumbnails().string() +
                                  " ( thumbnail_path: " + (thumbnails() / "../data.db").string() + " )"));
}

}  // namespace
}  // namespace app::commands::testing
