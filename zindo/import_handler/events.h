/*
 * Plain value types for the two events, each paired with a compile-time description that ties its
 * members to field names.
 */
#pragma once
// Payloads of "import-progress-event" and "import-failed-event".
#include <optional>
#include <string>
#include <vector>

#include "model/describe.h"
#include "zindo/import_handler/definitions.h"

namespace zindo::import_handler::events {

struct ImportProgressEvent {
  std::vector<definitions::ImportItem> items;  // the items whose state changed
  // Compares the vectors element by element, so the same items in another order are unequal.
  bool operator==(const ImportProgressEvent&) const = default;
};

struct ImportFailedEvent {
  std::optional<std::string> name;  // null when the pipeline holds no entry for the import
  std::string error;
  bool operator==(const ImportFailedEvent&) const = default;
};

// Lives in the event's own namespace so that argument-dependent lookup finds it through the tag's
// template argument.
constexpr auto describe_type(model::describe::tag<ImportProgressEvent>) {
  using model::describe::field;
  return model::describe::record<ImportProgressEvent>("ImportProgressEvent", "::zindo::import_handler::events:5:35",
                                                      field(&ImportProgressEvent::items, "items"));
}

// The field names are separate strings, so renaming a member leaves them unchanged, and a new
// member is not described until it is listed here.
constexpr auto describe_type(model::describe::tag<ImportFailedEvent>) {
  using model::describe::field;
  return model::describe::record<ImportFailedEvent>("ImportFailedEvent", "::zindo::import_handler::events:17:35",
                                                    field(&ImportFailedEvent::name, "name"),
                                                    field(&ImportFailedEvent::error, "error"));
}

}  // namespace zindo::import_handler::events
