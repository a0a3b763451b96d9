/*
 * Reads the preference once under the pool's lock and turns every failure into the default, so
 * that start-up can continue.
 */
#include "database/preference_load.h"

#include "database/preference.h"
#include "logging/log.h"
#include "runtime/blocking.h"

namespace database::preference {
namespace {
constexpr std::string_view kLogTarget = "quorvel_client_lib";
}

boost::asio::awaitable<model::preference::Preference> load_preference(
    std::filesystem::path base_folder, std::shared_ptr<runtime::AsyncMutex<sql::Pool>> database) {
  core::Result<std::optional<Preference>> stored = std::optional<Preference>{};
  {
    auto pool = co_await database->lock();
    auto connection = co_await pool->acquire();
    if (!connection) {
      stored = core::fail("Failed to acquire database connection: " + connection.error());
    } else {
      // Capturing by reference works because this coroutine stays suspended, with `connection`
      // alive in its frame, until the read ends.
      stored = co_await runtime::blocking([&] { return read_preference(**connection); });
    }
  }  // the connection goes back, then the lock is released
  database.reset();

  // An empty table falls through to the default without logging; only an error is logged.
  if (stored && *stored) co_return std::move(**stored);
  if (!stored) {
    logging::error(kLogTarget, "Failed to get preference: {}", stored.error());
    logging::error(kLogTarget, "Using default preference");
  }
  co_return model::preference::default_preference(std::move(base_folder));
}

}  // namespace database::preference
