#pragma once
// The bodies of the download sheet's commands: the imports in progress, the finished and skipped
// imports, and the switch that skips downloads.
#include <boost/asio/awaitable.hpp>

#include <vector>

#include "core/result.h"
#include "runtime/async_mutex.h"
#include "zindo/import_handler/base.h"

namespace app::commands::importer {

using HandlerState = ::zindo::import_handler::base::ImportHandlerState;
using ManagerState = ::zindo::import_handler::download_manager::DownloadManagerState;

boost::asio::awaitable<core::Result<std::vector<::zindo::import_handler::definitions::ImportItem>>>
get_importing_items_body(HandlerState& state);
boost::asio::awaitable<core::Result<bool>> get_skip_file_download_state_body(ManagerState& state);
boost::asio::awaitable<core::Result<void>> set_skip_file_download_state_body(ManagerState& state,
                                                                             bool skip_file_download);
boost::asio::awaitable<core::Result<std::vector<::zindo::import_handler::download_manager::ImportCompletedItem>>>
get_imported_items_from_download_manager_body(ManagerState& state);

}  // namespace app::commands::importer
