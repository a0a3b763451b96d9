/*
 * Declares the coroutine that stores one smart list and answers its id or an error.
 */
#pragma once
// The body that makes a smart list.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/smart_lists.h"

namespace app::commands::smart_lists {

// Texts and criteria come by value and live in the coroutine frame; db must outlive the call.
boost::asio::awaitable<core::Result<int64_t>> create_smart_list_body(DatabaseState& db, std::string title,
                                                                     std::optional<std::string> description,
                                                                     model::smart_lists::SmartListCriteria criteria);

}  // namespace app::commands::smart_lists
