/*
 * Calls the smart-list commands by name with JSON arguments and compares the answers, the error
 * log and the rows left in SQLite. The fixture seeds categories and each test creates its own
 * lists, so the ids 1, 2 and 3 follow the order of the create calls. One test takes lists from
 * creation to deletion; the others check that failed writes leave old data intact, that damaged
 * rows give the expected read errors, and that failing statements and bad arguments are reported.
 */
#include <gtest/gtest.h>

#include "app/commands/tests/serve_fixture.h"

namespace app::commands::testing {
namespace {

// These four must equal the kLogTarget strings of the command sources, since logged() is given
// them; a target changed there has to change here too.
constexpr std::string_view kCreate = "quorvel_client_lib::commands::smart_lists::create";
constexpr std::string_view kGet = "quorvel_client_lib::commands::smart_lists::get";
constexpr std::string_view kUpdate = "quorvel_client_lib::commands::smart_lists::update";
constexpr std::string_view kDelete = "quorvel_client_lib::commands::smart_lists::delete";

// Builds the object form of the criteria. Without arguments it names no category and no tags, so
// it needs none of the seeded rows.
nlohmann::json criteria(nlohmann::json tags = nlohmann::json::array(), nlohmann::json category = nullptr) {
  return {{"text", "q"},
          {"categoryName", category},
          {"subcategoryName", nullptr},
          {"ageRestriction", "Safe"},
          {"tags", tags}};
}

class SmartListCommands : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the inserts would run against a half-built fixture.
    if (HasFatalFailure()) return;
    exec("INSERT INTO parent_categories (id, name) VALUES (1, '3D'), (2, 'Audio')");
    // Music (300) sits under Audio (2), not under 3D (1); the first test relies on that mismatch.
    exec("INSERT INTO sub_categories (id, name, parent_category_id) VALUES (208, 'Models', 1), (300, 'Music', 2)");
  }
  std::string criteria_json(int64_t id) {
    return answer("get_smart_list_by_id", {{"smartListId", id}, {"omitCriteria", false}})["data"]["criteria"].dump();
  }
};

