#include "app/commands/items/get.h"

#include "app/commands/common.h"
#include "app/commands/items/items_json.h"
#include "core/allocator.h"
#include "database/items/readers.h"
#include "logging/log.h"

namespace app::commands::items {

using model::items::Item;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::get";

// The rows and records are read under the lock; the answer is written after it is released, in
// the parts the reply is sent from.
boost::asio::awaitable<core::Result<ItemsJson>> get_all_items_body(DatabaseState& database) {
  const core::LargeUse large;
  auto pool = co_await database.lock();
  auto work = [](::database::sql::Connection& c) { return ::database::items::read_library(c); };
  core::Result<::database::items::EntriesRead> read =
      co_await run_store(*pool, "Failed to fetch items: ", std::move(work));
  if (!read) logging::error(kLogTarget, "Failed to get all items: {}", read.error());
  pool.unlock();
  if (!read) co_return core::fail(std::move(read.error()));
  // Named before the co_await (see runtime/blocking.h).
  auto job = [&read] { return write_items(std::move(*read)); };
  co_return co_await runtime::blocking(std::move(job));
}

boost::asio::awaitable<core::Result<std::optional<Item>>> get_item_by_id_body(DatabaseState& database,
                                                                              std::string item_id) {
  auto pool = co_await database.lock();
  auto work = [&item_id](::database::sql::Connection& c) { return ::database::items::get_item(c, item_id); };
  core::Result<std::optional<Item>> item = co_await run_store(*pool, "Failed to fetch item: ", std::move(work));
  if (!item) logging::error(kLogTarget, "Failed to get item by id: {} ( item_id: {} )", item.error(), item_id);
  co_return item;
}

}  // namespace app::commands::items
