#include "app/commands/items/update.h"

#include "app/commands/common.h"
#include "database/items/update.h"
#include "logging/log.h"

namespace quorvel_client_lib::commands::items {
namespace {

using command::Arg;
using command::State;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::update";

boost::asio::awaitable<core::Result<void>> update_user_item_name_body(DatabaseState& database, std::string user_item_id,
                                                                      std::string name) {
  auto pool = co_await database.lock();
  auto work = [&](::database::sql::Connection& c) {
    return ::database::items::rename_user_item(c, user_item_id, name);
  };
  core::Result<void> done = co_await run_store(*pool, "Failed to update user item name: ", std::move(work));
  if (!done) {
    logging::error(kLogTarget, "Failed to update user item name: {} ( user_item_id: {}, name: {} )", done.error(),
                   user_item_id, name);
  }
  co_return done;
}

}  // namespace

command::Command update_user_item_name() {
  return command::make_command<&update_user_item_name_body>("update_user_item_name", State<DatabaseState>{"database"},
                                                            Arg<std::string>{"user_item_id"}, Arg<std::string>{"name"});
}

}  // namespace quorvel_client_lib::commands::items
