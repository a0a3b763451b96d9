/*
 * Exercises creating, reading, updating and deleting smart lists against the store that the shared
 * list fixture provides as db_. Most tests create a list through the public functions, bend the
 * stored rows with direct SQL where needed, and compare either the values read back or a text
 * snapshot of the three tables. The failure tests run tables of cases: each provokes one failing
 * step, by an unknown name, a missing row or an injected trigger, then checks the exact message,
 * the unchanged rows and that no transaction is left open.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "database/lists/tests/fixture.h"
#include "database/smart_lists/create.h"
#include "database/smart_lists/delete.h"
#include "database/smart_lists/get.h"
#include "database/smart_lists/update.h"

namespace database::smart_lists::testing {
namespace {

using lists::testing::kInjected;
using lists::testing::ok;
using model::smart_lists::AgeRestriction;
using model::smart_lists::SmartListCriteria;

// The text a lookup by name ends with when nothing matches; the expected messages put the phrase
// of the failing step before it.
constexpr const char* kNoRow = "no rows returned by a query that expected to return at least one row";

// Criteria with fixed text and age restriction, so a test spells out only what it varies. Names
// left at their default are absent and trigger no category lookup.
SmartListCriteria criteria(std::vector<std::string> tags = {}, std::optional<std::string> category = std::nullopt,
                           std::optional<std::string> sub = std::nullopt) {
  return SmartListCriteria{std::string("text"), std::move(category), std::move(sub), AgeRestriction::AdultOnly,
                           std::move(tags)};
}

// Tags are read back in no fixed order, so they are sorted before being compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Gives each test two parent categories with one sub category each: 3D (1) holds Models (208) and
// Audio (2) holds Music (300). The differing ids make a mix-up of the two category columns visible
// in a snapshot.
class SmartListStore : public lists::testing::StoreTest {
 protected:
  SmartListStore() {
    add_category(1, "3D", 208, "Models");
    add_category(2, "Audio", 300, "Music");
  }
  // Every stored row of the three tables, to compare before and after a failed call.
  std::vector<std::string> snapshot() {
    // quote() writes a NULL as NULL and an empty text as '', so the two stay distinguishable in
    // the joined string. The leading L, C or T tells which table a row came from.
    auto out = texts("SELECT 'L' || id || '|' || title || '|' || quote(description) FROM smart_lists ORDER BY id");
    for (auto& row : texts("SELECT 'C' || smart_list_id || '|' || quote(text) || '|' || quote(category_id) || '|' || "
                           "quote(subcategory_id) || '|' || age_restriction FROM smart_list_criteria ORDER BY id"))
      out.push_back(row);
    for (auto& row : texts("SELECT 'T' || smart_list_id || '|' || tag FROM smart_list_tags ORDER BY 1"))
      out.push_back(row);
    return out;
  }
};

TEST_F(SmartListStore, CreateWritesTheListItsCriteriaAndDistinctTags) {
  // Four tags go in and three rows come out: the second b is dropped, while a and A both stay
  // because comparison is exact.
  EXPECT_EQ(ok(create_smart_list(db_, "A", std::nullopt, criteria({"b", "a", "b", "A"}, "3D", "Music"))), 1);
  // A sub category of another parent is stored with the ids of both lookups.
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"L1|A|NULL", "C1|'text'|1|300|adult_only", "T1|A", "T1|a", "T1|b"}));

  auto read = ok(get_smart_list_criteria(db_, 1));
  EXPECT_EQ(read.text, "text");
  EXPECT_EQ(read.category_name, "3D");
  EXPECT_EQ(read.subcategory_name, "Music");
  EXPECT_EQ(read.age_restriction, AgeRestriction::AdultOnly);
  EXPECT_EQ(sorted(read.tags), (std::vector<std::string>{"A", "a", "b"}));
}

TEST_F(SmartListStore, CreateWithoutTagsOrNamesStoresNulls) {
  // Absent text and names must be stored as NULL, while the empty title and description passed
  // below must stay empty texts.
  SmartListCriteria bare{std::nullopt, std::nullopt, std::nullopt, AgeRestriction::All, {}};
  EXPECT_EQ(ok(create_smart_list(db_, "", std::string(), bare)), 1);
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"L1||''", "C1|NULL|NULL|NULL|all"}));
  // Comparing the whole value also covers the tags: a list with none reads back as an empty
  // vector, not as an error.
  EXPECT_EQ(ok(get_smart_list_criteria(db_, 1)), bare);
}

// SQLite would give a plain rowid of 1 again once the table is empty. Expecting 2 pins down that
// the id of a deleted list is not handed out again; the second delete of the same id reports
// false.
TEST_F(SmartListStore, IdsKeepGrowingAfterDeletion) {
  EXPECT_EQ(ok(create_smart_list(db_, "A", std::nullopt, criteria())), 1);
  EXPECT_TRUE(ok(delete_smart_list_by_id(db_, 1)));
  EXPECT_FALSE(ok(delete_smart_list_by_id(db_, 1)));
  EXPECT_EQ(ok(create_smart_list(db_, "B", std::nullopt, criteria())), 2);
}

// A failing step leaves nothing behind: a smart list without criteria would make every
// `get_all_smart_lists` fail.
TEST_F(SmartListStore, AFailedCreateLeavesNothingBehind) {
  // A complete list is stored beforehand, so the snapshot also shows that a failed creation does
  // not touch other lists.
  ok(create_smart_list(db_, "Kept", std::nullopt, criteria({"t"})));
  const auto before = snapshot();
  // trigger is null where the criteria alone cause the failure; otherwise it names the write that
  // the injected trigger refuses.
  struct Case {
    SmartListCriteria criteria;
    const char* trigger;
    std::string expected;
  };
  // The cases follow the steps of creation. The empty category name fails like an unknown one,
  // which separates it from an absent name. The last case gets furthest: list and criteria rows
  // are already written when the tag insert fails, so both must be undone.
  const Case cases[] = {
      {criteria({}, "Nope"), nullptr, std::string("Failed to get parent category: ") + kNoRow},
      {criteria({}, ""), nullptr, std::string("Failed to get parent category: ") + kNoRow},
      {criteria({}, "3D", "Nope"), nullptr, std::string("Failed to get subcategory: ") + kNoRow},
      {criteria({"x"}), "BEFORE INSERT ON main.smart_lists", std::string("Failed to create smart list: ") + kInjected},
      {criteria({"x"}), "BEFORE INSERT ON main.smart_list_criteria",
       std::string("Failed to create smart list criteria: ") + kInjected},
      {criteria({"x"}), "BEFORE INSERT ON main.smart_list_tags",
       std::string("Failed to create smart list tags: ") + kInjected},
  };
  for (const auto& c : cases) {
    if (c.trigger) fail_writes(c.trigger);
    auto r = create_smart_list(db_, "New", std::nullopt, c.criteria);
    // Dropped before the checks, since the following case may install a trigger under the same
    // name.
    if (c.trigger) exec("DROP TRIGGER injected_failure");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
    EXPECT_EQ(snapshot(), before) << c.expected;
    // An open transaction here would swallow the writes of the next case.
    EXPECT_FALSE(db_.in_transaction());
  }
  // Reading with criteria proves that no list without criteria was left, as one such list would
  // fail the whole call.
  EXPECT_EQ(ok(get_all_smart_lists(db_, false)).size(), 1u);
}

TEST_F(SmartListStore, CriteriaReaderFailures) {
  ok(create_smart_list(db_, "A", std::nullopt, criteria()));
  // seed is the SQL that spoils an otherwise single criteria row.
  struct Case {
    const char* seed;
    std::string expected;
  };
  // The seeds leave zero rows, two rows, and one row with an unknown age restriction. Adult_Only
  // differs from the stored adult_only only in case, so the match has to be case-sensitive.
  const Case cases[] = {
      {"DELETE FROM smart_list_criteria", "No criteria found for the smart list"},
      {"INSERT INTO smart_list_criteria (smart_list_id) VALUES (1)",
       "Multiple criteria found for the same smart list unexpectedly"},
      {"UPDATE smart_list_criteria SET age_restriction = 'Adult_Only'",
       "Failed to parse age restriction: Invalid age restriction: Adult_Only"},
  };
  exec("PRAGMA ignore_check_constraints = ON");  // the schema's CHECK would refuse the bad text
  for (const auto& c : cases) {
    // Each round starts again from exactly one criteria row, so what an earlier seed did cannot
    // decide the result.
    exec("DELETE FROM smart_list_criteria");
    exec("INSERT INTO smart_list_criteria (smart_list_id) VALUES (1)");
    exec(c.seed);
    auto r = get_smart_list_criteria(db_, 1);
    ASSERT_FALSE(r) << c.seed;
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST_F(SmartListStore, DeletedCategoriesReadBackAsAbsent) {
  ok(create_smart_list(db_, "A", std::nullopt, criteria({}, "3D", "Models")));
  exec("DELETE FROM parent_categories WHERE id = 1");  // takes its sub category with it
  // The joins keep the criteria row although no category matches any more, so the names come back
  // absent and the read succeeds.
  auto read = ok(get_smart_list_criteria(db_, 1));
  EXPECT_EQ(read.category_name, std::nullopt);
  EXPECT_EQ(read.subcategory_name, std::nullopt);
}

TEST_F(SmartListStore, GetByIdReadsCriteriaUnlessOmitted) {
  ok(create_smart_list(db_, "A", std::string("d"), criteria({"t"})));
  exec_without_triggers("UPDATE smart_lists SET created_at = '2024-01-01T18:04:05Z'");
  // An unknown id gives an empty optional whether or not criteria are wanted; it must not turn
  // into the missing-criteria error.
  for (bool omit : {false, true}) EXPECT_EQ(ok(get_smart_list_by_id(db_, 9, omit)), std::nullopt);

  auto full = ok(get_smart_list_by_id(db_, 1, false));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->title, "A");
  EXPECT_EQ(full->description, "d");
  // The same instant in another offset: 18:04:05 UTC plus nine hours is 03:04:05 on the following
  // day.
  EXPECT_EQ(core::to_json_text(full->created_at), "2024-01-02T03:04:05+09:00");
  ASSERT_TRUE(full->criteria);
  EXPECT_EQ(full->criteria->tags, std::vector<std::string>{"t"});

  // With the criteria row gone, the omitting read succeeds only if it never asks for criteria, and
  // the full read has to fail.
  exec("DELETE FROM smart_list_criteria");
  auto bare = ok(get_smart_list_by_id(db_, 1, true));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->criteria, std::nullopt);
  EXPECT_EQ(get_smart_list_by_id(db_, 1, false).error(), "No criteria found for the smart list");

  // Omitting criteria does not skip the conversion of the list row, so an unreadable stamp still
  // fails a read by id.
  exec_without_triggers("UPDATE smart_lists SET updated_at = 'soon'");
  EXPECT_TRUE(get_smart_list_by_id(db_, 1, true).error().starts_with("Failed to parse updated_at: "));
}

TEST_F(SmartListStore, GetAllInTableOrderSkippingRowsThatDoNotConvert) {
  // An empty table is a success with no lists.
  EXPECT_TRUE(ok(get_all_smart_lists(db_, false)).empty());
  for (const char* title : {"one", "two", "three", "four"}) ok(create_smart_list(db_, title, std::nullopt, criteria()));
  exec_without_triggers(
      "UPDATE smart_lists SET created_at = '2030-01-01T00:00:00Z' WHERE id = 1");  // no reordering by time
  // A read by id would fail on this stamp; reading all lists leaves out three and keeps its
  // neighbours.
  exec_without_triggers("UPDATE smart_lists SET created_at = 'never' WHERE id = 3");
  std::vector<std::string> titles;
  for (const auto& list : ok(get_all_smart_lists(db_, false))) {
    titles.push_back(list.title);
    EXPECT_TRUE(list.criteria);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "two", "four"}));

  // Missing criteria are treated more strictly than a bad stamp: list 4 alone fails the call. When
  // criteria are omitted it returns, giving three lists, with the third still skipped for its
  // stamp.
  exec("DELETE FROM smart_list_criteria WHERE smart_list_id = 4");
  EXPECT_EQ(get_all_smart_lists(db_, false).error(), "No criteria found for the smart list");
  auto omitted = ok(get_all_smart_lists(db_, true));
  ASSERT_EQ(omitted.size(), 3u);
  for (const auto& list : omitted) EXPECT_EQ(list.criteria, std::nullopt);
}

TEST_F(SmartListStore, UpdateTitleAndDescription) {
  ok(create_smart_list(db_, "T", std::string("D"), criteria()));
  // stamped tells whether updated_at is expected to move.
  struct Case {
    std::optional<std::string> title, description;
    const char* expected;
    bool stamped;
  };
  // The cases build on each other: the title emptied by the third is still empty in the fourth.
  // Passing nothing runs no update and leaves the stamp, while writing the same title again still
  // moves it. An empty title is a value to store, not a missing one.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "L1|T|'D'", false},
      {"T", std::nullopt, "L1|T|'D'", true},
      {"", std::nullopt, "L1||'D'", true},
      {std::nullopt, "x", "L1||'x'", true},
  };
  for (const auto& c : cases) {
    // Puts a known old stamp back before each case, with triggers off so that this write keeps the
    // value it sets.
    exec_without_triggers("UPDATE smart_lists SET updated_at = '2000-01-01T00:00:00Z'");
    ok(update_smart_list_title_and_description(db_, 1, c.title, c.description));
    EXPECT_EQ(snapshot().front(), c.expected);
    EXPECT_EQ(texts("SELECT updated_at FROM smart_lists")[0] != "2000-01-01T00:00:00Z", c.stamped) << c.expected;
  }
  // Updating an id that does not exist succeeds and changes nothing.
  ok(update_smart_list_title_and_description(db_, 5, std::string("x"), std::string("y")));
  fail_writes("BEFORE UPDATE OF title ON main.smart_lists");
  EXPECT_EQ(update_smart_list_title_and_description(db_, 1, std::string("x"), std::nullopt).error(),
            std::string("Failed to update smart list: ") + kInjected);
}

TEST_F(SmartListStore, UpdateCriteriaReplacesFieldsAndTagsAndKeepsTheListStamp) {
  ok(create_smart_list(db_, "T", std::nullopt, criteria({"old", "gone"}, "3D", "Models")));
  exec_without_triggers("UPDATE smart_lists SET updated_at = '2000-01-01T00:00:00Z'");
  // Differs from the stored criteria in every field: empty text must be stored as '' and not NULL,
  // the absent sub category must clear the old id, and the three tags reduce to New and new.
  SmartListCriteria next{std::string(""), "Audio", std::nullopt, AgeRestriction::Safe, {"new", "New", "new"}};
  ok(update_smart_list_criteria(db_, 1, next));
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"L1|T|NULL", "C1|''|2|NULL|safe", "T1|New", "T1|new"}));
  EXPECT_EQ(texts("SELECT updated_at FROM smart_lists"), std::vector<std::string>{"2000-01-01T00:00:00Z"});

  // An empty tag list means no tags, not tags left as they were, so the stored rows must go.
  next.tags.clear();
  ok(update_smart_list_criteria(db_, 1, next));
  EXPECT_EQ(count("smart_list_tags"), 0);
  EXPECT_TRUE(ok(get_smart_list_criteria(db_, 1)).tags.empty());
}

// A failure keeps the old criteria whole, tags included.
TEST_F(SmartListStore, AFailedCriteriaUpdateChangesNothing) {
  // The stored tag matters for the delete case below: a SQLite trigger runs per row, so without a
  // tag to delete it would never fire.
  ok(create_smart_list(db_, "T", std::nullopt, criteria({"keep"}, "3D")));
  const auto before = snapshot();
  struct Case {
    int64_t id;
    SmartListCriteria criteria;
    const char* trigger;
    std::string expected;
  };
  // The cases follow the steps of the update. List 2 does not exist, so its update matches no
  // criteria row. In the last case the new fields are written and the old tag is deleted before
  // the insert fails, so the rollback has to bring both back.
  const Case cases[] = {
      {1, criteria({"x"}, "Nope"), nullptr, std::string("Failed to get parent category: ") + kNoRow},
      {1, criteria({"x"}, "3D", "Nope"), nullptr, std::string("Failed to get subcategory: ") + kNoRow},
      {2, criteria({"x"}), nullptr, "Smart list criteria not found"},
      {1, criteria({"x"}), "BEFORE UPDATE ON main.smart_list_criteria",
       std::string("Failed to update smart list criteria: ") + kInjected},
      {1, criteria({"x"}), "BEFORE DELETE ON main.smart_list_tags",
       std::string("Failed to delete smart list tags: ") + kInjected},
      {1, criteria({"x"}), "BEFORE INSERT ON main.smart_list_tags",
       std::string("Failed to insert smart list tags: ") + kInjected},
  };
  for (const auto& c : cases) {
    if (c.trigger) fail_writes(c.trigger);
    auto r = update_smart_list_criteria(db_, c.id, c.criteria);
    if (c.trigger) exec("DROP TRIGGER injected_failure");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
    EXPECT_EQ(snapshot(), before) << c.expected;
    EXPECT_FALSE(db_.in_transaction());
  }
}

}  // namespace
}  // namespace database::smart_lists::testing