TEST_F(SmartListCommands, CreateReadUpdateAndDelete) {
  // Three edge cases in one: an empty text that must come back as an empty string and not null, a
  // subcategory whose parent is Audio while the category is 3D, and the tag t given twice, which
  // is read back once.
  const nlohmann::json first = {{"text", ""},
                                {"categoryName", "3D"},
                                {"subcategoryName", "Music"},
                                {"ageRestriction", "AdultOnly"},
                                {"tags", nlohmann::json::array({"t", "t"})}};
  EXPECT_EQ(call("create_smart_list", {{"title", "One"}, {"criteria", first}}), ok("1"));
  // The array form of the criteria; an absent description and a null one are the same.
  EXPECT_EQ(call("create_smart_list", {{"title", "Two"},
                                       {"description", nullptr},
                                       {"criteria", {nullptr, nullptr, nullptr, "All", nlohmann::json::array()}}}),
            ok("2"));
  // Triggers are off while the stamps are set by hand, so none can run on this UPDATE and
  // overwrite the fixed times. They are on again before the commands under test change rows.
  sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  exec("UPDATE smart_lists SET created_at = '2024-01-01T18:04:05Z', updated_at = '2024-01-02T00:00:00Z'");
  sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);

  // The stored UTC times are expected with a +09:00 offset: 18:04:05Z on 1 January plus nine hours
  // is 03:04:05 on 2 January, and midnight on 2 January becomes 09:00 the same day.
  const std::string stamps = R"("createdAt":"2024-01-02T03:04:05+09:00","updatedAt":"2024-01-02T09:00:00+09:00")";
  const std::string one_criteria =
      R"({"text":"","categoryName":"3D","subcategoryName":"Music","ageRestriction":"AdultOnly","tags":["t"]})";
  const std::string one = R"({"id":1,"title":"One","description":null,"criteria":)" + one_criteria + "," + stamps + "}";
  const std::string two_bare = R"({"id":2,"title":"Two","description":null,"criteria":null,)" + stamps + "}";
  const std::string two =
      R"({"id":2,"title":"Two","description":null,"criteria":{"text":null,"categoryName":null,"subcategoryName":null,"ageRestriction":"All","tags":[]},)" +
      stamps + "}";
  EXPECT_EQ(call("get_smart_list_by_id", {{"smartListId", 1}, {"omitCriteria", false}}), ok(one));
  EXPECT_EQ(call("get_smart_list_by_id", {{"smartListId", 2}, {"omitCriteria", true}}), ok(two_bare));
  for (bool omit : {false, true})
    EXPECT_EQ(call("get_smart_list_by_id", {{"smartListId", 9}, {"omitCriteria", omit}}), ok("null"));
  EXPECT_EQ(call("get_all_smart_lists", {{"omitCriteria", false}}), ok("[" + one + "," + two + "]"));

  // An absent title means keep: only the description changes, and the title is still Two below.
  // The next call shows that a title edit of an unknown id is a silent success.
  EXPECT_EQ(call("update_smart_list_title_and_description", {{"id", 2}, {"description", "d"}}), ok("null"));
  EXPECT_EQ(call("update_smart_list_title_and_description", {{"id", 9}, {"title", "x"}}), ok("null"));
  auto retitled = answer("get_smart_list_by_id", {{"smartListId", 2}, {"omitCriteria", true}});
  EXPECT_EQ(retitled["data"]["title"], "Two");
  EXPECT_EQ(retitled["data"]["description"], "d");
  EXPECT_NE(retitled["data"]["updatedAt"], "2024-01-02T09:00:00+09:00");

  // Replacing the criteria leaves the smart list's own stamp alone.
  EXPECT_EQ(
      call("update_smart_list_criteria", {{"id", 1}, {"criteria", criteria(nlohmann::json::array({"b"}), "Audio")}}),
      ok("null"));
  // The new criteria replace the old as a whole: category 3D becomes Audio, the subcategory Music
  // goes to null because none was sent, and tag t gives way to b.
  EXPECT_EQ(criteria_json(1),
            R"({"text":"q","categoryName":"Audio","subcategoryName":null,"ageRestriction":"Safe","tags":["b"]})");
  EXPECT_EQ(answer("get_smart_list_by_id", {{"smartListId", 1}, {"omitCriteria", true}})["data"]["updatedAt"],
            "2024-01-02T09:00:00+09:00");

  EXPECT_EQ(call("delete_smart_list_by_id", {{"smartListId", 1}}), ok("true"));
  EXPECT_EQ(call("delete_smart_list_by_id", {{"smartListId", 1}}), ok("false"));
  // List 2 has no tags, so a count of zero means that tag b went with list 1.
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM smart_list_tags")->get<int64_t>(0), 0);
  EXPECT_EQ(call("create_smart_list", {{"title", "Three"}, {"criteria", criteria()}}), ok("3"));
  // Covers the whole test: the calls with unknown ids must not have logged an error either.
  EXPECT_EQ(error_lines(), "");
}

