/*
 * Coroutines behind the marketplace commands. Item lookups go through the agent's container, which
 * stays locked during the request. Database work runs on a pooled connection, with its failures
 * passed back as text in a core::Result. Creation joins both sides: fetch, store in one
 * transaction, then make the item's folder, in that order, so a folder failure leaves the records
 * in place. The read commands share one helper that holds the database lock for the whole read,
 * while creation and the name override hold it just long enough to take a connection.
 */
#include "app/commands/zindo/commands.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "app/commands/common.h"
#include "core/os_error.h"
#include "database/sql/transaction.h"
#include "database/zindo/queries.h"
#include "database/zindo/store.h"
#include "file/fs.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "model/items.h"
#include "model/zindo.h"
#include "zindo/agent.h"

namespace app::commands::zindo {
namespace {

using model::zindo::ZindoItem;

// Log targets. The serve tests look for log lines under these exact strings, so a rename has to be
// made in both places.
constexpr std::string_view kGetTarget = "quorvel_client_lib::commands::zindo::get";
constexpr std::string_view kCreateTarget = "quorvel_client_lib::commands::zindo::create";
constexpr std::string_view kOverwriteTarget = "quorvel_client_lib::commands::zindo::overwrite";

}  // namespace

// ---- Item lookup and creation -------------------------------------------------------------------

boost::asio::awaitable<core::Result<std::optional<ZindoItem>>> fetch_zindo_item_body(Agent& agent, int64_t item_id) {
  using Out = core::Result<std::optional<ZindoItem>>;
  // The guard is held across the co_await, so another command that needs the container waits until
  // this answer is in.
  auto container = co_await agent.container()->lock();
  auto fetched = co_await container->get_item(item_id, true);
  container.unlock();
  if (fetched) {
    Out item = std::optional<ZindoItem>(std::move(fetched->item));
    co_return item;
  }
  // An item that is private or deleted counts as an answer here: the caller gets an empty
  // optional, which is served as null. Other errors fail the command.
  if (std::holds_alternative<::zindo::api::container::PrivateOrDeleted>(fetched.error().value)) {
    Out none = std::optional<ZindoItem>();
    co_return none;
  }
  Out failed = core::fail("Failed to fetch zindo item: " + fetched.error().text());
  co_return failed;
}

namespace {

// The marketplace record and the library entry, in one transaction on the connection in hand.
core::Result<void> store_new_item(::database::sql::Connection& connection, const ZindoItem& item) {
  // Both inserts go through the transaction's own connection. Returning before the commit keeps
  // neither row, so a failed library entry does not leave a marketplace record behind.
  auto tx = ::database::sql::Transaction::begin(connection);
  if (!tx) return core::fail("Failed to begin transaction: " + tx.error());
  if (auto stored = ::database::zindo::insert_zindo_item_with_entry(tx->connection(), item); !stored) return stored;
  if (auto committed = tx->commit(); !committed)
    return core::fail("Failed to commit transaction: " + committed.error());
  return {};
}

}  // namespace

// Returns the library id of the item. Running it again for an item already stored succeeds with
// the same id and adds no second library entry, so a call that failed at the folder can be
// repeated.
boost::asio::awaitable<core::Result<std::string>> create_zindo_item_body(Agent& agent, DatabaseState& db,
                                                                         PreferenceState& preference, int64_t item_id) {
  using Out = core::Result<std::string>;
  auto container = co_await agent.container()->lock();
  auto fetched = co_await container->get_item(item_id, true);
  // Unlike the plain lookup, a private or deleted item is an error here, since there is nothing to
  // store. The guard is released when the coroutine returns.
  if (!fetched) {
    const std::string text = "Failed to get zindo item: " + fetched.error().text();
    logging::error(kCreateTarget, "{}", logging::url_text(text));
    Out failed = core::fail(text);
    co_return failed;
  }
  container.unlock();
  ZindoItem item = std::move(fetched->item);
  // Stored without variations: those come with the purchases the library records.
  item.variations.clear();
  // The id serves as library key, folder name and return value alike: item 123 becomes "b123".
  const std::string library_id = model::items::marketplace_item_id(item.id);

  // The database lock only while the connection is taken; the transaction holds the connection.
  auto pool = co_await db.lock();
  auto connection = co_await pool->acquire();
  pool.unlock();
  if (!connection) {
    Out failed = core::fail("Failed to begin transaction: " + connection.error());
    co_return failed;
  }
  ::database::sql::Connection* c = &connection->get();
  // The job borrows the connection and the item from this coroutine's frame. That holds because
  // the frame stays suspended at the co_await until the job has finished.
  auto job = [c, &item] { return store_new_item(*c, item); };
  core::Result<void> stored = co_await runtime::blocking(std::move(job));
  // Given back before the result is looked at, so the failure path returns it too and the folder
  // step below does not occupy a connection.
  connection->release();
  if (!stored) {
    Out failed = std::unexpected(std::move(stored.error()));
    co_return failed;
  }

  // The transaction is already committed at this point. An error from here on is reported to the
  // caller but does not undo the stored rows.
  const std::filesystem::path folder = (co_await copy_item_directory(preference)) / library_id;
  // create_directories reports an error number, with 0 for success. A folder that already exists
  // is a success, while a plain file in its place is not.
  auto make = [&folder]() -> core::Result<void> {
    if (const int error = ::file::fs::create_directories(folder); error != 0)
      return core::fail(core::os_error_text(error));
    return {};
  };
  core::Result<void> made = co_await runtime::blocking(std::move(make));
  if (!made) {
    const std::string text = "Failed to create directory: " + made.error();
    logging::error(kCreateTarget, "{}", text);
    Out failed = core::fail(text);
    co_return failed;
  }
  Out id = library_id;
  co_return id;
}

// ---- Queries ------------------------------------------------------------------------------------

namespace {

// Runs one store reader under the database lock; a failure is logged behind the command's phrase.
template <class Work>
auto query(DatabaseState& db, std::string_view phrase, std::string_view command_phrase, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&, ::database::sql::Connection&>> {
  using R = std::invoke_result_t<Work&, ::database::sql::Connection&>;
  // The guard lives until the coroutine returns, so the lock covers the whole read. A caller must
  // not hold the same lock when it awaits this.
  auto pool = co_await db.lock();
  R result = co_await run_store(*pool, phrase, std::move(work));
  // The command's phrase goes into the log alone. The caller receives the store's error as it is,
  // for example "Failed to fetch zindo item variations: ..." without "Failed to get order id from
  // variation id: " in front.
  if (!result) logging::error(kGetTarget, "{}{}", command_phrase, result.error());
  co_return result;
}

}  // namespace

boost::asio::awaitable<core::Result<std::vector<std::string>>> get_all_zindo_tags_body(DatabaseState& db) {
  auto work = [](::database::sql::Connection& c) { return ::database::zindo::get_all_zindo_tags(c); };
  co_return co_await query(db, ::database::zindo::kFetchTagsFailed, "Failed to get all zindo tags: ", std::move(work));
}

boost::asio::awaitable<core::Result<std::vector<std::string>>> get_zindo_tags_by_list_id_body(DatabaseState& db,
                                                                                              int64_t list_id) {
  auto work = [list_id](::database::sql::Connection& c) {
    return ::database::zindo::get_zindo_tags_by_list_id(c, list_id);
  };
  co_return co_await query(db, ::database::zindo::kFetchTagsByListIdFailed,
                           "Failed to get zindo tags by list id: ", std::move(work));
}

boost::asio::awaitable<core::Result<std::vector<std::string>>> get_zindo_tags_by_item_ids_body(
    DatabaseState& db, std::vector<std::string> item_ids) {
  auto pool = co_await db.lock();
  if (item_ids.empty()) co_return std::vector<std::string>{};  // no statement at all
  // query() locks db itself, so this guard has to be gone before it is awaited.
  pool.unlock();
  // Borrowing the ids is fine because the vector is a by-value parameter, kept in this coroutine's
  // frame until query() is done.
  auto work = [&item_ids](::database::sql::Connection& c) {
    return ::database::zindo::get_zindo_tags_by_item_ids(c, item_ids);
  };
  co_return co_await query(db, ::database::zindo::kFetchTagsByItemIdsFailed,
                           "Failed to get zindo tags by item ids: ", std::move(work));
}

boost::asio::awaitable<core::Result<std::vector<model::zindo::ZindoCategory>>> get_zindo_categories_body(
    DatabaseState& db) {
  auto work = [](::database::sql::Connection& c) { return ::database::zindo::get_zindo_categories(c); };
  co_return co_await query(db, ::database::zindo::kFetchCategoriesFailed,
                           "Failed to get zindo categories: ", std::move(work));
}

boost::asio::awaitable<core::Result<std::optional<ZindoItem>>> get_zindo_item_by_variation_id_body(
    DatabaseState& db, int64_t variation_id) {
  // An unknown variation gives an empty optional and not an error.
  auto work = [variation_id](::database::sql::Connection& c) {
    return ::database::zindo::find_zindo_item_by_variation_id(c, variation_id);
  };
  co_return co_await query(db, "Failed to fetch zindo item by variation id: ",
                           "Failed to get zindo item by variation id: ", std::move(work));
}

boost::asio::awaitable<core::Result<std::optional<int64_t>>> get_order_id_from_variation_id_body(DatabaseState& db,
                                                                                                 int64_t variation_id) {
  // Here an unknown variation is an error, in contrast to the item lookup above. The optional is
  // for a variation that is known but has no order id.
  auto work = [variation_id](::database::sql::Connection& c) {
    return ::database::zindo::get_order_id_from_variation_id(c, variation_id);
  };
  co_return co_await query(db, ::database::zindo::kFetchVariationsFailed,
                           "Failed to get order id from variation id: ", std::move(work));
}

// ---- Name override ------------------------------------------------------------------------------

boost::asio::awaitable<core::Result<void>> overwrite_zindo_item_name_body(DatabaseState& db, int64_t item_id,
                                                                          std::string name) {
  using Out = core::Result<void>;
  auto pool = co_await db.lock();
  auto connection = co_await pool->acquire();
  pool.unlock();  // the statement runs without the lock
  if (!connection) {
    Out failed = core::fail("Failed to acquire database connection: " + connection.error());
    co_return failed;
  }
  ::database::sql::Connection* c = &connection->get();
  // Just the name is set. The two other overrides are passed as keep, so this command does not
  // change them.
  auto job = [c, item_id, &name] {
    using ::database::zindo::Overwrite;
    return ::database::zindo::overwrite_zindo_item(*c, item_id, Overwrite<std::string>::set(name),
                                                   Overwrite<std::string>::keep(), Overwrite<bool>::keep());
  };
  Out done = co_await runtime::blocking(std::move(job));
  connection->release();
  if (!done) logging::error(kOverwriteTarget, "Failed to overwrite zindo item name: {}", done.error());
  co_return done;
}

}  // namespace app::commands::zindo
