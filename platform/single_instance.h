#pragma once
// One running instance per user. The first launch takes an flock on a lock file and listens on a
// Unix socket, both in a 0700 folder of the user's runtime directory; a later launch finds the
// lock taken, hands its command line and working folder over the socket and ends with status 0
// before it does any GTK work. Both sides check the peer's uid.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform::single_instance {

struct Launch {
  std::vector<std::string> argv;  // as given, bytes kept as they are
  std::string cwd;
};

// The running instance's side: holds the lock and answers later launches on its own thread. Each
// connection must bring its whole message within a few seconds of being accepted; connections are
// read side by side, so a slow one holds up no other. A launch is handed on only once its
// acknowledgement was written: a later launch that was not acknowledged (cut at the deadline, or
// gone before the answer) never sees its arguments taken.
class Guard {
 public:
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Launches received before a handler is set are kept and handed to it when it is set. The
  // handler runs on the guard's thread, in the order the messages were completed, and must return
  // promptly: no connection is read while it runs.
  void set_handler(std::function<void(Launch)> handler);
  const std::filesystem::path& folder() const { return folder_; }

  struct Impl;

 private:
  friend core::Result<std::unique_ptr<Guard>> acquire(std::string_view, const Launch&);
  Guard(std::filesystem::path folder, std::shared_ptr<Impl> impl);
  std::filesystem::path folder_;
  std::shared_ptr<Impl> impl_;
};

// The guard when this process is the first; nullptr when the launch was handed to the running
// instance (the caller then exits 0); an error when neither worked.
core::Result<std::unique_ptr<Guard>> acquire(std::string_view identifier, const Launch& launch);

// The hand-over message, exposed for tests and fuzzing. `ReadExact` fills exactly `size` bytes
// or answers false (the peer closed, timed out or failed); a message that is not well formed, or
// larger than 1 MiB or 4,096 items, gives nullopt.
using ReadExact = std::function<bool(char* out, std::size_t size)>;
std::string encode_launch(const Launch& launch);
std::optional<Launch> decode_launch(const ReadExact& read);

// Tells from the bytes received so far whether one whole message is there, without copying them,
// so that a message arriving in many pieces costs its length once. `scan` is given every byte
// received so far each time (the same prefix, longer); it answers `complete` with `size()` the
// message's length once the whole of it has arrived, and `malformed` as soon as the bytes can no
// longer begin a message `decode_launch` accepts.
class MessageScanner {
 public:
  enum class Progress { More, Complete, Malformed };
  Progress scan(std::string_view received);
  std::size_t size() const { return next_; }

 private:
  bool header_ = false;
  std::uint32_t count_ = 0, seen_ = 0;
  std::size_t total_ = 0;
  std::size_t next_ = 8;  // where the next item's length starts, after the last item read
};

// The 0700 folder for the lock and the socket: $XDG_RUNTIME_DIR/<identifier>, or
// <data home>/<identifier>/.instance when $XDG_RUNTIME_DIR is not set.
core::Result<std::filesystem::path> instance_folder(std::string_view identifier);

}  // namespace platform::single_instance
