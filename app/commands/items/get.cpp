#include "app/commands/items/get.h"

#include "app/commands/common.h"
#include "app/commands/items/items_json.h"
#include "core/allocator.h"
#include "database/items/readers.h"
#include "logging/log.h"

namespace app::commands::items {

using model::items::Item;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::get";

// The rows and the records' JSON are read under the lock; the answer is put together after it is
// released, straight into the buffer the reply is sent from. Should anything fail to read, the rows
// and records are read as entries instead, which names the failure as it always has.
boost::asio::awaitable<core::Result<ItemsJson>> get_all_items_body(DatabaseState& database) {
  using ::database::items::LibraryJsonRead;
  using ::database::items::LibraryRead;
  struct Read {
    std::optional<LibraryJsonRead> direct;
    std::optional<LibraryRead> library;
  };
  for (int attempt = 0;; ++attempt) {
    auto pool = co_await database.lock();
    auto work = [attempt](::database::sql::Connection& c) -> core::Result<Read> {
      Read read;
      if (attempt == 0) read.direct = ::database::items::read_library_json(c);
      if (read.direct) return read;
      auto library = ::database::items::read_library(c);
      if (!library) return core::fail(std::move(library.error()));
      read.library = std::move(*library);
      return read;
    };
    core::Result<Read> read = co_await run_store(*pool, "Failed to fetch items: ", std::move(work));
    if (!read) logging::error(kLogTarget, "Failed to get all items: {}", read.error());
    pool.unlock();
    if (!read) co_return core::fail(std::move(read.error()));
    // Named before the co_await (see runtime/blocking.h). None when an entry of the direct read
    // does not write: the library is then read as entries.
    auto job = [&read]() -> std::optional<ItemsJson> {
      // What the reading left freed goes back first, so that it does not stay resident beside the
      // answer.
      core::release_memory_now();
      if (read->direct) {
        ItemsJson json;
        if (!::database::items::write_library_json(std::move(*read->direct), json.text)) return std::nullopt;
        return json;
      }
      ItemsJson json = write_items(
          [&](model::json::JsonWriter& w) { ::database::items::write_items_json(std::move(*read->library), w); });
      core::release_memory_now();
      return json;
    };
    std::optional<ItemsJson> json = co_await runtime::blocking(std::move(job));
    core::release_memory_soon();
    if (json) co_return std::move(*json);
  }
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
