// Fuzzes the search box: any bytes are parsed and, when accepted, written as SQL. Besides
// never crashing, the written SQL must hold only the program's own fragments, with every
// piece of the user's text in a bound value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_query/condition.h"
#include "text_query/parser.h"

namespace {

constexpr std::string_view kColumns[] = {"X", "Y"};
// Every character the fixed fragments and the columns above are made of.
constexpr std::string_view kSqlAlphabet = "()? ANDORLIKENOTXY";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = text_query::parse_query(text);
  if (!tree) return 0;

  text_query::SqlBuffer sql;
  text_query::push_query_condition(*tree, sql, kColumns);
  std::size_t placeholders = 0;
  for (const char c : sql.sql()) {
    if (kSqlAlphabet.find(c) == std::string_view::npos) __builtin_trap();
    if (c == '?') ++placeholders;
  }
  if (placeholders != sql.binds().size() || placeholders == 0) __builtin_trap();
  return 0;
}
