#pragma once
// The start-up load of the preference that the program then shares as the state `preference`.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>

#include "database/sql/pool.h"
#include "model/preference.h"
#include "runtime/async_mutex.h"

namespace database::preference {

// The stored preference, or the default one for `base_folder` (the user's local data folder)
// when none is stored or it cannot be read. Never fails; a read failure is logged under the
// target "quorvel_client_lib" as "Failed to get preference: " + the error, then "Using default
// preference". The database lock and the connection are held only for the read.
boost::asio::awaitable<model::preference::Preference> load_preference(
    std::filesystem::path base_folder, std::shared_ptr<runtime::AsyncMutex<sql::Pool>> database);

}  // namespace database::preference
