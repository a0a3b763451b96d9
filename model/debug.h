#pragma once
// Debug forms used in log lines: texts in double quotes with escapes, None / Some(...), records as
// `Name { field: value, ... }`, lists as `[a, b]`.
#include <string>
#include <string_view>

namespace model::debug {

// Appends `text` in double quotes. A double quote, a backslash, NUL, tab, carriage return and line
// feed become \" \\ \0 \t \r \n; other control and invisible characters (C0/C1 controls, format
// characters, separators other than the blank) become \u{hex}; a byte that is not part of a UTF-8
// sequence becomes \x{hex}. Everything else, non-ASCII letters included, is written as it is.
void append_quoted(std::string& out, std::string_view text);

inline std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace model::debug
