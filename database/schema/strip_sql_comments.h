#pragma once
#include <string>
#include <string_view>

namespace database::schema {

// Drops every line that, after leading white space (Unicode White_Space), begins with "--".
// Lines split at "\n" ("\r\n" counts as one line end); the kept lines are joined with "\n".
// Knows nothing of SQL: string literals and block comments are not recognised.
std::string strip_sql_comments(std::string_view text);

}  // namespace database::schema
