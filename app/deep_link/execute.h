#pragma once
// Carrying out item-import links: fetch the item, store it with its library entry, hand its files
// to the import queue, tell the interface.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/deep_link/definitions.h"
#include "app/deep_link/file_names.h"
#include "core/result.h"
#include "model/zindo.h"

namespace app::deep_link {

// One link. Success also when the item is private or deleted (the interface is told instead).
boost::asio::awaitable<core::Result<void>> execute(ItemImportRequest request, AppHandle app);

// The links of one arrival, one after the other; each failure is logged, none stops the rest.
boost::asio::awaitable<void> execute_deep_links(std::vector<ItemImportRequest> requests, AppHandle app);

}  // namespace app::deep_link
