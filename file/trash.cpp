/*
 * Hands one path to GIO's trash call and turns its GError, when one is set, into the text of the
 * result.
 */
#include "file/trash.h"

#include <gio/gio.h>

#include <string>

namespace file::trash {

core::Result<void> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  // Copied into a string, because g_error_free releases the original text.
  std::string message = error != nullptr ? error->message : "Failed to move to trash";
  if (error != nullptr) g_error_free(error);
  return core::fail(std::move(message));
}

}  // namespace file::trash
