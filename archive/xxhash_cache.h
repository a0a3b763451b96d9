#pragma once
// Content cache: values that are costly to derive from a file (an archive's tree, an image
// preview), stored under the XXH64 (seed 0) hash of the file's bytes, so equal contents share one
// value and changed contents get a new one. The hash last computed for a path is trusted for the
// cache's time-to-live (10 s everywhere), one lock per absolute path serialises the work on one
// file, and nothing is ever evicted.
//
// Usage (V: the value, copied out on every hit; E: the compute step's own error):
//
//   archive::xxhash_cache::XxHashCache<Tree, std::string> cache{std::chrono::seconds(10)};
//   auto tree = co_await cache.get_or_compute(path, [](archive::xxhash_cache::HashedFile file)
//       -> boost::asio::awaitable<std::expected<Tree, std::string>> {
//     // `file.file` is the very file that was hashed, still open: stream it with read_at (an
//     // archive), or take it whole with read_all (a small image). Do blocking work through
//     // runtime::blocking.
//     co_return build_tree(*file.file);
//   });
//   if (!tree) log(tree.error().text());
//
// The file is hashed by streaming it through a fixed buffer on the blocking pool; it is never
// read whole by the cache. The compute step runs only when no value is stored for the file's
// current contents, at most once per call, while the path's lock is held.
//
// get_or_compute_blocking takes a blocking step instead and runs it while the file is hashed on a
// thread of its own (a large archive's listing then does not wait for the hash): the step may run
// and be dropped when the hash has a value already, and runs again on the bytes hashed when the
// file was written to meanwhile. A value is only ever stored under the hash of the bytes its step
// read, as far as the file's size and times tell. A large file whose length no stored value's
// file had cannot be found by its hash: its step's value is answered as soon as the step ends,
// and stored under the hash once the hashing ends (the path's lock is held until then).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "runtime/async_mutex.h"
#include "runtime/blocking.h"

namespace archive::xxhash_cache {

struct Hashed;

// A file opened read-only for the cache. Reads are positioned, so it can be shared across
// threads; it is closed when the last handle goes.
class OpenedFile {
 public:
  // Opens a file for reading; the error is the system's text ("<strerror> (os error N)").
  static core::Result<std::shared_ptr<OpenedFile>> open(const std::filesystem::path& path);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  int fd() const { return fd_; }
  // The size the file had when it was hashed (bytes hashed).
  std::uint64_t size() const { return size_; }
  // Up to `out.size()` bytes at `offset`; fewer only at the end of the file.
  core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // The whole file from its start, for files known to be small (pictures). Blocking.
  core::Result<std::vector<std::uint8_t>> read_all() const;

 private:
  friend core::Result<Hashed> hash_file(const std::filesystem::path& path, std::stop_token stop);
  friend class Hashing;
  explicit OpenedFile(int fd) : fd_(fd) {}
  int fd_;
  std::uint64_t size_ = 0;
};

// What the compute step is handed: the file that was just hashed.
struct HashedFile {
  std::filesystem::path path;      // as the caller gave it
  std::filesystem::path absolute;  // the cache's key for it
  std::uint64_t hash = 0;
  std::shared_ptr<const OpenedFile> file;
};

// The absolute form used for keys: relative to the current directory, "." and ".." resolved as
// text, links not followed. An empty path fails with "cannot make an empty path absolute".
core::Result<std::filesystem::path> absolute_key(const std::filesystem::path& path);

// Opens `path` and streams it through XXH64 (seed 0) with a fixed buffer. Blocking; checks
// `stop` at every chunk. The error is the system's text.
struct Hashed {
  std::uint64_t hash = 0;
  std::shared_ptr<OpenedFile> file;
};
core::Result<Hashed> hash_file(const std::filesystem::path& path, std::stop_token stop);

// The hashing of one open file on a thread of its own, started when it is made, while the caller
// reads the same file (its size is then the size the file had when opened). Dropping it stops the
// hashing and joins the thread.
class Hashing {
 public:
  // Opens `path` and starts hashing it as hash_file does. `stored(hash)`, called on the hashing
  // thread once the hash is known, says whether a value exists for it already. Blocking.
  static core::Result<std::unique_ptr<Hashing>> start(const std::filesystem::path& path,
                                                      std::function<bool(std::uint64_t)> stored);
  ~Hashing();
  Hashing(const Hashing&) = delete;
  Hashing& operator=(const Hashing&) = delete;

