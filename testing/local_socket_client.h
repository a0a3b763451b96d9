#pragma once
// A raw client of a local (Unix) stream socket, for tests that play a later launch that
// misbehaves (drips, stops halfway, never reads the answer) against the single-instance listener.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "testing/budget.h"

namespace testing_support {

class LocalSocketClient {
 public:
  // Connects, retrying within the hang budget while the socket is not there yet.
  explicit LocalSocketClient(const std::filesystem::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket.native().size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, socket.c_str(), socket.native().size() + 1);
    Deadline deadline;
    while (!deadline.expired()) {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return;
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LocalSocketClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalSocketClient(const LocalSocketClient&) = delete;
  LocalSocketClient& operator=(const LocalSocketClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends all of `bytes`; false once the other side has closed (or refuses more).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // From now on this side reads nothing: whatever the other side writes to it fails.
  void stop_reading() { ::shutdown(fd_, SHUT_RD); }

  // Waits (within the hang budget) for the other side to close the connection; answers whether it
  // did, with what it wrote before in `answer`.
  bool wait_closed(std::string* answer = nullptr) {
    Deadline deadline;
    while (!deadline.expired()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) < 0 && errno != EINTR) return false;
      if ((p.revents & POLLIN) != 0) {
        char chunk[256];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0 && answer != nullptr) answer->append(chunk, static_cast<std::size_t>(n));
        if (n > 0) continue;
      }
      // A closed peer shows as a hang-up, also on a side that no longer reads (which is readable
      // at once for ever, so it is looked at at a calmer pace).
      if ((p.revents & POLLHUP) != 0) return true;
      if ((p.revents & POLLIN) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace testing_support
