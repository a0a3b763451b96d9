/*
 * Runs an endless loop that refreshes at most one stored item per pass and registers notifications
 * for files that appeared since its previous refresh. A pass selects the most outdated item, asks
 * the agent for its current data, writes the history and notification rows in one transaction,
 * then emits one event. Two pieces of state outlive a pass: the retry times of items that failed,
 * and the last selection, reused while the database is unchanged.
 */
#include "app/update_checker.h"

#include <chrono>
#include <map>
#include <tuple>
#include <vector>

#include "database/sql/transaction.h"
#include "database/sql/with_connection.h"
#include "database/zindo/update_history.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "runtime/sleep.h"

namespace app::update_checker {
namespace {

constexpr std::string_view kLogTarget = "zindo::update_checker";

// Strict, so equal times are not later: a file created exactly at the previous refresh is not new,
// while one 1000 nanoseconds after it is.
bool later(const core::DateTime& a, const core::DateTime& b) {
  return std::tie(a.unix_seconds, a.nanos) > std::tie(b.unix_seconds, b.nanos);
}

core::DateTime plus_seconds(const core::DateTime& t, int64_t seconds) {
  return core::to_local(t.unix_seconds + seconds, t.nanos);
}

// Whole seconds from `from` to `to`, rounded down (negative when `to` is earlier).
int64_t seconds_between(const core::DateTime& from, const core::DateTime& to) {
  int64_t s = to.unix_seconds - from.unix_seconds;
  // From 10.9 to 12.1 the seconds differ by 2, but the smaller fraction takes one off, giving 1.
  if (to.nanos < from.nanos) --s;
  return s;
}

}  // namespace

// An empty clock falls back to the system's local time. An empty emit is accepted too and is
// tested before the call.
ZindoItemUpdateChecker::ZindoItemUpdateChecker(std::shared_ptr<zindo::agent::ZindoInformationAgent> agent,
                                               zindo::DatabaseHandle database,
                                               database::notification::NotificationFactoryHandle notification_factory,
                                               EmitNewNotification emit, Clock clock)
    : agent_(std::move(agent)),
      database_(std::move(database)),
      notification_factory_(std::move(notification_factory)),
      emit_(std::move(emit)),
      clock_(clock ? std::move(clock) : Clock([] { return core::now_local(); })) {}

boost::asio::awaitable<void> ZindoItemUpdateChecker::run() {
  for (;;) {
    // The deadline is set before the pass, so passes start about a second apart: one taking 0.3 s
    // is followed by a 0.7 s sleep, one taking 2 s by none. A failed pass is logged and the loop
    // goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    core::Result<void> pass = co_await check();
    if (!pass) logging::error(kLogTarget, "Error checking for updates: {}", logging::url_text(pass.error()));
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero()) co_await runtime::sleep(left);
  }
}

boost::asio::awaitable<core::Result<void>> ZindoItemUpdateChecker::check() {
  using Out = core::Result<void>;
  const core::DateTime now = clock_();
  std::vector<int64_t> excluded;
  // An item counts as excluded only while its retry time is still ahead; at exactly that time it
  // can be selected again.
  for (const auto& [id, until] : retry_after_)
    if (later(until, now)) excluded.push_back(id);

  core::Result<std::optional<database::zindo::OutdatedItem>> selected;
  {
    // The lock ends with this block, so the database is not held while the agent's refresh is
    // awaited.
    auto pool = co_await database_->lock();
    auto select = [this, &excluded](database::sql::Connection& c) {
      // The state is read before the selection, so a write landing between the two makes the next
      // comparison differ and forces a new selection.
      const auto state = database::sql::database_state(c);
      if (state && last_selection_ && last_selection_->state == *state && last_selection_->excluded == excluded)
        return core::Result<std::optional<database::zindo::OutdatedItem>>(last_selection_->row);
      auto row = database::zindo::select_most_outdated_zindo_item(c, excluded);
      // An empty result is kept as well, so an idle library costs no repeated query. Without a
      // known state, or after a failed selection, nothing is reused.
      if (row && state)
        last_selection_ = Selection{*state, excluded, *row};
      else
        last_selection_.reset();
      return row;
    };
    selected = co_await ::database::sql::with_connection(*pool, std::move(select));
  }
  if (!selected) {
    Out failed = std::unexpected(std::move(selected.error()));
    co_return failed;
  }
  if (!*selected) co_return Out{};
  const int64_t item_id = (*selected)->item_id;
  const std::optional<core::DateTime> previous = (*selected)->last_updated_at;
  // The age is measured anew each pass, so a reused row still becomes due as time goes by.
  if (previous && seconds_between(*previous, clock_()) < kRefreshAfterSeconds) co_return Out{};

  auto refreshed = co_await agent_->update_item(item_id);
  if (!refreshed) {
    // Without this exclusion the same failing item could be picked on every pass and hold back the
    // others.
    retry_after_[item_id] = plus_seconds(clock_(), kRetryAfterSeconds);
    Out failed = std::unexpected(std::move(refreshed.error()));
    co_return failed;
  }

  // Files created since the previous refresh, per variation; the first refresh notifies nothing.
  std::map<int64_t, std::vector<std::string>> fresh_files;
  if (previous) {
    for (const auto& [variation_id, files] : refreshed->downloadables)
      for (const auto& file : files)
        if (later(file.created_at, *previous)) fresh_files[variation_id].push_back(file.name);
  }

  // The history row and the notification rows stand or fall together, so a failure between them
  // never loses a notice: the item is then refreshed again later against the same previous time.
  const core::DateTime recorded_at = clock_();
  auto write = [&](database::sql::Connection& c) -> core::Result<void> {
    auto tx = database::sql::Transaction::begin(c);
    if (!tx) return core::fail("Failed to update zindo item update history: " + tx.error());
    // Each early return from here leaves the transaction uncommitted, so the history row is
    // dropped along with the notifications.
    if (auto r = database::zindo::record_zindo_item_update(tx->connection(), item_id, recorded_at); !r) return r;
    for (const auto& [variation_id, names] : fresh_files) {
      auto created = database::notification::NotificationFactory::create_latest_downloadable_notification(
          tx->connection(), variation_id, names);
      if (!created) return std::unexpected(std::move(created.error()));
    }
    if (auto committed = tx->commit(); !committed)
      return core::fail("Failed to update zindo item update history: " + committed.error());
    return {};
  };
  core::Result<void> written;
  // With nothing to notify, the factory's lock is not needed; the history row is still written and
  // becomes the baseline for the next comparison.
  if (fresh_files.empty()) {
    auto pool = co_await database_->lock();
    written = co_await ::database::sql::with_connection(*pool, write);
  } else {
    auto factory = co_await notification_factory_->lock();  // the factory before the database
    auto pool = co_await database_->lock();
    written = co_await ::database::sql::with_connection(*pool, write);
  }
  if (!written) {
    retry_after_[item_id] = plus_seconds(clock_(), kRetryAfterSeconds);
    Out failed = std::unexpected(std::move(written.error()));
    co_return failed;
  }
  // Emitted after the commit, once per pass however many variations have new files. A failure here
  // is only logged, since the rows already stand.
  if (!fresh_files.empty() && emit_) {
    if (auto emitted = emit_(); !emitted)
      logging::error(kLogTarget, "Failed to send new notification event: {}", emitted.error());
  }
  co_return Out{};
}

}  // namespace app::update_checker
