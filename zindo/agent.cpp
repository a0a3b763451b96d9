/*
 * Refreshes one stored item in three steps: fetch it through the container, read the stored
 * marketplace values, and rewrite the record if the two differ. Each step takes its mutex inside
 * its own block, so the lock is gone before the next step starts, and the results are declared
 * outside the blocks to outlive the locks. The container and its cache belong to the agent and are
 * shared by whoever holds the agent's handle. A failed step ends the refresh with its error,
 * before anything is committed.
 */
#include "zindo/agent.h"

#include <fmt/format.h>

#include "database/sql/transaction.h"
#include "database/sql/with_connection.h"
#include "database/zindo/store.h"
#include "logging/log.h"
#include "model/zindo.h"

namespace zindo::agent {
namespace {

constexpr std::string_view kLogTarget = "zindo::agent";

}  // namespace

core::Result<std::shared_ptr<ZindoInformationAgent>> ZindoInformationAgent::create(
    const std::string& version, DatabaseHandle database, api::container::ContainerOptions options) {
  auto container = api::container::ZindoApiContainer::create(version, std::move(options));
  if (!container) return core::fail(std::move(container.error()));
  auto handle = std::make_shared<runtime::AsyncMutex<api::container::ZindoApiContainer>>(std::move(*container));
  return std::make_shared<ZindoInformationAgent>(std::move(handle), std::move(database));
}

boost::asio::awaitable<core::Result<api::definitions::ZindoItemInformation>> ZindoInformationAgent::update_item(
    int64_t item_id) {
  using Out = core::Result<api::definitions::ZindoItemInformation>;
  // Starts as an error because the real answer is assigned inside the locked block below and has
  // to be readable after the lock is released.
  std::expected<api::definitions::ZindoItemInformation, api::container::ZindoApiError> fetched =
      std::unexpected(api::container::ZindoApiError{});
  {
    auto container = co_await container_->lock();
    // Passing false skips the cache lookup, yet a successful answer is still written to the cache,
    // so later cached reads get this newer data.
    fetched = co_await container->get_item(item_id, false);
  }
  if (!fetched) {
    Out failed = core::fail("Failed to get item: " + fetched.error().text());
    co_return failed;
  }

  // The stored marketplace values, overrides left out: an override is the user's, not a change.
  core::Result<std::optional<model::zindo::ZindoItem>> stored;
  {
    auto pool = co_await database_->lock();
    auto read = [item_id](database::sql::Connection& c) {
      return database::zindo::get_marketplace_zindo_item(c, item_id);
    };
    stored = co_await ::database::sql::with_connection(*pool, std::move(read));
  }
  if (!stored) {
    Out failed = std::unexpected(std::move(stored.error()));
    co_return failed;
  }
  // Two layers are checked: the outer result fails on a database error, while an empty optional
  // inside a good result means there is no such record. A refresh does not insert one.
  if (!*stored) {
    Out failed = core::fail(fmt::format("ZINDO item does not found in database: {}", item_id));
    co_return failed;
  }
  if (!model::zindo::has_changes(**stored, fetched->item)) {
    logging::debug(kLogTarget, "ZINDO item is already up to date: {}", item_id);
    Out same = std::move(*fetched);
    co_return same;
  }
  model::zindo::log_diff(**stored, fetched->item);

  // A reference into `fetched`, captured again by reference in `rewrite`. `fetched` must therefore
  // stay unmoved until the write has been awaited, which is why it is moved into the answer only
  // at the very end.
  const model::zindo::ZindoItem& item = fetched->item;
  auto rewrite = [&item](database::sql::Connection& c) -> core::Result<void> {
    auto tx = database::sql::Transaction::begin(c);
    if (!tx) {
      logging::error(kLogTarget, "Failed to begin transaction: {}", tx.error());
      return std::unexpected(std::move(tx.error()));
    }
    if (auto updated = database::zindo::update_zindo_item(tx->connection(), item); !updated) return updated;
    if (auto committed = tx->commit(); !committed) {
      logging::error(kLogTarget, "Failed to commit transaction: {}", committed.error());
      return committed;
    }
    return {};
  };
  core::Result<void> written;
  {
    auto pool = co_await database_->lock();
    written = co_await ::database::sql::with_connection(*pool, std::move(rewrite));
  }
  if (!written) {
    Out failed = std::unexpected(std::move(written.error()));
    co_return failed;
  }
  Out updated = std::move(*fetched);
  co_return updated;
}

}  // namespace zindo::agent
