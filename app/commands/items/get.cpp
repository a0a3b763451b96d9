#include "app/commands/items/get.h"

#include "app/commands/common.h"
#include "database/items/readers.h"
#include "logging/log.h"

namespace quorvel_client_lib::commands::items {
namespace {

using command::Arg;
using command::State;
using model::items::Item;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::get";

boost::asio::awaitable<core::Result<std::vector<Item>>> get_all_items_body(DatabaseState& database) {
  auto pool = co_await database.lock();
  auto work = [](::database::sql::Connection& c) { return ::database::items::get_items(c); };
  core::Result<std::vector<Item>> items = co_await run_store(*pool, "Failed to fetch items: ", std::move(work));
  if (!items) logging::error(kLogTarget, "Failed to get all items: {}", items.error());
  co_return items;
}

boost::asio::awaitable<core::Result<std::optional<Item>>> get_item_by_id_body(DatabaseState& database,
                                                                             std::string item_id) {
  auto pool = co_await database.lock();
  auto work = [&item_id](::database::sql::Connection& c) { return ::database::items::get_item(c, item_id); };
  core::Result<std::optional<Item>> item = co_await run_store(*pool, "Failed to fetch item: ", std::move(work));
  if (!item) logging::error(kLogTarget, "Failed to get item by id: {} ( item_id: {} )", item.error(), item_id);
  co_return item;
}

}  // namespace

command::Command get_all_items() {
  return command::make_command<&get_all_items_body>("get_all_items", State<DatabaseState>{"database"});
}

command::Command get_item_by_id() {
  return command::make_command<&get_item_by_id_body>("get_item_by_id", State<DatabaseState>{"database"},
                                                     Arg<std::string>{"item_id"});
}

}  // namespace quorvel_client_lib::commands::items
