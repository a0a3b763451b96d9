/*
 * Joins the interface's file commands to the functions that do the work. Bodies that work in an
 * item's folder take the item directory from the preference, await one function of explorer,
 * file_tree, image or importer, and pass its result on unchanged. The import also gets a lookup
 * that locks the database when called, by which time the preference lock is gone. place_readers
 * puts the image previews and the two archive readers into the application state, and the bodies
 * that use them receive them by reference.
 */
#include "app/commands/file/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/common.h"
#include "app/commands/file/explorer.h"
#include "app/commands/file/file_tree.h"
#include "app/commands/file/image.h"
#include "app/commands/file/importer.h"
#include "app/commands/task/bodies.h"
#include "database/items/readers.h"
#include "image/preview.h"
#include "image/thumbnail.h"

namespace app::commands::file {
namespace {

namespace explorer = ::app::commands::file::explorer;
namespace importer = ::app::commands::file::importer;
namespace file_tree = ::app::commands::file::file_tree;
using ZipParser = ::archive::zip_parser::ZipParser;
using UnityPackageParser = ::archive::unitypackage::UnityPackageParser;
using ImagePreview = ::image::preview::ImagePreview;
using ResizeType = ::image::definitions::ResizeType;
using ContainerState = ::app::commands::task::ContainerState;

}  // namespace

// Each body copies the item directory under `preference` and releases it before any disk access.

boost::asio::awaitable<core::Result<std::vector<model::dir_entry::DirEntry>>> get_file_entries_body(
    PreferenceState& preference, std::string id, Names workdir) {
  // The listing works on this copy, so a preference changed while the folder is being read affects
  // later commands, not this one.
  auto item_directory = co_await copy_item_directory(preference);
  auto entries = co_await explorer::get_file_entries(std::move(item_directory), std::move(id), std::move(workdir));
  co_return entries;
}

boost::asio::awaitable<core::Result<std::string>> resolve_absolute_path_body(PreferenceState& preference,
                                                                             std::string id, Names workdir,
                                                                             std::string directory_name) {
  auto item_directory = co_await copy_item_directory(preference);
  auto path = co_await explorer::resolve_absolute_path(std::move(item_directory), std::move(id), std::move(workdir),
                                                       std::move(directory_name));
  co_return path;
}

boost::asio::awaitable<core::Result<void>> open_asset_file_in_explorer_body(PreferenceState& preference, std::string id,
                                                                            Names workdir, std::string filename) {
  auto item_directory = co_await copy_item_directory(preference);
  auto shown = co_await explorer::open_asset_file_in_explorer(std::move(item_directory), std::move(id),
                                                              std::move(workdir), std::move(filename));
  co_return shown;
}

// The path arrives complete, so no item directory is needed and the preference lock is not taken.
boost::asio::awaitable<core::Result<void>> open_file_in_explorer_body(std::string path) {
  auto shown = co_await explorer::open_file_in_explorer(std::move(path));
  co_return shown;
}

boost::asio::awaitable<core::Result<void>> delete_file_or_directory_body(PreferenceState& preference, std::string id,
                                                                         Names workdir, std::string filename) {
  auto item_directory = co_await copy_item_directory(preference);
  auto deleted = co_await explorer::delete_file_or_directory(std::move(item_directory), std::move(id),
                                                             std::move(workdir), std::move(filename));
  co_return deleted;
}

boost::asio::awaitable<core::Result<::archive::zip_parser::Tree>> read_zip_file_tree_body(ZipParser& parser,
                                                                                          PreferenceState& preference,
                                                                                          std::string id, Names workdir,
                                                                                          std::string filename) {
  auto item_directory = co_await copy_item_directory(preference);
  // The parser goes by reference into a coroutine that may suspend, so the caller must keep it
  // alive until this body has finished.
  auto tree = co_await file_tree::read_zip_file_tree(std::move(item_directory), std::move(id), std::move(workdir),
                                                     std::move(filename), parser);
  co_return tree;
}

// The preference comes before the parser here, the other way round from read_zip_file_tree_body.
boost::asio::awaitable<core::Result<::file::common::FileTree>> read_unitypackage_file_tree_body(
    PreferenceState& preference, UnityPackageParser& parser, std::string id, Names workdir, std::string filename) {
  auto item_directory = co_await copy_item_directory(preference);
  auto tree = co_await file_tree::read_unitypackage_file_tree(std::move(item_directory), std::move(id),
                                                              std::move(workdir), std::move(filename), parser);
  co_return tree;
}

boost::asio::awaitable<core::Result<std::string>> load_image_preview_body(PreferenceState& preference,
                                                                          ImagePreview& image_preview, std::string id,
                                                                          Names workdir, std::string filename,
                                                                          ResizeType resize_type) {
  auto item_directory = co_await copy_item_directory(preference);
  auto preview = co_await ::app::commands::file::image::load_image_preview(
      std::move(item_directory), std::move(id), std::move(workdir), std::move(filename), image_preview, resize_type);
  co_return preview;
}

boost::asio::awaitable<core::Result<std::string>> import_thumbnail_body(const AppHandle&, std::string path) {
  // The data folder is passed on as a Result, untested here, so "unknown path" is left to
  // import_thumbnail to deal with. The leading :: before image::thumbnail matters: a plain `image`
  // would find the nested app::commands::file::image first.
  auto name = co_await ::app::commands::file::image::import_thumbnail(std::move(path), app_data_dir(),
                                                                      &::image::thumbnail::generate_thumbnail);
  co_return name;
}

namespace {

// Whether the item is registered, read under `database` (taken after `preference` was released).
boost::asio::awaitable<core::Result<bool>> item_registered(DatabaseState& database, std::string id) {
  // The guard lives until the coroutine returns, which keeps the pool reference given to run_store
  // valid across the await. Other users of the database state wait for that long.
  auto guard = co_await database.lock();
  // Capturing `id` by reference works because it is a by-value parameter kept in this coroutine's
  // frame, and the work is awaited before the frame ends.
  auto work = [&id](::database::sql::Connection& c) -> core::Result<bool> {
    // An unknown id is not an error: a failed read gives a failure, an empty optional gives false,
    // and a found item gives true.
    auto item = ::database::items::get_item(c, id);
    if (!item) return core::fail(item.error());
    return item->has_value();
  };
  // The phrase is put only before the pool's text when there is no connection; an error from
  // get_item keeps its own text.
  auto found = co_await run_store(*guard, "Failed to fetch item: ", std::move(work));
  co_return found;
}

}  // namespace

boost::asio::awaitable<core::Result<importer::TaskIds>> import_file_to_item_directory_body(
    PreferenceState& preference, DatabaseState& database, ContainerState& task_container, std::string id, Names paths,
    std::optional<Names> working_dir) {
  auto item_directory = co_await copy_item_directory(preference);
  DatabaseState* db = &database;
  // The lambda is not a coroutine itself. It only passes the database on to item_registered and
  // returns the awaitable, so no suspended frame depends on the lambda's captures. The database
  // state must outlive every lookup the importer makes.
  importer::ItemLookup lookup = [db](std::string item_id) { return item_registered(*db, std::move(item_id)); };
  auto ids =
      co_await importer::import_file_to_item_directory(std::move(item_directory), std::move(id), std::move(paths),
                                                       std::move(working_dir), std::move(lookup), task_container);
  co_return ids;
}

// Stops at the first failure and returns it, without taking back what was placed before. If the
// second placement fails, the image previews are already in the state and the ZIP reader is never
// created.
core::Result<void> place_readers(App& app) {
  if (auto placed = app.state().place(std::make_shared<ImagePreview>()); !placed) return placed;
  if (auto placed = app.state().place(std::make_shared<UnityPackageParser>()); !placed) return placed;
  return app.state().place(std::make_shared<ZipParser>());
}

}  // namespace app::commands::file
