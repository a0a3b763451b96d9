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
// read, as far as the file's size and times tell.
#include <boost/asio/awaitable.hpp>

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

  // Opens `path` and hashes it as hash_file does, on a thread of its own, while `work` reads the
  // same open file (its size is then the size the file had when opened) on the calling thread.
  // `work`'s stop token is raised by `stop`, and once the hash is known if `stored(hash)` says a
  // value exists for it. `changed` is set when the file was written to (or its length differs from
  // what was hashed) meanwhile: what `work` read may then not be what was hashed. Blocking.
  core::Result<Hashed> hash_alongside(
      const std::filesystem::path& path, const std::stop_token& stop,
      const std::function<void(std::shared_ptr<const OpenedFile>, std::stop_token)>& work,
      const std::function<bool(std::uint64_t)>& stored, bool& changed);
  friend core::Result<Hashed> hash_alongside(
      const std::filesystem::path& path, const std::stop_token& stop,
      const std::function<void(std::shared_ptr<const OpenedFile>, std::stop_token)>& work,
      const std::function<bool(std::uint64_t)>& stored, bool& changed);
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

// Opens `path` and hashes it as hash_file does, on a thread of its own, while `work` reads the
// same open file (its size is then the size the file had when opened) on the calling thread.
// `work`'s stop token is raised by `stop`, and once the hash is known if `stored(hash)` says a
// value exists for it. `changed` is set when the file was written to (or its length differs from
// what was hashed) meanwhile: what `work` read may then not be what was hashed. Blocking.
core::Result<Hashed> hash_alongside(const std::filesystem::path& path, const std::stop_token& stop,
                                    const std::function<void(std::shared_ptr<const OpenedFile>, std::stop_token)>& work,
                                    const std::function<bool(std::uint64_t)>& stored, bool& changed);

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

  explicit XxHashCache(std::chrono::nanoseconds time_to_live, Clock clock = &std::chrono::system_clock::now)
      : time_to_live_(time_to_live), clock_(std::move(clock)) {}
  XxHashCache(const XxHashCache&) = delete;
  XxHashCache& operator=(const XxHashCache&) = delete;

  boost::asio::awaitable<Result<V>> get_or_compute(std::filesystem::path path, Compute compute) {
    auto absolute = absolute_key(path);
    if (!absolute) co_return std::unexpected(Error::absolute_path(absolute.error()));
    auto path_lock = co_await lock_for(*absolute);
    auto held = co_await path_lock->lock();
    if (std::optional<V> fresh = co_await fresh_value(*absolute)) co_return std::move(*fresh);

    auto hash_job = [path](std::stop_token stop) { return hash_file(path, std::move(stop)); };
    core::Result<Hashed> hashed = co_await runtime::blocking(std::move(hash_job));
    if (!hashed) co_return std::unexpected(Error::read_file(hashed.error()));

    co_await remember(*absolute, hashed->hash);
    if (std::optional<V> shared = co_await get_value(hashed->hash)) co_return std::move(*shared);

    HashedFile file{std::move(path), *absolute, hashed->hash, std::move(hashed->file)};
    std::expected<V, E> computed = co_await compute(std::move(file));
    if (!computed) co_return std::unexpected(Error::compute(std::move(computed.error())));
    co_await insert_value(hashed->hash, *computed);
    co_return std::move(*computed);
  }

  // The same with a compute step that is itself blocking work, run in one job on the blocking pool
  // while the file is hashed on a thread of its own: the step is handed the open file (limited to
  // its size when opened) before its hash is known. Its stop token is raised when the hash turns
  // out to have a value stored already; its result is then dropped. Should the file be written to
  // meanwhile, what the step read is dropped too, and the file is hashed again and the step run
  // again on the very bytes hashed, one after the other, as get_or_compute does.
  using BlockingCompute = std::function<std::expected<V, E>(std::shared_ptr<const OpenedFile>, std::stop_token)>;

  boost::asio::awaitable<Result<V>> get_or_compute_blocking(std::filesystem::path path, BlockingCompute compute) {
    auto absolute = absolute_key(path);
    if (!absolute) co_return std::unexpected(Error::absolute_path(absolute.error()));
    auto path_lock = co_await lock_for(*absolute);
    auto held = co_await path_lock->lock();
    if (std::optional<V> fresh = co_await fresh_value(*absolute)) co_return std::move(*fresh);

    struct Outcome {
      core::Result<Hashed> hashed;
      std::optional<std::expected<V, E>> computed;  // none when a value is stored for the hash
    };
    auto job = [this, &path, &compute](std::stop_token stop) -> Outcome {
      std::optional<std::expected<V, E>> computed;
      auto work = [&computed, &compute](std::shared_ptr<const OpenedFile> file, std::stop_token halt) {
        computed.emplace(compute(std::move(file), std::move(halt)));
      };
      auto stored = [this](std::uint64_t hash) { return holds(hash); };
      bool changed = false;
      Outcome outcome{hash_alongside(path, stop, work, stored, changed), std::nullopt};
      if (!outcome.hashed) return outcome;
      if (changed) {
        outcome.hashed = hash_file(path, stop);
        if (!outcome.hashed || holds(outcome.hashed->hash)) return outcome;
        outcome.computed.emplace(compute(outcome.hashed->file, std::move(stop)));
        return outcome;
      }
      if (!holds(outcome.hashed->hash)) outcome.computed = std::move(computed);
      return outcome;
    };
    Outcome outcome = co_await runtime::blocking(std::move(job));
    if (!outcome.hashed) co_return std::unexpected(Error::read_file(outcome.hashed.error()));
    const std::uint64_t hash = outcome.hashed->hash;

    co_await remember(*absolute, hash);
    if (std::optional<V> shared = co_await get_value(hash)) co_return std::move(*shared);
    if (!outcome.computed) {
      // Seen stored, yet gone: values are never dropped, but the step must then still run.
      auto again = [&compute, file = outcome.hashed->file](std::stop_token stop) {
        return compute(file, std::move(stop));
      };
      outcome.computed.emplace(co_await runtime::blocking(std::move(again)));
    }
    if (!*outcome.computed) co_return std::unexpected(Error::compute(std::move(outcome.computed->error())));
    co_await insert_value(hash, **outcome.computed);
    co_return std::move(**outcome.computed);
  }

  // A copy of the value stored under `hash`, if any.
  boost::asio::awaitable<std::optional<V>> get_value(std::uint64_t hash) {
    auto values = co_await values_.lock();
    auto it = values->find(hash);
    if (it == values->end()) co_return std::nullopt;
    co_return std::optional<V>(it->second);
  }

  // Stores `value` under `hash`, dropping any value stored there before.
  boost::asio::awaitable<void> insert_value(std::uint64_t hash, V value) {
    auto values = co_await values_.lock();
    values->insert_or_assign(hash, std::move(value));
    std::lock_guard stored(stored_mutex_);
    stored_.insert(hash);
  }

  std::chrono::nanoseconds time_to_live() const { return time_to_live_; }

 private:
  struct Memo {
    std::chrono::system_clock::time_point hashed_at;
    std::uint64_t hash = 0;
  };

  boost::asio::awaitable<std::shared_ptr<runtime::AsyncMutex<std::monostate>>> lock_for(
      const std::filesystem::path& absolute) {
    auto locks = co_await path_locks_.lock();
    auto& slot = (*locks)[absolute];
    if (!slot) slot = std::make_shared<runtime::AsyncMutex<std::monostate>>();
    co_return slot;
  }

  // The value for the hash last computed for `absolute`, while that hash is trusted.
  boost::asio::awaitable<std::optional<V>> fresh_value(const std::filesystem::path& absolute) {
    std::optional<Memo> memo;
    {
      auto hashes = co_await path_hashes_.lock();
      if (auto it = hashes->find(absolute); it != hashes->end()) memo = it->second;
    }
    if (!memo || memo->hashed_at + time_to_live_ <= clock_()) co_return std::nullopt;
    co_return co_await get_value(memo->hash);
  }

  boost::asio::awaitable<void> remember(const std::filesystem::path& absolute, std::uint64_t hash) {
    const auto hashed_at = clock_();
    auto hashes = co_await path_hashes_.lock();
    (*hashes)[absolute] = Memo{hashed_at, hash};
  }

  // Whether a value is stored under `hash`; callable from the blocking pool.
  bool holds(std::uint64_t hash) {
    std::lock_guard stored(stored_mutex_);
    return stored_.contains(hash);
  }

  // std::filesystem::path orders by components, names compared exactly.
  runtime::AsyncMutex<std::map<std::filesystem::path, Memo>> path_hashes_;
  runtime::AsyncMutex<std::map<std::uint64_t, V>> values_;
  runtime::AsyncMutex<std::map<std::filesystem::path, std::shared_ptr<runtime::AsyncMutex<std::monostate>>>>
      path_locks_;
  // The hashes of `values_`, for the blocking pool, which cannot await its lock.
  std::mutex stored_mutex_;
  std::unordered_set<std::uint64_t> stored_;
  std::chrono::nanoseconds time_to_live_;
  Clock clock_;
};

}  // namespace archive::xxhash_cache
