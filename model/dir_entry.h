/*
 * Holds one listing entry and the field list from which the describe templates derive its JSON
 * output, debug text and type description.
 */
#pragma once
// One entry of a folder listing, as get_file_entries answers it.
#include <cstdint>
#include <optional>
#include <string>

#include "core/datetime.h"
#include "model/describe.h"

namespace model::dir_entry {

struct DirEntry {
  std::string name;
  // When empty, the key is still written, with null as its value.
  std::optional<std::string> extension;
  bool is_directory = false;
  uint64_t size_in_bytes = 0;
  core::DateTime updated_at;
  bool operator==(const DirEntry&) const = default;
};

// A member added to the struct but not listed here still compiles, yet is absent from every
// derived form; is_directory appears as isDirectory in JSON.
constexpr auto describe_type(describe::tag<DirEntry>) {
  using describe::field;
  return describe::record<DirEntry>("DirEntry", "::quorvel_client_lib::commands::file::explorer:14:28",
                                    field(&DirEntry::name, "name"), field(&DirEntry::extension, "extension"),
                                    field(&DirEntry::is_directory, "isDirectory", "is_directory"),
                                    field(&DirEntry::size_in_bytes, "sizeInBytes", "size_in_bytes"),
                                    field(&DirEntry::updated_at, "updatedAt", "updated_at"));
}

}  // namespace model::dir_entry