  const std::shared_ptr<OpenedFile>& file() const;
  // `stop` (and no earlier token) stops the hashing, and the reader's halt. Not thread-safe.
  void forward_stop(const std::stop_token& stop);
  // Raised by the forwarded stop, and once the hash has a value stored (what the reader computes
  // is then not wanted).
  std::stop_token halt() const;
  // Whether the file has not been written to since it was opened, as its size and times tell.
  bool unchanged() const;
  // Waits for the hash. `changed` is set when the file was written to (or its length differs
  // from what was hashed) meanwhile: what the reader read may then not be what was hashed; the
  // file's size is then the length hashed. Blocking; once only.
  core::Result<Hashed> finish(bool& changed);

 private:
  struct Impl;
  explicit Hashing(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// Starts `body` on `executor`, joined by nobody (a crash is logged); kept out of
// this header so that it does not pull in the spawning machinery.
void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> body);
}  // namespace detail

// The XXH64 (seed 0) of bytes in memory.
std::uint64_t xxh64(std::span<const std::uint8_t> bytes);

template <typename E>
class XxHashCacheError {
 public:
  enum class Kind { AbsolutePath, ReadFile, Compute };

  static XxHashCacheError absolute_path(std::string io_error) { return {Kind::AbsolutePath, std::move(io_error)}; }
  static XxHashCacheError read_file(std::string io_error) { return {Kind::ReadFile, std::move(io_error)}; }
  static XxHashCacheError compute(E error) { return XxHashCacheError(std::move(error)); }

  Kind kind() const { return kind_; }
  // The I/O error's text of AbsolutePath and ReadFile (empty for Compute).
  const std::string& io_error() const { return io_error_; }
  // The compute step's own error, unchanged (Compute only).
  const E& compute_error() const { return *compute_; }

  std::string text() const {
    switch (kind_) {
      case Kind::AbsolutePath: return "Failed to get absolute path: " + io_error_;
      case Kind::ReadFile: return "Failed to read file: " + io_error_;
      case Kind::Compute: break;
    }
    return "Failed to compute hash: " + error_text(*compute_);
  }

 private:
  XxHashCacheError(Kind kind, std::string io_error) : kind_(kind), io_error_(std::move(io_error)) {}
  explicit XxHashCacheError(E error) : kind_(Kind::Compute), compute_(std::move(error)) {}

  static std::string error_text(const E& error) {
    if constexpr (std::convertible_to<const E&, std::string_view>) {
      return std::string(std::string_view(error));
    } else {
      return error.text();
    }
  }

  Kind kind_;
  std::string io_error_;
  std::optional<E> compute_;
};

// Files at least this long are answered before their hash is known, when no stored value's file
// had their length: below it the hash costs less than waiting for it saves.
inline constexpr std::uint64_t kAnswerBeforeHashFrom = 16 << 20;

template <typename V, typename E>
class XxHashCache {
 public:
  using Value = V;
  using Error = XxHashCacheError<E>;
  template <typename T>
  using Result = std::expected<T, Error>;
  // The caller's step: the hashed file in, the value or the caller's error out.
  using Compute = std::function<boost::asio::awaitable<std::expected<V, E>>(HashedFile)>;
  // Wall-clock UTC time; replaceable so tests can move time on.
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `answer_before_hash_from`: the length from which get_or_compute_blocking may answer before the
  // hash is known (kAnswerBeforeHashFrom; tests take every file so).
  explicit XxHashCache(std::chrono::nanoseconds time_to_live, Clock clock = &std::chrono::system_clock::now,
                       std::uint64_t answer_before_hash_from = kAnswerBeforeHashFrom)
      : state_(std::make_shared<State>(time_to_live, std::move(clock), answer_before_hash_from)) {}
  XxHashCache(const XxHashCache&) = delete;
  XxHashCache& operator=(const XxHashCache&) = delete;