// An unknown category must not leave a smart list without criteria behind, which would break every
// later get_all_smart_lists: nothing of the failed call is stored.
TEST_F(SmartListCommands, FailedCreateAndCriteriaUpdateLeaveTheStoreAsItWas) {
  EXPECT_EQ(call("create_smart_list", {{"title", "Kept"}, {"criteria", criteria(nlohmann::json::array({"keep"}))}}),
            ok("1"));
  const std::string parent = std::string("Failed to get parent category: ") + kNoRow;
  EXPECT_EQ(call("create_smart_list", {{"title", "T\"x"},
                                       {"criteria", criteria(nlohmann::json::array({"a", "b"}), "Nope")},
                                       {"description", "d"}}),
            error(parent));
  EXPECT_TRUE(logged(
      kCreate,
      "Failed to create smart list: " + parent +
          R"( ( title: "T\"x", description: Some("d"), criteria: SmartListCriteria { text: Some("q"), category_name: Some("Nope"), subcategory_name: None, age_restriction: Safe, tags: ["a", "b"] } ))"));
  // Criteria are requested on purpose: a list left without them would make this call fail, besides
  // raising the count above one.
  auto all = answer("get_all_smart_lists", {{"omitCriteria", false}});
  ASSERT_EQ(all["status"], "ok") << all;
  EXPECT_EQ(all["data"].size(), 1u);

  // Makes the write fail at the tag insert, so the call has to undo whatever it changed before
  // that point.
  fail_writes("BEFORE INSERT ON smart_list_tags");
  const std::string tags = std::string("Failed to insert smart list tags: ") + kInjected;
  EXPECT_EQ(call("update_smart_list_criteria", {{"id", 1}, {"criteria", criteria(nlohmann::json::array({"new"}))}}),
            error(tags));
  EXPECT_TRUE(logged(
      kUpdate,
      "Failed to update smart list criteria: " + tags +
          R"( ( id: 1, criteria: SmartListCriteria { text: Some("q"), category_name: None, subcategory_name: None, age_restriction: Safe, tags: ["new"] } ))"));
  stop_failing();
  // The old tag keep is still there and new is absent, so the failed replacement took nothing
  // away.
  EXPECT_EQ(criteria_json(1),
            R"({"text":"q","categoryName":null,"subcategoryName":null,"ageRestriction":"Safe","tags":["keep"]})");

  // Writes work again here, so the error comes from id 5 having no criteria and not from the
  // injected failure.
  EXPECT_EQ(call("update_smart_list_criteria", {{"id", 5}, {"criteria", criteria()}}),
            error("Smart list criteria not found"));
  EXPECT_TRUE(logged(kUpdate,
                     "Failed to update smart list criteria: Smart list criteria not found ( id: 5, criteria: "
                     "SmartListCriteria { text: Some(\"q\"), category_name: None, subcategory_name: None, "
                     "age_restriction: Safe, tags: [] } )"));
}

TEST_F(SmartListCommands, ReaderErrorsOnSeededRows) {
  EXPECT_EQ(call("create_smart_list", {{"title", "A"}, {"criteria", criteria()}}), ok("1"));
  EXPECT_EQ(call("create_smart_list", {{"title", "B"}, {"criteria", criteria()}}), ok("2"));
  struct Case {
    const char* seed;
    const char* expected;
  };
  // Zero criteria rows, two rows, and a value that does not parse. The second case adds a row to
  // the one restored at the end of the first pass. All is accepted in a command's arguments, yet
  // as stored text it is refused.
  const Case cases[] = {
      {"DELETE FROM smart_list_criteria WHERE smart_list_id = 2", "No criteria found for the smart list"},
      {"INSERT INTO smart_list_criteria (smart_list_id) VALUES (2)",
       "Multiple criteria found for the same smart list unexpectedly"},
      {"UPDATE smart_list_criteria SET age_restriction = 'All' WHERE smart_list_id = 2",
       "Failed to parse age restriction: Invalid age restriction: All"},
  };
  for (const auto& c : cases) {
    exec_unchecked(c.seed);
    EXPECT_EQ(call("get_smart_list_by_id", {{"smartListId", 2}, {"omitCriteria", false}}), error(c.expected));
    EXPECT_TRUE(logged(kGet, std::string("Failed to get smart list by id: ") + c.expected +
                                 " ( smart_list_id: 2, omit_criteria: false )"));
    // Bad criteria on one list fail the whole listing, whereas the unreadable stamp further down
    // only drops its own list.
    EXPECT_EQ(call("get_all_smart_lists", {{"omitCriteria", false}}), error(c.expected));
    EXPECT_TRUE(
        logged(kGet, std::string("Failed to get all smart lists: ") + c.expected + " ( omit_criteria: false )"));
    // Left out, the criteria cannot fail.
    auto bare = answer("get_all_smart_lists", {{"omitCriteria", true}});
    EXPECT_EQ(bare["data"].size(), 2u) << bare;
    // Puts list 2 back to exactly one criteria row for the next case; after the last pass this
    // also leaves list 2 readable for the listing below.
    exec_unchecked("DELETE FROM smart_list_criteria WHERE smart_list_id = 2");
    exec("INSERT INTO smart_list_criteria (smart_list_id) VALUES (2)");
  }

  // A smart list whose stamp does not parse is left out of the whole list and fails alone.
  exec_unchecked("UPDATE smart_lists SET created_at = 'never' WHERE id = 1");
  auto all = answer("get_all_smart_lists", {{"omitCriteria", false}});
  ASSERT_EQ(all["data"].size(), 1u) << all;
  EXPECT_EQ(all["data"][0]["id"], 2);
  // This line comes from the store's own target and not from kGet, since the listing itself
  // succeeded.
  EXPECT_TRUE(logged("database::smart_lists::get",
                     "Failed to parse database data into smart list: Failed to parse "
                     "created_at: input contains invalid characters"));
  EXPECT_EQ(call("get_smart_list_by_id", {{"smartListId", 1}, {"omitCriteria", true}}),
            error("Failed to parse created_at: input contains invalid characters"));
}

