/*
 * Answers the download sheet by taking the lock of the shared import state, reading or setting
 * what was asked, and returning a list or flag of its own. The states are passed by reference into
 * coroutines, so they must live until the awaited body has finished.
 */
#include "app/commands/importer/commands.h"

#include <boost/asio/awaitable.hpp>

#include "zindo/import_handler/base.h"

namespace app::commands::importer {

using ::zindo::import_handler::definitions::ImportItem;
using ::zindo::import_handler::download_manager::ImportCompletedItem;

// The handler's mutex, then the entry map's; items whose files have all ended are dropped first,
// so they are never listed here.
boost::asio::awaitable<core::Result<std::vector<ImportItem>>> get_importing_items_body(HandlerState& state) {
  auto handler = co_await state.lock();
  auto map = co_await handler->entries()->lock();
  ::zindo::import_handler::common::remove_finished_entries(*map);
  auto items = ::zindo::import_handler::common::aggregate_import_items(*map);
  // `items` is separate from the entry map by now, so both locks are released, the inner one
  // first, before the list is built.
  map.unlock();
  handler.unlock();
  std::vector<ImportItem> out;
  out.reserve(items.size());
  for (auto& [id, item] : items) out.push_back(std::move(item));
  co_return out;
}

boost::asio::awaitable<core::Result<bool>> get_skip_file_download_state_body(ManagerState& state) {
  auto manager = co_await state.lock();
  co_return manager->skip_file_download;
}

boost::asio::awaitable<core::Result<void>> set_skip_file_download_state_body(ManagerState& state,
                                                                             bool skip_file_download) {
  auto manager = co_await state.lock();
  manager->skip_file_download = skip_file_download;
  co_return core::Result<void>{};
}

boost::asio::awaitable<core::Result<std::vector<ImportCompletedItem>>> get_imported_items_from_download_manager_body(
    ManagerState& state) {
  auto manager = co_await state.lock();
  // Copied under the lock and not moved, so the manager keeps its list and a repeated call finds
  // it again.
  std::vector<ImportCompletedItem> items = manager->items;
  co_return items;
}

}  // namespace app::commands::importer
