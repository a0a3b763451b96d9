#pragma once
// The bodies of the preference commands: reading and storing the preference, and whether the
// first set-up is still to come.
#include <boost/asio/awaitable.hpp>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/preference.h"

namespace app::commands::preference {

boost::asio::awaitable<core::Result<bool>> requires_initial_setup_body(DatabaseState& database);
boost::asio::awaitable<core::Result<model::preference::Preference>> get_preference_body(PreferenceState& shared);
boost::asio::awaitable<core::Result<void>> set_preference_body(PreferenceState& shared, DatabaseState& database,
                                                               model::preference::Preference preference);

}  // namespace app::commands::preference
