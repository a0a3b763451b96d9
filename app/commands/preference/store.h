#pragma once
// Storing a whole preference in one transaction, as the preference and item-directory commands
// do: begin, save, commit, each failure logged under the caller's target. The shared record is
// the caller's to change, and only after this succeeded.
#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "app/commands/common.h"

namespace app::commands::preference {

struct StoreLogging {
  std::string_view target;
  // Whether a failed save is logged ("Failed to set preference: " + its text) or only answered.
  bool log_save_failure = false;
};

boost::asio::awaitable<core::Result<void>> store_preference(DatabaseState& database,
                                                            const model::preference::Preference& preference,
                                                            StoreLogging logging);

}  // namespace app::commands::preference
