#pragma once
// The preference store: the one stored `Preference`, kept as the newest row of `preferences`.
// None of these begins or ends a transaction, locks or logs; `save_preference` must run inside
// the caller's transaction, which the caller rolls back on any error.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "database/path_blob.h"
#include "database/sql/connection.h"
#include "model/preference.h"

namespace database::preference {

using model::preference::Preference;

// One row as read: theme, language, item_directory_path, in column order.
struct PreferenceRow {
  std::string theme;
  std::string language;
  sql::Bytes item_directory_path;
};

// Theme first, then language, so a row with both bad reports the theme.
core::Result<Preference> preference_from_row(PreferenceRow row);

// Replaces the stored preference: "DELETE FROM preferences", then the INSERT.
core::Result<void> save_preference(sql::Connection& connection, const Preference& preference);

// The row with the highest id, converted; none when the table is empty.
core::Result<std::optional<Preference>> get_latest_preference(sql::Connection& connection);
// The name the start-up load uses for the same read.
inline core::Result<std::optional<Preference>> read_preference(sql::Connection& connection) {
  return get_latest_preference(connection);
}

core::Result<int64_t> count_preferences(sql::Connection& connection);

}  // namespace database::preference
