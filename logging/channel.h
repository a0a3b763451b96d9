#pragma once
// An unbounded multi-producer, single-consumer channel.
//
// Senders never wait for the receiver: a send takes the queue's lock just long enough to append.
// The receiver takes every queued value in one swap, so a busy receiver costs senders nothing, and
// hands back its drained storage, so senders append into memory that is already there.
// A receiver may nap before it sleeps: a napping receiver is not woken by an ordinary send, so
// during a burst senders skip the wake-up system call and the receiver gets larger batches.
// Closing follows ownership: when every `Sender` is gone the receiver sees the end once the queue
// is drained; when the `Receiver` is gone every send fails and the value is dropped.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace logging {

namespace channel_detail {

enum class Waiting { No, Napping, Sleeping };

// Values travel in fixed-size chunks: a growing queue never moves what it already holds, and
// drained chunks come back as spares, so in steady use a send allocates nothing.
inline constexpr std::size_t kChunkSize = 256;
inline constexpr std::size_t kMaxSpareChunks = 64;

template <typename T>
using Chunks = std::vector<std::vector<T>>;

template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  Chunks<T> queue;
  Chunks<T> spares;  // empty chunks with their capacity
  std::size_t senders = 0;
  bool receiver_alive = true;
  Waiting receiver = Waiting::No;

  bool empty() const { return queue.empty(); }

  // With the lock held.
  void push(T value) {
    if (queue.empty() || queue.back().size() == kChunkSize) {
      if (spares.empty()) {
        queue.emplace_back().reserve(kChunkSize);
      } else {
        queue.push_back(std::move(spares.back()));
        spares.pop_back();
      }
    }
    queue.back().push_back(std::move(value));
  }
};

}  // namespace channel_detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the receiver is gone; the value is then dropped here.
  bool send(T value) const { return push(std::move(value), channel_detail::Waiting::Sleeping); }
  // Like `send`, and also cuts a receiver's nap short: for values someone is waiting on.
  bool send_now(T value) const { return push(std::move(value), channel_detail::Waiting::Napping); }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }

  bool push(T value, channel_detail::Waiting wake_from) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->push(std::move(value));
    const bool wake = state_->receiver >= wake_from;
    lock.unlock();
    if (wake) state_->ready.notify_one();
    return true;
  }

  void attach() {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;  // moved from
    std::unique_lock lock(state_->mutex);
    const bool last = --state_->senders == 0;
    lock.unlock();
    if (last) state_->ready.notify_one();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept
      : state_(std::move(other.state_)),
        pending_(std::move(other.pending_)),
        chunk_(other.chunk_),
        item_(other.item_) {}
  Receiver& operator=(Receiver&&) = delete;
  Receiver(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives; nothing once every sender is gone and the queue is empty.
  std::optional<T> recv() { return recv_after_nap(std::chrono::microseconds(0)); }

  // Like `recv`, but when nothing is queued first naps up to `nap`, during which only
  // `send_now` (or the last sender going) wakes it early.
  std::optional<T> recv_after_nap(std::chrono::microseconds nap) {
    if (drained()) {
      using channel_detail::Waiting;
      recycle();
      std::unique_lock lock(state_->mutex);
      const auto ready = [&] { return !state_->empty() || state_->senders == 0; };
      if (nap.count() > 0 && !ready()) {
        state_->receiver = Waiting::Napping;
        state_->ready.wait_for(lock, nap, ready);
      }
      state_->receiver = Waiting::Sleeping;
      state_->ready.wait(lock, ready);
      state_->receiver = Waiting::No;
      refill();
    }
    return take();
  }

  // A value already queued, without waiting; nothing when the queue is empty.
  std::optional<T> try_recv() {
    if (drained()) {
      recycle();
      std::lock_guard lock(state_->mutex);
      refill();
    }
    return take();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  bool drained() const { return chunk_ == pending_.size(); }

  // Empties the drained chunks outside the lock, keeping their storage for reuse.
  void recycle() {
    for (auto& chunk : pending_) chunk.clear();
    if (pending_.size() > channel_detail::kMaxSpareChunks) pending_.resize(channel_detail::kMaxSpareChunks);
    chunk_ = item_ = 0;
  }

  // With the lock held: hand back the emptied chunks as spares and take the queued ones.
  void refill() {
    auto& spares = state_->spares;
    for (auto& chunk : pending_) {
      if (spares.size() == channel_detail::kMaxSpareChunks) break;
      spares.push_back(std::move(chunk));
    }
    pending_.clear();
    pending_.swap(state_->queue);
  }

  std::optional<T> take() {
    if (drained()) return std::nullopt;
    std::vector<T>& chunk = pending_[chunk_];
    std::optional<T> value(std::move(chunk[item_]));
    if (++item_ == chunk.size()) ++chunk_, item_ = 0;
    return value;
  }

  void close() {
    if (!state_) return;  // moved from
    channel_detail::Chunks<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    // Values are destroyed outside the lock: they may hold senders of other channels.
    pending_.clear();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
  channel_detail::Chunks<T> pending_;  // taken from the queue; handed out up to (chunk_, item_)
  std::size_t chunk_ = 0;
  std::size_t item_ = 0;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace logging