  boost::asio::awaitable<Result<V>> get_or_compute(std::filesystem::path path, Compute compute) {
    State& s = *state_;
    auto absolute = absolute_key(path);
    if (!absolute) co_return std::unexpected(Error::absolute_path(absolute.error()));
    auto path_lock = co_await s.lock_for(*absolute);
    auto held = co_await path_lock->lock();
    if (std::optional<V> fresh = co_await s.fresh_value(*absolute)) co_return std::move(*fresh);

    auto hash_job = [path](std::stop_token stop) { return hash_file(path, std::move(stop)); };
    core::Result<Hashed> hashed = co_await runtime::blocking(std::move(hash_job));
    if (!hashed) co_return std::unexpected(Error::read_file(hashed.error()));

    co_await s.remember(*absolute, hashed->hash);
    if (std::optional<V> shared = co_await s.get_value(hashed->hash)) co_return std::move(*shared);

    const std::uint64_t length = hashed->file->size();
    HashedFile file{std::move(path), *absolute, hashed->hash, std::move(hashed->file)};
    std::expected<V, E> computed = co_await compute(std::move(file));
    if (!computed) co_return std::unexpected(Error::compute(std::move(computed.error())));
    co_await s.insert_value(hashed->hash, *computed, length);
    co_return std::move(*computed);
  }

  // The same with a compute step that is itself blocking work, run in one job on the blocking pool
  // while the file is hashed on a thread of its own: the step is handed the open file (limited to
  // its size when opened) before its hash is known. Its stop token is raised when the hash turns
  // out to have a value stored already; its result is then dropped. Should the file be written to
  // meanwhile, what the step read is dropped too, and the file is hashed again and the step run
  // again on the very bytes hashed, one after the other, as get_or_compute does. A file of at
  // least `answer_before_hash_from` bytes whose length no stored (or still hashing) value's file
  // had is answered once the step ends unchanged; a detached task then waits for the hash and
  // stores the value under it (if the file stayed unchanged), holding the path's lock until then.
  using BlockingCompute = std::function<std::expected<V, E>(std::shared_ptr<const OpenedFile>, std::stop_token)>;

  boost::asio::awaitable<Result<V>> get_or_compute_blocking(std::filesystem::path path, BlockingCompute compute) {
    State& s = *state_;
    auto absolute = absolute_key(path);
    if (!absolute) co_return std::unexpected(Error::absolute_path(absolute.error()));
    auto path_lock = co_await s.lock_for(*absolute);
    auto held = co_await path_lock->lock();
    if (std::optional<V> fresh = co_await s.fresh_value(*absolute)) co_return std::move(*fresh);

    struct Outcome {
      core::Result<Hashed> hashed = core::fail("background task failed");
      std::optional<std::expected<V, E>> computed;  // none when a value is stored for the hash
      // Set when `computed` is answered before the hash: the hashing still runs.
      std::unique_ptr<Hashing> hashing;
    };
    auto job = [&s, &path, &absolute, &compute](std::stop_token stop) -> Outcome {
      Outcome outcome;
      auto started = Hashing::start(path, [&s](std::uint64_t hash) { return s.holds(hash); });
      if (!started) {
        outcome.hashed = std::unexpected(std::move(started.error()));
        return outcome;
      }
      std::unique_ptr<Hashing> hashing = std::move(*started);
      hashing->forward_stop(stop);
      const std::uint64_t length = hashing->file()->size();
      const bool early = length >= s.answer_before_hash_from && s.claim_length(length, *absolute);
      std::optional<std::expected<V, E>> computed;
      computed.emplace(compute(hashing->file(), hashing->halt()));
      if (early && *computed && hashing->unchanged()) {
        outcome.computed = std::move(computed);
        outcome.hashing = std::move(hashing);
        return outcome;
      }
      if (early) s.release_length(length, *absolute);
      bool changed = false;
      outcome.hashed = hashing->finish(changed);
      hashing.reset();
      if (!outcome.hashed) return outcome;
      if (changed) {
        outcome.hashed = hash_file(path, stop);
        if (!outcome.hashed || s.holds(outcome.hashed->hash)) return outcome;
        outcome.computed.emplace(compute(outcome.hashed->file, std::move(stop)));
        return outcome;
      }
      if (!s.holds(outcome.hashed->hash)) outcome.computed = std::move(computed);
      return outcome;
    };
    Outcome outcome = co_await runtime::blocking(std::move(job));
    if (outcome.hashing) {
      auto settling = std::make_unique<Settling>();
      settling->state = state_;
      settling->path_lock = std::move(path_lock);
      settling->held.emplace(std::move(held));
      settling->absolute = *absolute;
      settling->length = outcome.hashing->file()->size();
      settling->hashing = std::move(outcome.hashing);
      V value = **outcome.computed;
      detail::spawn_detached(co_await boost::asio::this_coro::executor, settle(std::move(settling), std::move(value)));
      co_return std::move(**outcome.computed);
    }
    if (!outcome.hashed) co_return std::unexpected(Error::read_file(outcome.hashed.error()));
    const std::uint64_t hash = outcome.hashed->hash;
    const std::uint64_t length = outcome.hashed->file->size();

    co_await s.remember(*absolute, hash);
    if (std::optional<V> shared = co_await s.get_value(hash)) co_return std::move(*shared);
    // A value of another file of this length may be about to be stored under this very hash.
    if (co_await s.await_claims(length, *absolute)) {
      if (std::optional<V> shared = co_await s.get_value(hash)) co_return std::move(*shared);
    }
    if (!outcome.computed) {
      // Seen stored, yet gone: values are never dropped, but the step must then still run.
      auto again = [&compute, file = outcome.hashed->file](std::stop_token stop) {
        return compute(file, std::move(stop));
      };
      outcome.computed.emplace(co_await runtime::blocking(std::move(again)));
    }
    if (!*outcome.computed) co_return std::unexpected(Error::compute(std::move(outcome.computed->error())));
    co_await s.insert_value(hash, **outcome.computed, length);
    co_return std::move(**outcome.computed);
  }

