/*
 * Makes the program the default handler of its link scheme by writing files under the user's data
 * and config folders. The executable path is quoted first, so one that cannot be expressed fails
 * before anything is written. Icons come next, then the desktop entry, and mimeapps.list is
 * pointed at that entry only once it is saved. The first failure ends the run and leaves the files
 * already written in place.
 */
#include "platform/scheme_registration.h"

#include <glib.h>

#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.h"
#include "model/debug.h"
#include "platform/xdg_dirs.h"

namespace platform::scheme_registration {
namespace fs = std::filesystem;
namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* f) const { g_key_file_unref(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Takes over the error and frees it, so the caller must not touch it afterwards.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

core::Result<void> save(GKeyFile* file, const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return core::fail(fmt::format("Failed to create {}: {}", path.parent_path().string(), ec.message()));
  GError* error = nullptr;
  // Written to a temporary file and renamed, so a reader never sees half a file.
  if (!g_key_file_save_to_file(file, path.c_str(), &error))
    return core::fail(fmt::format("Failed to write {}: {}", path.string(), take_error(error)));
  return {};
}

// Writes the file only when its contents differ; through a temporary file and a rename, so a
// reader (the desktop's icon cache) never sees half a picture.
core::Result<void> install_file(const fs::path& path, std::span<const unsigned char> bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return core::fail(fmt::format("Failed to create {}: {}", path.parent_path().string(), ec.message()));
  gchar* current = nullptr;
  gsize current_size = 0;
  // A file that cannot be read counts as different and is written anew. The null error argument
  // leaves nothing to free.
  if (g_file_get_contents(path.c_str(), &current, &current_size, nullptr)) {
    const bool same = current_size == bytes.size() && std::memcmp(current, bytes.data(), bytes.size()) == 0;
    g_free(current);
    if (same) return {};
  }
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(bytes.data()),
                           static_cast<gssize>(bytes.size()), &error))
    return core::fail(fmt::format("Failed to write {}: {}", path.string(), take_error(error)));
  return {};
}

}  // namespace

// An argument without reserved characters is returned as it is; otherwise it is put in double
// quotes. "/opt/my app" needs them for the space, and 50% becomes "50%%" because a single percent
// sign starts a field code. An empty argument becomes a bare pair of quotes, so it still counts as
// an argument.
core::Result<std::string> exec_argument(std::string_view argument) {
  if (!core::is_utf8(argument))
    return core::fail(
        fmt::format("{} is not UTF-8 text, which a desktop entry must be", model::debug::quoted(argument)));
  // The text is known to be valid UTF-8 here, so C2 is followed by 80..BF and the C1 test needs
  // only the upper bound.
  for (std::size_t i = 0; i < argument.size(); ++i) {
    const auto c = static_cast<unsigned char>(argument[i]);
    // C0, DEL and the C1 range (U+0080..U+009F, written C2 80..C2 9F).
    const bool c1 = c == 0xC2 && i + 1 < argument.size() && static_cast<unsigned char>(argument[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1)
      return core::fail(
          fmt::format("{} holds a control character, which an Exec line cannot carry", model::debug::quoted(argument)));
  }
  // The characters the desktop-entry rules reserve (tab and line feed are refused above),
  // and the field-code mark.
  constexpr std::string_view kNeedQuotes = " \"'\\><~|&;$*?#()`%";
  if (!argument.empty() && argument.find_first_of(kNeedQuotes) == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  for (char c : argument) {
    // Within the quotes only these four take a backslash; the quotes alone cover the rest, apart
    // from the percent sign.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// The kernel's link gives an absolute path whatever the working directory or the name the program
// was started by.
core::Result<fs::path> current_executable() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return core::fail(fmt::format("cannot find the running executable: {}", ec.message()));
  return path;
}

core::Result<void> register_scheme(const Registration& r) {
  auto data = xdg_dirs::data_home();
  if (!data) return std::unexpected(data.error());
  auto config = xdg_dirs::config_home();
  if (!config) return std::unexpected(config.error());
  auto exe = exec_argument(r.executable.string());
  if (!exe)
    return core::fail(
        fmt::format("Cannot register the {}:// link handler: the program's path {}", r.scheme, exe.error()));
  const std::string desktop_name = r.identifier + ".desktop";
  const std::string mime = "x-scheme-handler/" + r.scheme;

  KeyFile entry(g_key_file_new());
  constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(entry.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(entry.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, r.name.c_str());
  // set_string adds the key-file level escapes (\\ for a backslash) over the Exec quoting.
  g_key_file_set_string(entry.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, (*exe + " %u").c_str());
  // A bare name without folder or extension, which the icon theme resolves to the pictures
  // installed below under the same identifier.
  g_key_file_set_string(entry.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_ICON, r.identifier.c_str());
  g_key_file_set_boolean(entry.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_string(entry.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_CATEGORIES, "Utility;");
  // The key holds a list, hence the closing semicolon.
  g_key_file_set_string(entry.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, (mime + ";").c_str());
  for (const auto& icon : r.icons) {
    const fs::path path =
        *data / "icons" / "hicolor" / fmt::format("{0}x{0}", icon.size) / "apps" / (r.identifier + ".png");
    if (auto installed = install_file(path, icon.png); !installed) return installed;
  }
  if (auto saved = save(entry.get(), *data / "applications" / desktop_name); !saved) return saved;

  // The user's own associations stay as they are; only our scheme's default is set.
  const fs::path list_path = *config / "mimeapps.list";
  KeyFile list(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(list.get(), list_path.c_str(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 &error)) {
    // A missing list is normal and leaves the key file empty. Any other failure must stop here,
    // since saving would replace the user's associations with ours alone.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      return core::fail(fmt::format("Failed to read {}: {}", list_path.string(), take_error(error)));
    g_error_free(error);
  }
  g_key_file_set_string(list.get(), "Default Applications", mime.c_str(), desktop_name.c_str());
  gsize count = 0;
  // When the key is absent this gives null and a count of 0, which the loop, the vector and
  // g_strfreev all accept.
  gchar** added = g_key_file_get_string_list(list.get(), "Added Associations", mime.c_str(), &count, nullptr);
  bool present = false;
  for (gsize i = 0; i < count; ++i) present = present || desktop_name == added[i];
  if (!present) {
    // The vector only borrows the strings, so added may be freed only after the list has been set.
    // Our entry goes in front and the others keep their order.
    std::vector<const gchar*> values(added, added + count);
    values.insert(values.begin(), desktop_name.c_str());
    g_key_file_set_string_list(list.get(), "Added Associations", mime.c_str(), values.data(), values.size());
  }
  g_strfreev(added);
  return save(list.get(), list_path);
}

}  // namespace platform::scheme_registration
