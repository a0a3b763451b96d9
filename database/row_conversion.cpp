/*
 * Builds list and smart list records from database rows in two steps. `read_list_row` decodes the
 * columns and leaves the stamps as text; the two `_from_row` functions then parse both stamps
 * through `stamps` and move the remaining fields into the record. The first error ends either
 * step.
 */
#include "database/row_conversion.h"

#include "database/rfc3339.h"

namespace database {
namespace {

struct Stamps {
  core::DateTime created_at;
  core::DateTime updated_at;
};

// `column` serves only the error message.
core::Result<core::DateTime> local_stamp(std::string_view text, std::string_view column) {
  auto parsed = parse_rfc3339(text);
  if (!parsed) return core::fail("Failed to parse " + std::string(column) + ": " + parsed.error());
  // Only the instant is passed on, so the offset written in the text does not survive into the
  // result.
  return core::to_local(parsed->unix_seconds, parsed->nanos);
}

core::Result<Stamps> stamps(const ListRow& row) {
  auto created = local_stamp(row.created_at, "created_at");
  if (!created) return std::unexpected(std::move(created.error()));
  auto updated = local_stamp(row.updated_at, "updated_at");
  if (!updated) return std::unexpected(std::move(updated.error()));
  return Stamps{*created, *updated};
}

}  // namespace

core::Result<ListRow> read_list_row(const sql::Row& row) {
  ListRow out;
  auto id = row.get<int64_t>(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto title = row.get<std::string>(1);
  if (!title) return std::unexpected(std::move(title.error()));
  // The description column is nullable, hence the optional; a NULL title would have no such place
  // to go.
  auto description = row.get<std::optional<std::string>>(2);
  if (!description) return std::unexpected(std::move(description.error()));
  auto created = row.get<std::string>(3);
  if (!created) return std::unexpected(std::move(created.error()));
  auto updated = row.get<std::string>(4);
  if (!updated) return std::unexpected(std::move(updated.error()));
  return ListRow{*id, std::move(*title), std::move(*description), std::move(*created), std::move(*updated)};
}

core::Result<model::lists::List> list_from_row(ListRow row) {
  // The stamps are parsed before the moves below, while `row` is still whole.
  auto times = stamps(row);
  if (!times) return std::unexpected(std::move(times.error()));
  return model::lists::List{row.id, std::move(row.title), std::move(row.description), times->created_at,
                            times->updated_at};
}

core::Result<model::smart_lists::SmartList> smart_list_from_row(SmartListRow row) {
  auto times = stamps(row);
  if (!times) return std::unexpected(std::move(times.error()));
  // The criteria are kept in `smart_list_criteria` and `smart_list_tags`, which this row does not
  // cover.
  return model::smart_lists::SmartList{row.id,       std::move(row.title), std::move(row.description),
                                       std::nullopt, times->created_at,    times->updated_at};
}

}  // namespace database
