/*
 * Resolves per-user folders from environment variables, read afresh on each call. The three home
 * folders share one lookup with a fallback below $HOME, and the app folders build on the data
 * home, passing its error on unchanged. Nothing is created or checked on disk here.
 */
#include "platform/xdg_dirs.h"

#include <cstdlib>

namespace platform::xdg_dirs {
namespace {

core::Result<std::filesystem::path> from_env(const char* variable, const char* fallback_below_home) {
  // A relative value counts as unset, so XDG_DATA_HOME=data with HOME=/home/u gives
  // /home/u/.local/share.
  if (const char* value = std::getenv(variable); value && *value && value[0] == '/')
    return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/')
    return core::fail(std::string("neither $") + variable + " nor $HOME is an absolute path");
  return std::filesystem::path(home) / fallback_below_home;
}

}  // namespace

core::Result<std::filesystem::path> data_home() { return from_env("XDG_DATA_HOME", ".local/share"); }
core::Result<std::filesystem::path> config_home() { return from_env("XDG_CONFIG_HOME", ".config"); }

core::Result<std::filesystem::path> cache_home() { return from_env("XDG_CACHE_HOME", ".cache"); }

core::Result<std::filesystem::path> runtime_dir() {
  // An empty value fails the slash test too, so it ends in the same error as an unset one.
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/') return std::filesystem::path(value);
  return core::fail("$XDG_RUNTIME_DIR is not set");
}

core::Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto base = data_home();
  if (!base) return base;
  return *base / identifier;
}

core::Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
  auto dir = app_data_dir(identifier);
  if (!dir) return dir;
  return *dir / "logs";
}

}  // namespace platform::xdg_dirs
