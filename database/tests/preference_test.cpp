/*
 * Runs the preference store against a migrated database file, covering loading, saving, counting
 * and the exact error texts. Saves go through a transaction helper that mirrors real callers,
 * while raw inserts plant rows the typed interface would not write. Together they show that a save
 * deletes the old rows before inserting the new one, and that a load picks the row with the
 * highest id.
 */
#include "database/preference.h"

#include <gtest/gtest.h>

#include "database/schema/schema.h"
#include "database/sql/transaction.h"
#include "database/tests/schema_fixture.h"
#include "database/tests/temp_dir.h"

namespace database::preference {
namespace {

using model::preference::Language;
using model::preference::Theme;

class PreferenceStore : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can rely on a migrated
  // database.
  void SetUp() override {
    c_ = testing::open_file(dir_ / "data.db");
    ASSERT_TRUE(schema::migrate(c_));
  }
  // Adds a row next to any that exist, without the delete that a save performs, and accepts text
  // that is no valid theme or language.
  void insert(const std::string& theme, const std::string& language, const sql::Bytes& path) {
    ASSERT_TRUE(c_.execute("INSERT INTO preferences (theme, language, item_directory_path) VALUES (?, ?, ?)",
                           sql::values(theme, language, path)));
  }
  // A save as its callers run it: inside a transaction, committed only on success.
  core::Result<void> save(const Preference& p) {
    auto tx = sql::Transaction::begin(c_);
    if (!tx) return std::unexpected(tx.error());
    // Returning here drops the transaction without a commit, which undoes a delete that had
    // already succeeded.
    if (auto r = save_preference(tx->connection(), p); !r) return r;
    return tx->commit();
  }
  // Declared before the connection so that it is destroyed after it: the file is closed before its
  // directory goes away.
  testing::TempDir dir_;
  sql::Connection c_;
};

// An empty table is a success holding an empty optional, not an error.
TEST_F(PreferenceStore, EmptyTableHasNoPreference) {
  auto p = get_latest_preference(c_);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->has_value());
  EXPECT_EQ(count_preferences(c_).value(), 0);
}

TEST_F(PreferenceStore, SaveReplacesTheRowAndLoadsItBack) {
  const Preference paths[] = {
      {Theme::Dark, Language::JaJp, "/home/a/Quorvel"},
      {Theme::Light, Language::EnUs, "/mnt/\xFF\xFE/latin1-\xE9"},  // not UTF-8
      {Theme::System, Language::EnUs, "/\U0001F600"},
      {Theme::System, Language::JaJp, ""},  // a BLOB of length zero satisfies NOT NULL
  };
  for (const auto& p : paths) {
    ASSERT_TRUE(save(p));
    // The count stays at 1 on each pass, so a save replaces the previous row and does not add to
    // it.
    EXPECT_EQ(count_preferences(c_).value(), 1);
    auto loaded = get_latest_preference(c_);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(**loaded, p);
  }
  // Looks at the stored form of the last case: an empty path is a blob of length 0, not NULL and
  // not text.
  auto row = c_.fetch_one(
      "SELECT theme, language, typeof(item_directory_path), length(item_directory_path) "
      "FROM preferences");
  EXPECT_EQ(row->get<std::string>(0).value(), "system");
  EXPECT_EQ(row->get<std::string>(1).value(), "ja-JP");
  EXPECT_EQ(row->get<std::string>(2).value(), "blob");
  EXPECT_EQ(row->get<int64_t>(3).value(), 0);
}

TEST_F(PreferenceStore, HighestIdWins) {
  // The higher id goes in first, so picking the most recently inserted row would give the light
  // theme and fail.
  ASSERT_TRUE(c_.execute("INSERT INTO preferences VALUES (7, 'dark', 'en-US', x'')"));
  ASSERT_TRUE(c_.execute("INSERT INTO preferences VALUES (3, 'light', 'ja-JP', x'')"));
  EXPECT_EQ(get_latest_preference(c_).value()->theme, Theme::Dark);
}

TEST_F(PreferenceStore, EnGbReadsAsEnUsAndIsWrittenBackAsEnUs) {
  insert("dark", "en-GB", path_to_blob("/p"));
  auto loaded = get_latest_preference(c_);
  // Two checks in one: the query worked, and it found a row.
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->language, Language::EnUs);
  ASSERT_TRUE(save(**loaded));
  EXPECT_EQ(c_.fetch_one("SELECT language FROM preferences")->get<std::string>(0).value(), "en-US");
}

TEST_F(PreferenceStore, RowsThatDoNotConvertNameTheFirstBadField) {
  // Matching is exact: a capital letter, a trailing space or a lower-case region is refused. In
  // the fourth case both fields are bad and only the theme is named, so the theme is converted
  // first.
  struct Case {
    const char* theme;
    const char* language;
    const char* error;
  } cases[] = {
      {"Light", "en-US", "Failed to convert preference: Invalid theme: Light"},
      {"dark ", "en-US", "Failed to convert preference: Invalid theme: dark "},
      {"", "en-US", "Failed to convert preference: Invalid theme: "},
      {"Light", "english", "Failed to convert preference: Invalid theme: Light"},
      {"dark", "ja-jp", "Failed to convert preference: Invalid language: ja-jp"},
  };
  for (const auto& k : cases) {
    // Leaves the row inserted next as the only one, so the load cannot pick an earlier case.
    ASSERT_TRUE(c_.execute("DELETE FROM preferences"));
    insert(k.theme, k.language, {});
    auto r = get_latest_preference(c_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.error);
  }
}

TEST_F(PreferenceStore, ReadFailuresCarryTheCause) {
  // SQLite keeps a blob as a blob even in a text column, so the theme reaches the decoder with the
  // wrong type.
  ASSERT_TRUE(c_.execute("INSERT INTO preferences VALUES (1, x'00', 'en-US', x'')"));
  auto r = get_latest_preference(c_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to get preference: error occurred while decoding column 0: mismatched types; expected a value of "
            "SQL type TEXT, found BLOB");
  ASSERT_TRUE(c_.execute("DROP TABLE preferences"));
  r = get_latest_preference(c_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to get preference: error returned from database: (code: 1) no such table: preferences");
  auto n = count_preferences(c_);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Failed to count records: error returned from database: (code: 1) no such table: preferences");
}

TEST_F(PreferenceStore, FailedSaveLeavesThePreviousRowAfterRollback) {
  const Preference before{Theme::Dark, Language::JaJp, "/old"};
  ASSERT_TRUE(save(before));
  // The trigger lets the delete through and stops the insert that follows, so the old row survives
  // only if the rollback restores it. Code 1811 is 19 plus 7 * 256, a constraint raised by a
  // trigger.
  ASSERT_TRUE(
      c_.execute("CREATE TRIGGER no_insert BEFORE INSERT ON preferences BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto r = save(Preference{Theme::Light, Language::EnUs, "/new"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to set preference: error returned from database: (code: 1811) refused");
  EXPECT_EQ(get_latest_preference(c_).value(), before);

  // Both triggers are now in place, and the error comes from the delete, which confirms that it
  // runs first.
  ASSERT_TRUE(
      c_.execute("CREATE TRIGGER no_delete BEFORE DELETE ON preferences BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  r = save(Preference{Theme::Light, Language::EnUs, "/new"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to delete all preferences: error returned from database: (code: 1811) kept");
}

}  // namespace
}  // namespace database::preference
