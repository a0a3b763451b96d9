/*
 * Asks the session bus's file manager to show a path and falls back to the default folder
 * application through GIO. reveal_in_explorer chooses the route by the entry's type, and
 * open_folder joins the two ways of opening a folder. The helpers answer with a plain bool and
 * clear GIO's errors, so the error texts are decided in reveal_in_explorer alone.
 */
#include "file/reveal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "core/own_environment.h"
#include "file/fs.h"

namespace file::reveal {
namespace {

namespace stdfs = std::filesystem;

std::string uri_of(const stdfs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  // Copied into the string first, because the GIO buffer is freed before the return.
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return text;
}

// ShowItems or ShowFolders with one URI; true when the file manager answered.
bool ask_file_manager(const char* method, const stdfs::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const std::string uri = uri_of(path);
  // The "^as" part of the format reads a C array up to its null entry, so the terminator is
  // required.
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus, kFileManagerBusName, kFileManagerObjectPath, kFileManagerInterface,
                                                method, g_variant_new("(^ass)", uris, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// The default application for folders, given the folder alone: nothing that could open a file.
bool open_with_folder_handler(const stdfs::path& folder) {
  GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
  if (app == nullptr) return false;
  GFile* file = g_file_new_for_path(folder.c_str());
  GList* files = g_list_append(nullptr, file);
  // The file manager makes its own rendering choices, not the window's.
  GAppLaunchContext* context = g_app_launch_context_new();
  // This changes the environment of the launched application, not of this process.
  for (const std::string& name : core::own_environment::names()) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch(app, files, context, &error);
  g_object_unref(context);
  g_clear_error(&error);
  // g_list_free releases the list's nodes but not what they hold, so the file needs its own unref.
  g_list_free(files);
  g_object_unref(file);
  g_object_unref(app);
  return launched;
}

bool open_folder(const stdfs::path& folder) {
  return ask_file_manager("ShowFolders", folder) || open_with_folder_handler(folder);
}

}  // namespace

core::Result<void> reveal_in_explorer(const stdfs::path& path) {
  auto st = fs::metadata(path, true);
  // Any failure to read the metadata ends in this answer, not just a missing entry.
  if (!st) return core::fail("File or directory does not exist");
  if (S_ISDIR(st->st_mode)) {
    if (!open_folder(path)) return core::fail("IO error");
    return {};
  }
  if (!ask_file_manager("ShowItems", path)) {
    std::error_code error;
    // A bare "a.txt" has an empty parent path; made absolute first, its parent is the current
    // folder.
    const auto absolute = stdfs::absolute(path, error);
    if (!error) open_folder(absolute.parent_path());
  }
  return {};
}

}  // namespace file::reveal