  // Waits until no call works on `path` (one answered before its hash included); false when the
  // path cannot be made absolute.
  boost::asio::awaitable<bool> settled(const std::filesystem::path& path) {
    auto absolute = absolute_key(path);
    if (!absolute) co_return false;
    auto path_lock = co_await state_->lock_for(*absolute);
    co_await path_lock->lock();
    co_return true;
  }

  // A copy of the value stored under `hash`, if any.
  boost::asio::awaitable<std::optional<V>> get_value(std::uint64_t hash) { return state_->get_value(hash); }

  // Stores `value` under `hash`, dropping any value stored there before.
  boost::asio::awaitable<void> insert_value(std::uint64_t hash, V value) {
    return state_->insert_value(hash, std::move(value), std::nullopt);
  }

  std::chrono::nanoseconds time_to_live() const { return state_->time_to_live; }

 private:
  struct Memo {
    std::chrono::system_clock::time_point hashed_at;
    std::uint64_t hash = 0;
  };
  using PathLock = runtime::AsyncMutex<std::monostate>;

  // Everything the cache holds, shared with the tasks that store a value once its hash is known,
  // which may outlive the cache.
  struct State {
    State(std::chrono::nanoseconds ttl, Clock c, std::uint64_t from)
        : time_to_live(ttl), clock(std::move(c)), answer_before_hash_from(from) {}

    boost::asio::awaitable<std::shared_ptr<PathLock>> lock_for(const std::filesystem::path& absolute) {
      auto locks = co_await path_locks.lock();
      auto& slot = (*locks)[absolute];
      if (!slot) slot = std::make_shared<PathLock>();
      co_return slot;
    }

    // The value for the hash last computed for `absolute`, while that hash is trusted.
    boost::asio::awaitable<std::optional<V>> fresh_value(const std::filesystem::path& absolute) {
      std::optional<Memo> memo;
      {
        auto hashes = co_await path_hashes.lock();
        if (auto it = hashes->find(absolute); it != hashes->end()) memo = it->second;
      }
      if (!memo || memo->hashed_at + time_to_live <= clock()) co_return std::nullopt;
      co_return co_await get_value(memo->hash);
    }

    boost::asio::awaitable<void> remember(const std::filesystem::path& absolute, std::uint64_t hash) {
      const auto hashed_at = clock();
      auto hashes = co_await path_hashes.lock();
      (*hashes)[absolute] = Memo{hashed_at, hash};
    }

    boost::asio::awaitable<std::optional<V>> get_value(std::uint64_t hash) {
      auto held = co_await values.lock();
      auto it = held->find(hash);
      if (it == held->end()) co_return std::nullopt;
      co_return std::optional<V>(it->second);
    }

