// Fuzzes the search box against SQLite itself: every text the parser accepts must give a filter
// statement that SQLite prepares. The depth limit exists for this: a text it lets through must
// never end in "parser stack overflow" or an expression tree that is too deep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "database/items/filter.h"
#include "database/schema/schema.h"
#include "database/sql/connection.h"

namespace {

database::sql::Connection& migrated() {
  static database::sql::Connection connection = [] {
    auto c = database::sql::Connection::open({.filename = ":memory:"});
    if (!c || !database::schema::migrate(*c)) std::abort();
    return std::move(*c);
  }();
  return connection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  database::items::definitions::SearchItemsFilter filter;
  filter.text = std::string(reinterpret_cast<const char*>(data), size);
  const auto query = database::items::build_filter_query(std::nullopt, filter, model::misc::SortOrder::ItemName);
  if (!query) return 0;
  // Preparing is enough: the parser's stack and the expression depth are checked there.
  if (auto prepared = migrated().prepare(query->sql()); !prepared) {
    // More bound values than SQLite takes is a database error the commands answer as such.
    if (prepared.error().find("too many SQL variables") == std::string::npos) __builtin_trap();
  }
  return 0;
}
