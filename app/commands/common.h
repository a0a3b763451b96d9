#pragma once
// What the command areas share: their managed states, the program's data folder, and running a
// store call with the pool's connection on the blocking pool.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.h"
#include "database/sql/pool.h"
#include "database/sql/with_connection.h"
#include "model/preference.h"
#include "runtime/async_mutex.h"

namespace app::commands {

using DatabaseState = runtime::AsyncMutex<::database::sql::Pool>;
using PreferenceState = runtime::AsyncMutex<model::preference::Preference>;

// The program's data folder (data.db, thumbnails/); "unknown path" when it cannot be resolved.
core::Result<std::filesystem::path> app_data_dir();

// The item directory, copied under `preference`, which is released again before the caller takes
// `database`: the two locks are never held together.
boost::asio::awaitable<std::filesystem::path> copy_item_directory(PreferenceState& preference);

using ::database::sql::with_connection;

// The same for a store call whose failure is an error text: no connection fails with `phrase` +
// the pool's text.
template <class Work>
auto run_store(const ::database::sql::Pool& pool, std::string_view phrase, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&, ::database::sql::Connection&>> {
  using R = std::invoke_result_t<Work&, ::database::sql::Connection&>;
  auto on_no_connection = [phrase = std::string(phrase)](std::string error) -> R { return core::fail(phrase + error); };
  R result = co_await with_connection(pool, std::move(work), std::move(on_no_connection));
  co_return result;
}

}  // namespace app::commands
