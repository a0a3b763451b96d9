#include "app/commands/file/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/common.h"
#include "database/items/readers.h"
#include "file/commands/explorer.h"
#include "file/commands/importer.h"
#include "task/commands.h"

namespace quorvel_client_lib::commands::file {
namespace {

namespace explorer = ::file::commands::explorer;
namespace importer = ::file::commands::importer;
using command::Arg;
using command::State;
using ContainerState = ::task::commands::ContainerState;
using Names = std::vector<std::string>;

// Each body copies the item directory under `preference` and releases it before any disk access.

boost::asio::awaitable<core::Result<std::vector<model::dir_entry::DirEntry>>> get_file_entries_body(
    PreferenceState& preference, std::string id, Names workdir) {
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

boost::asio::awaitable<core::Result<void>> open_asset_file_in_explorer_body(PreferenceState& preference,
                                                                            std::string id, Names workdir,
                                                                            std::string filename) {
  auto item_directory = co_await copy_item_directory(preference);
  auto shown = co_await explorer::open_asset_file_in_explorer(std::move(item_directory), std::move(id),
                                                              std::move(workdir), std::move(filename));
  co_return shown;
}

boost::asio::awaitable<core::Result<void>> open_file_in_explorer_body(std::string path) {
  auto shown = co_await explorer::open_file_in_explorer(std::move(path));
  co_return shown;
}

boost::asio::awaitable<core::Result<void>> delete_file_or_directory_body(PreferenceState& preference,
                                                                         std::string id, Names workdir,
                                                                         std::string filename) {
  auto item_directory = co_await copy_item_directory(preference);
  auto deleted = co_await explorer::delete_file_or_directory(std::move(item_directory), std::move(id),
                                                             std::move(workdir), std::move(filename));
  co_return deleted;
}

// Whether the item is registered, read under `database` (taken after `preference` was released).
boost::asio::awaitable<core::Result<bool>> item_registered(DatabaseState& database, std::string id) {
  auto guard = co_await database.lock();
  auto work = [&id](::database::sql::Connection& c) -> core::Result<bool> {
    auto item = ::database::items::get_item(c, id);
    if (!item) return core::fail(item.error());
    return item->has_value();
  };
  auto found = co_await run_store(*guard, "Failed to fetch item: ", std::move(work));
  co_return found;
}

boost::asio::awaitable<core::Result<importer::TaskIds>> import_file_to_item_directory_body(
    PreferenceState& preference, DatabaseState& database, ContainerState& task_container, std::string id,
    Names paths, std::optional<Names> working_dir) {
  auto item_directory = co_await copy_item_directory(preference);
  DatabaseState* db = &database;
  importer::ItemLookup lookup = [db](std::string item_id) { return item_registered(*db, std::move(item_id)); };
  auto ids = co_await importer::import_file_to_item_directory(std::move(item_directory), std::move(id),
                                                              std::move(paths), std::move(working_dir),
                                                              std::move(lookup), task_container);
  co_return ids;
}

}  // namespace

void add_commands(std::vector<command::Command>& commands) {
  commands.push_back(command::make_command<&get_file_entries_body>(
      "get_file_entries", State<PreferenceState>{"preference"}, Arg<std::string>{"id"}, Arg<Names>{"workdir"}));
  commands.push_back(command::make_command<&open_asset_file_in_explorer_body>(
      "open_asset_file_in_explorer", State<PreferenceState>{"preference"}, Arg<std::string>{"id"},
      Arg<Names>{"workdir"}, Arg<std::string>{"filename"}));
  commands.push_back(
      command::make_command<&open_file_in_explorer_body>("open_file_in_explorer", Arg<std::string>{"path"}));
  commands.push_back(command::make_command<&delete_file_or_directory_body>(
      "delete_file_or_directory", State<PreferenceState>{"preference"}, Arg<std::string>{"id"},
      Arg<Names>{"workdir"}, Arg<std::string>{"filename"}));
  commands.push_back(command::make_command<&resolve_absolute_path_body>(
      "resolve_absolute_path", State<PreferenceState>{"preference"}, Arg<std::string>{"id"}, Arg<Names>{"workdir"},
      Arg<std::string>{"directory_name"}));
  commands.push_back(command::make_command<&import_file_to_item_directory_body>(
      "import_file_to_item_directory", State<PreferenceState>{"preference"}, State<DatabaseState>{"database"},
      State<ContainerState>{"taskContainer"}, Arg<std::string>{"id"}, Arg<Names>{"paths"},
      Arg<std::optional<Names>>{"working_dir"}));
}

}  // namespace quorvel_client_lib::commands::file
