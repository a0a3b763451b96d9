#include "app/commands/items/delete.h"

#include "app/commands/common.h"
#include "database/items/delete.h"
#include "file/modify_guard/remove.h"
#include "logging/log.h"
#include "logging/path_text.h"

namespace app::commands::items {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::delete";

// The rows' part: the thumbnail name of a user item (looked up before its rows go), then the rows.
struct RowsOutcome {
  std::optional<std::string> thumbnail;
  core::Result<void> deleted;
};

RowsOutcome delete_rows(::database::sql::Connection& c, const std::string& item_id) {
  RowsOutcome out;
  if (item_id.starts_with('u')) {
    auto thumbnail = ::database::items::get_user_item_thumbnail_filename(c, item_id);
    if (thumbnail)
      out.thumbnail = std::move(*thumbnail);
    else
      logging::error(kLogTarget, "Failed to get thumbnail filename: {}", thumbnail.error());
  }
  out.deleted = ::database::items::delete_registered_item(c, item_id);
  return out;
}

// An id that is not one plain path component would name the item directory itself (or a folder
// of another item); registered ids never are, but the folder step must not trust the row.
bool is_folder_name(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

boost::asio::awaitable<core::Result<void>> delete_item_body(DatabaseState& database, PreferenceState& preference,
                                                            const AppHandle&, std::string item_id) {
  // Copied first: `preference` and `database` are never held together.
  const stdfs::path item_directory = co_await copy_item_directory(preference);
  auto guard = co_await database.lock();

  auto work = [&item_id](::database::sql::Connection& c) { return delete_rows(c, item_id); };
  auto on_no_connection = [](std::string error) {
    return RowsOutcome{std::nullopt, core::fail("Failed to acquire connection: " + error)};
  };
  RowsOutcome rows = co_await with_connection(*guard, std::move(work), std::move(on_no_connection));
  if (!rows.deleted) {
    logging::error(kLogTarget, "Failed to delete item: {} ( item_id: {} )", rows.deleted.error(), item_id);
    co_return rows.deleted;
  }

  const stdfs::path item_folder = item_directory / item_id;
  core::Result<void> folder = core::fail("Path " + logging::path_text(item_folder) + " is not a child of " +
                                         logging::path_text(item_directory));
  if (is_folder_name(item_id)) folder = co_await file::modify_guard::delete_path(item_folder, item_directory);
  if (!folder) {
    logging::error(kLogTarget, "Failed to delete item directory: {} ( item_dir: {} )", folder.error(),
                   logging::path_text(item_folder));
    co_return folder;
  }
  if (!rows.thumbnail) co_return core::Result<void>{};

  auto data_dir = app_data_dir();
  if (!data_dir) {
    logging::error(kLogTarget, "Failed to get app data directory: {}", data_dir.error());
    co_return core::Result<void>{};
  }
  const stdfs::path thumbnails = *data_dir / "thumbnails";
  const stdfs::path thumbnail = thumbnails / *rows.thumbnail;
  core::Result<void> removed = co_await file::modify_guard::delete_path(thumbnail, thumbnails);
  if (!removed) {
    logging::error(kLogTarget, "Failed to delete thumbnail: {} ( thumbnail_path: {} )", removed.error(),
                   logging::path_text(thumbnail));
  }
  co_return core::Result<void>{};
}

}  // namespace app::commands::items