    // `length`: that of the file the value was computed from, when known.
    boost::asio::awaitable<void> insert_value(std::uint64_t hash, V value, std::optional<std::uint64_t> length) {
      auto held = co_await values.lock();
      held->insert_or_assign(hash, std::move(value));
      std::lock_guard guard(stored_mutex);
      stored.insert(hash);
      // A value of unknown length might match a file of any length.
      if (length) {
        stored_lengths.insert(*length);
      } else {
        any_length_stored = true;
      }
    }

    // Whether a value is stored under `hash`; callable from the blocking pool.
    bool holds(std::uint64_t hash) {
      std::lock_guard guard(stored_mutex);
      return stored.contains(hash);
    }

    // Claims `length` for a value to be answered before its hash: only when no value stored or
    // about to be stored came from a file of that length (its hash could not be among them).
    // Callable from the blocking pool.
    bool claim_length(std::uint64_t length, const std::filesystem::path& absolute) {
      std::lock_guard guard(stored_mutex);
      if (any_length_stored || stored_lengths.contains(length) || claims.contains(length)) return false;
      claims.emplace(length, absolute);
      return true;
    }

    void release_length(std::uint64_t length, const std::filesystem::path& absolute) {
      std::lock_guard guard(stored_mutex);
      for (auto [it, end] = claims.equal_range(length); it != end; ++it) {
        if (it->second == absolute) {
          claims.erase(it);
          return;
        }
      }
    }

    // Waits for the tasks that will store a value of a file of `length` (their paths' locks are
    // held until then); true when there were any.
    boost::asio::awaitable<bool> await_claims(std::uint64_t length, const std::filesystem::path& own) {
      std::vector<std::filesystem::path> paths;
      {
        std::lock_guard guard(stored_mutex);
        for (auto [it, end] = claims.equal_range(length); it != end; ++it) {
          if (it->second != own) paths.push_back(it->second);
        }
      }
      for (const auto& claimed : paths) {
        auto lock = co_await lock_for(claimed);
        co_await lock->lock();
      }
      co_return !paths.empty();
    }

    // std::filesystem::path orders by components, names compared exactly.
    runtime::AsyncMutex<std::map<std::filesystem::path, Memo>> path_hashes;
    runtime::AsyncMutex<std::map<std::uint64_t, V>> values;
    runtime::AsyncMutex<std::map<std::filesystem::path, std::shared_ptr<PathLock>>> path_locks;
    // The hashes of `values` and the lengths of their files, for the blocking pool, which cannot
    // await its lock; and the lengths claimed by values answered before their hash.
    std::mutex stored_mutex;
    std::unordered_set<std::uint64_t> stored;
    std::unordered_set<std::uint64_t> stored_lengths;
    bool any_length_stored = false;
    std::multimap<std::uint64_t, std::filesystem::path> claims;
    const std::chrono::nanoseconds time_to_live;
    const Clock clock;
    const std::uint64_t answer_before_hash_from;
  };

  // What a value answered before its hash needs until it is stored: the lock is released before
  // the lock's mutex can go, and the claim given back, however the task ends (or if it never runs).
  struct Settling {
    std::shared_ptr<State> state;
    std::shared_ptr<PathLock> path_lock;
    std::optional<typename PathLock::Guard> held;
    std::filesystem::path absolute;
    std::uint64_t length = 0;
    std::unique_ptr<Hashing> hashing;
    ~Settling() {
      hashing.reset();
      state->release_length(length, absolute);
      held.reset();
    }
  };

  static boost::asio::awaitable<void> settle(std::unique_ptr<Settling> settling, V value) {
    auto wait = [&settling](std::stop_token stop) -> std::optional<std::uint64_t> {
      settling->hashing->forward_stop(stop);
      bool changed = false;
      auto hashed = settling->hashing->finish(changed);
      if (!hashed || changed) return std::nullopt;
      return hashed->hash;
    };
    const std::optional<std::uint64_t> hash = co_await runtime::blocking(std::move(wait));
    // A file written to meanwhile keeps neither: its next call reads it again.
    if (!hash) co_return;
    co_await settling->state->remember(settling->absolute, *hash);
    co_await settling->state->insert_value(*hash, std::move(value), settling->length);
  }

  std::shared_ptr<State> state_;
};

}  // namespace archive::xxhash_cache
