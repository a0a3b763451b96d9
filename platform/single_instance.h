#pragma once
// One running instance per user. The first launch takes an flock on a lock file and listens on a
// Unix socket, both in a 0700 folder of the user's runtime directory; a later launch finds the
// lock taken, hands its command line and working folder over the socket and ends with status 0
// before it does any GTK work. Both sides check the peer's uid.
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

// The running instance's side: holds the lock and answers later launches on its own thread.
class Guard {
 public:
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Launches received before a handler is set are kept and handed to it when it is set. The
  // handler runs on the guard's thread.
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

// The 0700 folder for the lock and the socket: $XDG_RUNTIME_DIR/<identifier>, or
// <data home>/<identifier>/.instance when $XDG_RUNTIME_DIR is not set.
core::Result<std::filesystem::path> instance_folder(std::string_view identifier);

}  // namespace platform::single_instance
