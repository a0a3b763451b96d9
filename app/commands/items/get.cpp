#include "app/commands/items/get.h"

#include "app/commands/common.h"
#include "app/commands/items/items_json.h"
#include "core/allocator.h"
#include "database/items/readers.h"
#include "logging/log.h"

namespace quorvel_client_lib::commands::items {
namespace {

using command::Arg;
using command::State;
using model::items::Item;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::get";

// The rows and records are read under the lock; the entries are built and written as JSON after
// it is released, one at a time, so that the whole list never stands in memory beside its text.
boost::asio::awaitable<core::Result<ItemsJson>> get_all_items_body(DatabaseState& database) {
  using ::database::items::LibraryRead;
  auto pool = co_await database.lock();
  auto work = [](::database::sql::Connection& c) { return ::database::items::read_library(c); };
  core::Result<LibraryRead> library = co_await run_store(*pool, "Failed to fetch items: ", std::move(work));
  if (!library) logging::error(kLogTarget, "Failed to get all items: {}", library.error());
  pool.unlock();
  if (!library) co_return core::fail(std::move(library.error()));
  // Named before the co_await (see runtime/blocking.h).
  auto job = [&library] {
    ItemsJson json =
        write_items([&](model::json::JsonWriter& w) { ::database::items::write_items_json(std::move(*library), w); });
    core::release_memory_now();
    return json;
  };
  ItemsJson json = co_await runtime::blocking(std::move(job));
  core::release_memory_soon();
  co_return json;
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
