/*
 * Runs the two library searches under the database lock: one answers with the matching items as
 * ready JSON, the other with ids alone. Failures of the database layer, a missing connection
 * included, arrive as a FilterItemError or a text and leave as SerializableFilterItemError. The
 * end of the file gives that error its JSON form and the type definition describing it; the two
 * must change together.
 */
#include "app/commands/items/filter.h"

#include "app/commands/common.h"
#include "app/commands/items/items_json.h"
#include "core/allocator.h"
#include "database/items/search.h"
#include "logging/log.h"

namespace app::commands::items {
namespace {

using model::items::Item;
using model::misc::SortOrder;
using Filter = ::database::items::definitions::SearchItemsFilter;
using Ids = std::vector<std::string>;
using FilterResult = std::expected<Ids, ::database::items::FilterItemError>;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::filter";

// Gives a failed acquire the same form as a failed query, so the callers need no separate branch
// for it.
FilterResult no_connection(std::string error) {
  return std::unexpected(::database::items::FilterItemError{::database::items::DatabaseError{std::move(error)}});
}

// The error must hold a DatabaseError, since std::get throws on another alternative; callers test
// for that before they call.
const std::string& database_message(const ::database::items::FilterItemError& error) {
  return std::get<::database::items::DatabaseError>(error).message;
}

}  // namespace

boost::asio::awaitable<std::expected<ItemsJson, SerializableFilterItemError>> search_items_body(DatabaseState& database,
                                                                                                Filter filter,
                                                                                                SortOrder sort) {
  using ::database::items::SearchOutcome;
  const core::LargeUse large;
  auto guard = co_await database.lock();
  // The filter's ids, then only the entries they name; the failures are those of reading the whole
  // library beside the filter (the reader's outranks the filter's).
  auto work = [&filter, sort](::database::sql::Connection& c) {
    return ::database::items::search_items(c, filter, sort);
  };
  auto on_no_connection = [](std::string error) {
    // Both halves must be filled. The items half is looked at first, so its prefixed text is the
    // one logged and returned.
    return SearchOutcome{core::fail("Failed to fetch items: " + error), no_connection(error)};
  };
  SearchOutcome outcome = co_await with_connection(*guard, std::move(work), std::move(on_no_connection));
  // Released before the JSON is written, so other commands need not wait for the writing of a long
  // list.
  guard.unlock();

  if (!outcome.items) {
    // Logged before the next line moves the text out.
    logging::error(kLogTarget, "Failed to get all items: {}", outcome.items.error());
    co_return std::unexpected(SerializableFilterItemError::database_error(std::move(outcome.items.error())));
  }
  // The ids serve here only as a sign that the filter succeeded; the answer is built from the
  // items. A failure while writing them travels in the ItemsJson itself, not as this function's
  // error.
  if (outcome.ids) {
    // Named before the co_await (see runtime/blocking.h).
    auto job = [&outcome] { return write_items(std::move(*outcome.items)); };
    co_return co_await runtime::blocking(std::move(job));
  }
  // A query that can't be parsed is reported to the caller without a log line, unlike a database
  // error.
  if (std::holds_alternative<::database::items::InvalidQueryText>(outcome.ids.error())) {
    co_return std::unexpected(SerializableFilterItemError{SerializableFilterItemError::InvalidQueryText{}});
  }
  logging::error(kLogTarget, "Failed to get search items: {}", database_message(outcome.ids.error()));
  co_return std::unexpected(SerializableFilterItemError::from(outcome.ids.error()));
}

// An absent `target_items` and an empty one differ: the first still runs the filter, the second
// gives an empty result at once. In that second case the query text is not looked at either, so an
// invalid one raises no error.
boost::asio::awaitable<std::expected<Ids, SerializableFilterItemError>> get_filtered_and_sorted_item_ids_body(
    DatabaseState& database, Filter filter, SortOrder sort, std::optional<Ids> target_items) {
  auto guard = co_await database.lock();
  // Starts as a success with no ids, which is the answer when the query below is skipped.
  FilterResult ids = Ids{};
  // A given empty list needs no statement, so no connection either.
  if (!target_items || !target_items->empty()) {
    auto work = [&](::database::sql::Connection& c) {
      return ::database::items::filter_item_ids(target_items, c, filter, sort);
    };
    ids = co_await with_connection(*guard, std::move(work), no_connection);
  }
  if (ids) co_return std::move(*ids);
  // The log line carries the whole request, so that a failed search can be repeated from it.
  if (std::holds_alternative<::database::items::DatabaseError>(ids.error())) {
    logging::error(kLogTarget,
                   "Failed to get filtered and sorted item ids: {} ( filter: {}, sort: {}, target_items: {} )",
                   database_message(ids.error()), model::describe::debug_text(filter),
                   model::describe::debug_text(sort), model::describe::debug_text(target_items));
  }
  co_return std::unexpected(SerializableFilterItemError::from(ids.error()));
}

SerializableFilterItemError SerializableFilterItemError::from(const ::database::items::FilterItemError& error) {
  // Tested first because database_message below accepts only the other alternative.
  if (std::holds_alternative<::database::items::InvalidQueryText>(error)) return {InvalidQueryText{}};
  return database_error(database_message(error));
}

}  // namespace app::commands::items

namespace model::describe {

using app::commands::items::SerializableFilterItemError;

// The object is opened by hand in the raw text and closed by end_object. The message goes through
// string(), which escapes it: the text locked gives {"type":"DatabaseError","data":"locked"}.
void JsonWrite<SerializableFilterItemError>::write(json::JsonWriter& w, const SerializableFilterItemError& v) {
  if (const auto* db = std::get_if<SerializableFilterItemError::DatabaseError>(&v.value)) {
    w.raw(R"({"type":"DatabaseError","data":)");
    w.string(db->message);
    w.end_object();
    return;
  }
  w.raw(R"({"type":"InvalidQueryText"})");
}

// The tag, content and variant names must match the literals in write above, as nothing ties the
// two together at compile time.
types::Definition NamedTypeInfo<SerializableFilterItemError>::definition(types::TypeCollection& c) {
  types::EnumDef def;
  def.repr = types::EnumRepr::Adjacent;
  def.tag = "type";
  def.content = "data";
  types::VariantDef invalid;
  invalid.name = "InvalidQueryText";
  // A unit variant has no content, which is why write leaves out "data" for it.
  invalid.fields.kind = types::Fields::Kind::Unit;
  types::VariantDef database;
  database.name = "DatabaseError";
  // A single unnamed field makes "data" the string itself, not an object with a message key.
  database.fields.kind = types::Fields::Kind::Unnamed;
  types::FieldDef message;
  message.shape = shape_of<std::string>(c);
  database.fields.fields.push_back(std::move(message));
  def.variants.push_back(std::move(invalid));
  def.variants.push_back(std::move(database));
  return def;
}

}  // namespace model::describe
