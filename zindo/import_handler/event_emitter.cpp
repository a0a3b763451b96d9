/*
 * Carries import reports from many senders to one loop that folds them into the shared entry map
 * and passes the results to the outlet. Starting the emitter creates a channel, keeps a sender for
 * others to copy and spawns the loop on the channel itself. The loop gathers waiting reports into
 * a batch, applies them under the map's lock and remembers the touched items until a progress
 * event takes them. Once the last sender copy goes, the channel closes and the loop ends.
 */
#include "zindo/import_handler/event_emitter.h"

#include <vector>

#include "logging/log.h"
#include "runtime/spawn.h"

namespace zindo::import_handler::event_emitter {
namespace {

using common::CompletedMessage;
using common::DownloadSkippedMessage;
using common::FailedMessage;
using common::ProgressMessage;
using definitions::ImportPhase;

constexpr std::chrono::milliseconds kInterval{100};

// Shared by all copies of a sender, so its destructor runs once, after the last of them. Copying
// is deleted because a second closer would close the channel while senders still use it.
struct Closer {
  explicit Closer(std::shared_ptr<MessageChannel> c) : channel(std::move(c)) {}
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() { channel->close(); }
  std::shared_ptr<MessageChannel> channel;
};

// Applies one report to its entry; answers whether it ends a file (or a skipped item).
bool apply(const ImportEventOutlet& outlet, common::EntryMap& entries, common::ItemFilter& touched,
           const common::ImportEventMessage& message) {
  if (const auto* m = std::get_if<ProgressMessage>(&message)) {
    if (auto it = entries.find(m->import_id); it != entries.end()) {
      it->second.phase = m->phase;
      it->second.progress = m->progress;
      touched.insert(it->second.zindo_item_id);
    }
    // False lets the change wait for the interval; the three other kinds return true even when no
    // entry matches the id.
    return false;
  }
  if (const auto* m = std::get_if<DownloadSkippedMessage>(&message)) {
    if (auto it = entries.find(m->import_id); it != entries.end()) {
      it->second.phase = ImportPhase::DownloadSkipped;
      it->second.progress.reset();
      touched.insert(it->second.zindo_item_id);
    }
    return true;
  }
  if (const auto* m = std::get_if<CompletedMessage>(&message)) {
    if (auto it = entries.find(m->import_id); it != entries.end()) {
      it->second.phase = ImportPhase::Completed;
      it->second.progress = 100.0;
      touched.insert(it->second.zindo_item_id);
    }
    return true;
  }
  const auto& failed = std::get<FailedMessage>(message);
  events::ImportFailedEvent event;
  event.error = failed.error;
  if (auto it = entries.find(failed.import_id); it != entries.end()) {
    it->second.phase = ImportPhase::Failed;
    it->second.progress = 0.0;
    touched.insert(it->second.zindo_item_id);
    event.name = it->second.name;
  }
  if (auto sent = outlet.failed(event); !sent)
    logging::error(kLogTarget, "Failed to send import failed event: {}", sent.error());
  return true;
}

}  // namespace

// The channel is copied into channel_ before it is moved into the closer; this relies on channel_
// being declared first.
MessageSender::MessageSender(std::shared_ptr<MessageChannel> channel)
    : channel_(channel), closer_(std::make_shared<Closer>(std::move(channel))) {}

boost::asio::awaitable<bool> MessageSender::send(common::ImportEventMessage message) const {
  if (!channel_) co_return false;
  co_return co_await channel_->send(std::move(message));
}

bool MessageSender::try_send(common::ImportEventMessage message) const {
  return channel_ && channel_->try_send(message);
}

ImportEventEmitter::ImportEventEmitter(runtime::Runtime& runtime, OutletHandle outlet, common::EntriesHandle entries,
                                       Clock clock)
    : runtime_(runtime), outlet_(std::move(outlet)), entries_(std::move(entries)), clock_(std::move(clock)) {}

void ImportEventEmitter::start() {
  // The loop gets the bare channel, not a sender, since a sender held there would keep the channel
  // from ever closing.
  auto channel = std::make_shared<MessageChannel>(kChannelCapacity);
  sender_.emplace(channel);
  runtime::spawn_detached(runtime_, run_import_event_loop(outlet_, std::move(channel), entries_, clock_, clock_()));
}

boost::asio::awaitable<void> run_import_event_loop(OutletHandle outlet, std::shared_ptr<MessageChannel> channel,
                                                   common::EntriesHandle entries, Clock clock,
                                                   std::chrono::steady_clock::time_point started) {
  std::vector<common::ImportEventMessage> batch;
  batch.reserve(kChannelCapacity);
  common::ItemFilter touched;
  // A monotonic clock: setting the wall clock back or forth changes nothing here.
  auto last_emission = started;
  for (;;) {
    auto first = co_await channel->recv();
    if (!first) break;
    batch.push_back(std::move(*first));
    // Takes what is already queued without waiting, up to 32 reports, so a burst costs one
    // progress event at most.
    while (batch.size() < kChannelCapacity) {
      auto more = channel->try_recv();
      if (!more) break;
      batch.push_back(std::move(*more));
    }
    bool final_phase = false;
    for (const auto& message : batch) {
      auto map = co_await entries->lock();
      // apply stands left of the || so that it still runs after an earlier report has set the
      // flag.
      final_phase = apply(*outlet, *map, touched, message) || final_phase;
    }
    batch.clear();
    // Touched items stay in the set when the event is held back. With the last emission at 0 ms, a
    // report at 40 ms waits and one at 120 ms sends both changes.
    if (!final_phase && clock() - last_emission < kInterval) continue;

    last_emission = clock();
    events::ImportProgressEvent event;
    {
      auto map = co_await entries->lock();
      // Aggregation must come before the removal, or items would lose their finished entries
      // before this event could show them.
      auto items = common::aggregate_import_items(*map, &touched);
      common::remove_finished_entries(*map);
      map.unlock();
      touched.clear();
      event.items.reserve(items.size());
      for (auto& [id, item] : items) event.items.push_back(std::move(item));
    }
    if (auto sent = outlet->progress(event); !sent)
      logging::error(kLogTarget, "Failed to send import progress event: {}", sent.error());
  }
}

}  // namespace zindo::import_handler::event_emitter