TEST_F(SmartListCommands, StatementFailuresAndArguments) {
  // The failing update and delete below aim at this list, and it is the single row counted at the
  // end.
  EXPECT_EQ(call("create_smart_list", {{"title", "A"}, {"criteria", criteria()}}), ok("1"));

  fail_writes("BEFORE UPDATE ON smart_lists");
  const std::string update = std::string("Failed to update smart list: ") + kInjected;
  EXPECT_EQ(call("update_smart_list_title_and_description", {{"id", 1}, {"title", "x"}}), error(update));
  EXPECT_TRUE(logged(kUpdate, "Failed to update smart list title and description: " + update +
                                  R"( ( id: 1, title: Some("x"), description: None ))"));

  fail_writes("BEFORE DELETE ON smart_lists");
  const std::string del = std::string("Failed to delete smart list: ") + kInjected;
  EXPECT_EQ(call("delete_smart_list_by_id", {{"smartListId", 1}}), error(del));
  // The phrase appears twice in this line: the body puts its own prefix before an error that
  // already starts with the store's identical one. The create case below does the same.
  EXPECT_TRUE(logged(kDelete, "Failed to delete smart list: " + del + " ( smart_list_id: 1 )"));

  fail_writes("BEFORE INSERT ON smart_lists");
  const std::string create = std::string("Failed to create smart list: ") + kInjected;
  EXPECT_EQ(call("create_smart_list", {{"title", "B"}, {"criteria", criteria()}}), error(create));
  EXPECT_TRUE(logged(kCreate, "Failed to create smart list: " + create + " ( title: \"B\", description: None, " +
                                  "criteria: SmartListCriteria { text: Some(\"q\"), category_name: None, "
                                  "subcategory_name: None, age_restriction: Safe, tags: [] } )"));
  // With writes possible again, the final count would show a rejected call that stored something
  // anyway.
  stop_failing();

  struct Case {
    const char* command;
    nlohmann::json args;
    const char* expected;
  };
  // In order: an object without a required field, an array of four elements where five are needed,
  // a variant in the wrong letter case, a missing flag that gets no default, and a number sent as
  // a string, which is not converted.
  const Case cases[] = {
      {"create_smart_list",
       {{"title", "T"}, {"criteria", {{"tags", nlohmann::json::array()}}}},
       "invalid args `criteria` for command `create_smart_list`: missing field `ageRestriction`"},
      {"update_smart_list_criteria",
       {{"id", 1}, {"criteria", {nullptr, nullptr, nullptr, "All"}}},
       "invalid args `criteria` for command `update_smart_list_criteria`: invalid length 4, expected struct "
       "SmartListCriteria with 5 elements"},
      {"update_smart_list_criteria",
       {{"id", 1}, {"criteria", {{"ageRestriction", "all"}, {"tags", nlohmann::json::array()}}}},
       "invalid args `criteria` for command `update_smart_list_criteria`: unknown variant `all`, expected one of "
       "`All`, `AdultOnly`, `Safe`"},
      {"get_all_smart_lists", nlohmann::json::object(),
       "invalid args `omitCriteria` for command `get_all_smart_lists`: command get_all_smart_lists missing required "
       "key omitCriteria"},
      {"delete_smart_list_by_id",
       {{"smartListId", "1"}},
       "invalid args `smartListId` for command `delete_smart_list_by_id`: invalid type: string \"1\", expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), error(c.expected)) << c.command;
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM smart_lists")->get<int64_t>(0), 1);
}

}  // namespace
}  // namespace app::commands::testing
