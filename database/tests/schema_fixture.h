#pragma once
// Builders for database files at a given schema version, for the schema and start-up tests.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/schema/schema.h"
#include "database/sql/connection.h"

namespace database::testing {

inline sql::Connection open_file(const std::filesystem::path& file) {
  auto c = sql::Connection::open(sql::ConnectOptions{.filename = file});
  if (!c) throw std::runtime_error(c.error());
  return std::move(*c);
}

// A file whose schema is what the first `count` migrations build, recorded as that version.
inline void build_at(const std::filesystem::path& file, size_t count) {
  auto c = open_file(file);
  auto version = schema::read_schema_version(c);
  if (!version) throw std::runtime_error(version.error());
  auto all = schema::migrations();
  all.resize(count);
  if (auto r = schema::apply_migrations(c, all); !r) throw std::runtime_error(r.error());
}

// (type, name, table) of every schema object, in name order.
inline std::vector<std::string> schema_objects(sql::Connection& c) {
  std::vector<std::string> out;
  auto rows = c.fetch_all("SELECT type, name, tbl_name FROM sqlite_schema ORDER BY name");
  if (!rows) throw std::runtime_error(rows.error());
  for (auto& r : *rows)
    out.push_back(*r.get<std::string>(0) + " " + *r.get<std::string>(1) + " " + *r.get<std::string>(2));
  return out;
}

// The full schema text, for comparing two roads to the same version.
inline std::vector<std::string> schema_dump(sql::Connection& c) {
  std::vector<std::string> out;
  auto rows = c.fetch_all("SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_schema ORDER BY name");
  if (!rows) throw std::runtime_error(rows.error());
  for (auto& r : *rows) out.push_back(*r.get<std::string>(0));
  return out;
}

inline std::vector<std::string> version_rows(sql::Connection& c) {
  std::vector<std::string> out;
  auto rows = c.fetch_all("SELECT quote(version) FROM schema_version ORDER BY rowid");
  if (!rows) throw std::runtime_error(rows.error());
  for (auto& r : *rows) out.push_back(*r.get<std::string>(0));
  return out;
}

}  // namespace database::testing
