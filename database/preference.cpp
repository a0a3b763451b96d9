/*
 * Moves the single stored preference between its C++ form and a table row. Theme and language
 * travel as text through the model's format and parse functions, the directory as a BLOB of UTF-16
 * units. A save empties the table and inserts one row; a load reads the newest row and rebuilds
 * the value through `preference_from_row`.
 */
#include "database/preference.h"

namespace database::preference {

core::Result<Preference> preference_from_row(PreferenceRow row) {
  auto theme = model::preference::parse_theme(row.theme);
  if (!theme) return std::unexpected(std::move(theme.error()));
  auto language = model::preference::parse_language(row.language);
  if (!language) return std::unexpected(std::move(language.error()));
  // Only the two texts can reject a row, since decoding the path has no failure case.
  return Preference{*theme, *language, path_from_blob(row.item_directory_path)};
}

core::Result<void> save_preference(sql::Connection& connection, const Preference& preference) {
  // From here until the INSERT succeeds the table is empty, which is why the caller's rollback
  // matters.
  if (auto r = connection.execute("DELETE FROM preferences"); !r)
    return core::fail("Failed to delete all preferences: " + r.error());
  // The order must match $1, $2 and $3 below.
  const auto values = sql::values(std::string(model::preference::format_theme(preference.theme)),
                                  std::string(model::preference::format_language(preference.language)),
                                  path_to_blob(preference.item_directory_path));
  if (auto r = connection.execute("INSERT INTO preferences (theme, language, item_directory_path) VALUES ($1, $2, $3)",
                                  values);
      !r)
    return core::fail("Failed to set preference: " + r.error());
  return {};
}

core::Result<std::optional<Preference>> get_latest_preference(sql::Connection& connection) {
  auto row = connection.fetch_optional(
      "SELECT theme, language, item_directory_path FROM preferences ORDER BY id DESC LIMIT 1");
  if (!row) return core::fail("Failed to get preference: " + row.error());
  // An empty table is a success without a value, distinct from the failed query above.
  if (!*row) return std::optional<Preference>{};
  auto theme = (*row)->get<std::string>(0);
  if (!theme) return core::fail("Failed to get preference: " + theme.error());
  auto language = (*row)->get<std::string>(1);
  if (!language) return core::fail("Failed to get preference: " + language.error());
  auto path = (*row)->get<sql::Bytes>(2);
  if (!path) return core::fail("Failed to get preference: " + path.error());
  auto preference = preference_from_row(PreferenceRow{std::move(*theme), std::move(*language), std::move(*path)});
  if (!preference) return core::fail("Failed to convert preference: " + preference.error());
  return std::optional<Preference>(std::move(*preference));
}

core::Result<int64_t> count_preferences(sql::Connection& connection) {
  // COUNT(*) yields one row even for an empty table, so `fetch_one` fits.
  auto row = connection.fetch_one("SELECT COUNT(*) FROM preferences");
  if (!row) return core::fail("Failed to count records: " + row.error());
  auto count = row->get<int64_t>(0);
  if (!count) return core::fail("Failed to count records: " + count.error());
  return *count;
}

}  // namespace database::preference
