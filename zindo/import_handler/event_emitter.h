#pragma once
// The import event loop: the one reader of the channel every file import reports on. It applies
// each report to the entry map, announces failures at once and sends the changed items at most
// every 100 ms, unless a file has just ended.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/result.h"
#include "runtime/bounded_channel.h"
#include "zindo/import_handler/common.h"
#include "zindo/import_handler/events.h"

namespace runtime {
class Runtime;
}

namespace zindo::import_handler::event_emitter {

inline constexpr const char* kLogTarget = "zindo::import_handler::event_emitter";
inline constexpr std::size_t kChannelCapacity = 32;

// How the pipeline reaches the interface; the application fills it in. Each answers the emit's
// error text on failure.
struct ImportEventOutlet {
  std::function<core::Result<void>(const events::ImportProgressEvent&)> progress;
  std::function<core::Result<void>(const events::ImportFailedEvent&)> failed;
  std::function<core::Result<void>()> queue_full;
  std::function<core::Result<void>()> new_notification;
};
using OutletHandle = std::shared_ptr<const ImportEventOutlet>;

using MessageChannel = runtime::BoundedChannel<common::ImportEventMessage>;

// A copy of the emitter's sending end: the channel closes once the emitter and every copy are gone.
class MessageSender {
 public:
  MessageSender() = default;
  // The first sender of a channel; its copies share the closing of it.
  explicit MessageSender(std::shared_ptr<MessageChannel> channel);

  explicit operator bool() const { return channel_ != nullptr; }
  // Waits for room; false when the channel is closed.
  boost::asio::awaitable<bool> send(common::ImportEventMessage message) const;
  // Dropped when the channel is full or closed.
  bool try_send(common::ImportEventMessage message) const;

 private:
  std::shared_ptr<MessageChannel> channel_;
  std::shared_ptr<void> closer_;  // closes the channel when the last copy goes
};

// The monotonic clock the loop's 100 ms rule reads; tests move it by hand.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

class ImportEventEmitter {
 public:
  ImportEventEmitter(runtime::Runtime& runtime, OutletHandle outlet, common::EntriesHandle entries,
                     Clock clock = &std::chrono::steady_clock::now);

  // Opens a new channel and starts its loop; a previous channel closes once its copies are gone.
  void start();
  // Absent before `start`.
  const std::optional<MessageSender>& sender() const { return sender_; }

 private:
  runtime::Runtime& runtime_;
  OutletHandle outlet_;
  common::EntriesHandle entries_;
  Clock clock_;
  std::optional<MessageSender> sender_;
};

using EmitterHandle = std::shared_ptr<runtime::AsyncMutex<ImportEventEmitter>>;

// The loop over one channel; ends once the channel is closed and drained. The interval runs from
// `started`, read when the loop was asked for rather than when it first runs.
boost::asio::awaitable<void> run_import_event_loop(OutletHandle outlet, std::shared_ptr<MessageChannel> channel,
                                                   common::EntriesHandle entries, Clock clock,
                                                   std::chrono::steady_clock::time_point started);

}  // namespace zindo::import_handler::event_emitter
