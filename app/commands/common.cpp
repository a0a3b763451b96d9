/*
 * Resolves the program's data folder and copies the item directory out of the shared preference,
 * whose lock is held only while that copy is made.
 */
#include "app/commands/common.h"

#include "platform/xdg_dirs.h"

namespace app::commands {

core::Result<std::filesystem::path> app_data_dir() {
  auto dir = platform::xdg_dirs::app_data_dir(QUORVEL_IDENTIFIER_TEXT);
  if (!dir) return core::fail("unknown path");
  return dir;
}

boost::asio::awaitable<std::filesystem::path> copy_item_directory(PreferenceState& preference) {
  auto guard = co_await preference.lock();
  std::filesystem::path directory = guard->item_directory_path;
  co_return directory;
}

}  // namespace app::commands
