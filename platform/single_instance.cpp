/*
 * Settles by a file lock which process serves a given identifier, and carries the launches of the
 * others to it over a Unix socket. acquire secures the folder and tries the lock: the winner
 * starts a thread in Impl::serve, a loser sends its launch with forward and waits for one byte. On
 * the serving thread, bytes gather in a Connection until its scanner finds a whole message; finish
 * then decodes it, acknowledges it and passes it to deliver. The mutex covers the handler and the
 * queue, which other threads touch through set_handler.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/os_error.h"
#include "logging/log.h"
#include "platform/xdg_dirs.h"

namespace platform::single_instance {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "platform::single_instance";
constexpr char kMagic[4] = {'Q', 'V', 'L', '1'};
// Limits the sum of the item lengths; the magic, the count and the length fields are not part of
// it. encode_launch does not check it, the receiving side does.
constexpr std::size_t kMaxMessage = 1u << 20;
constexpr std::uint32_t kMaxItems = 4096;
constexpr char kAck = 1;

// Reads errno, so it has to run before any call that could change it, as forward does by building
// its text before closing the socket.
std::string os_error(std::string_view what) { return fmt::format("{}: {}", what, core::os_error_text(errno)); }

// Creates the folder if needed and makes sure it is a real folder of ours that nobody else can
// enter.
core::Result<void> secure_folder(const fs::path& folder) {
  std::error_code ec;
  // An error here is not reported: if the parent is still absent, the mkdir below fails and
  // reports that. The last folder is left to mkdir so that it has its narrow mode from the start.
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return core::fail(os_error(fmt::format("cannot create {}", folder.string())));
  struct stat st{};
  // lstat looks at the name itself, so a symbolic link to a folder fails the next check, where
  // stat would follow it.
  if (::lstat(folder.c_str(), &st) != 0) return core::fail(os_error(fmt::format("cannot inspect {}", folder.string())));
  if (!S_ISDIR(st.st_mode)) return core::fail(fmt::format("{} is not a folder", folder.string()));
  if (st.st_uid != ::getuid()) return core::fail(fmt::format("{} belongs to another user", folder.string()));
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return core::fail(os_error(fmt::format("cannot restrict {}", folder.string())));
  return {};
}

core::Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The closing null needs room too: of the 108 bytes Linux gives sun_path, a path may fill 107.
  if (path.native().size() >= sizeof addr.sun_path)
    return core::fail(fmt::format("socket path too long: {}", path.string()));
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

// Goes by the uid the kernel recorded for the other end, and a failed query counts as a stranger.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Once the time is up a blocking send or recv returns an error, which write_all and read_exact
// report as false. The limit holds for each call, not for the whole exchange.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
    // default ends the process. A short send is normal, and the loop goes on with the rest.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Lowest byte first, whatever the machine's own order: 258 is written as 2, 1, 0, 0.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

bool get_u32(const ReadExact& read, std::uint32_t& v) {
  unsigned char b[4];
  if (!read(reinterpret_cast<char*>(b), 4)) return false;
  // The top byte is widened to unsigned first: from 128 up, shifted by 24, it would not fit a
  // signed int.
  v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

}  // namespace

// "QVL1", the item count, then each item as its length and bytes: the cwd first, then argv.
std::string encode_launch(const Launch& launch) {
  std::string out(kMagic, sizeof kMagic);
  // One more than the arguments, for the working folder. With cwd "/" and the single argument "a"
  // the message takes 4 + 4 + (4 + 1) + (4 + 1) = 18 bytes.
  put_u32(out, static_cast<std::uint32_t>(launch.argv.size() + 1));
  put_u32(out, static_cast<std::uint32_t>(launch.cwd.size()));
  out += launch.cwd;
  for (const auto& a : launch.argv) {
    put_u32(out, static_cast<std::uint32_t>(a.size()));
    out += a;
  }
  return out;
}

std::optional<Launch> decode_launch(const ReadExact& read) {
  char magic[4];
  if (!read(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return std::nullopt;
  std::uint32_t count = 0;
  if (!get_u32(read, count) || count == 0 || count > kMaxItems) return std::nullopt;
  std::size_t total = 0;
  std::vector<std::string> items;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!get_u32(read, len)) return std::nullopt;
    total += len;
    // Checked before the string is allocated, so a huge length field costs no memory.
    if (total > kMaxMessage) return std::nullopt;
    std::string item(len, '\0');
    if (len > 0 && !read(item.data(), len)) return std::nullopt;
    items.push_back(std::move(item));
  }
  Launch launch;
  launch.cwd = std::move(items.front());
  launch.argv.assign(std::make_move_iterator(items.begin() + 1), std::make_move_iterator(items.end()));
  return launch;
}

// Goes on where the previous call stopped, under the same limits as decode_launch. For a message
// with cwd "/" and the argument "a", next_ moves from 8 to 13 to 18, and the message is complete
// at 18 bytes.
MessageScanner::Progress MessageScanner::scan(std::string_view received) {
  auto u32_at = [&](std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(received.data() + at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  };
  if (!header_) {
    // A wrong first byte is refused at once, not after the deadline.
    if (std::memcmp(received.data(), kMagic, std::min(received.size(), sizeof kMagic)) != 0) return Progress::Malformed;
    if (received.size() < 8) return Progress::More;
    count_ = u32_at(4);
    if (count_ == 0 || count_ > kMaxItems) return Progress::Malformed;
    header_ = true;
  }
  while (seen_ < count_) {
    // Only the length field is needed to step over an item. Its bytes may still be on the way, so
    // next_ can point past what has been received.
    if (received.size() < next_ + 4) return Progress::More;
    const std::uint32_t len = u32_at(next_);
    total_ += len;
    if (total_ > kMaxMessage) return Progress::Malformed;
    next_ += 4 + len;
    ++seen_;
  }
  return received.size() >= next_ ? Progress::Complete : Progress::More;
}

namespace {

// The later launch's side: the running instance may be between taking the lock and listening,
// so connecting is retried for a while.
core::Result<void> forward(const fs::path& socket_path, const Launch& launch) {
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string last_error;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return core::fail(os_error("cannot create a socket"));
    // Fails while the socket file does not exist yet or nobody listens on it. Each try uses a new
    // socket, and once connected the launch is sent a single time.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
      last_error = os_error("cannot reach the running instance");
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (!peer_is_us(fd)) {
      ::close(fd);
      return core::fail("the running instance belongs to another user");
    }
    // Far longer than the running instance's deadline for the message: an answer that it writes
    // in time is always read here.
    set_timeouts(fd, 30);
    char ack = 0;
    const bool ok = write_all(fd, encode_launch(launch)) && read_exact(fd, &ack, 1) && ack == kAck;
    ::close(fd);
    if (!ok) return core::fail("the running instance did not take the launch");
    return {};
  }
  return core::fail(last_error);
}

// One later launch being read. Its deadline counts from the accept; the later launch waits for
// the answer far longer than that (see `forward`), so it is never told "not taken" for a message
// that is taken after it gave up.
struct Connection {
  int fd = -1;
  std::chrono::steady_clock::time_point deadline;
  std::string received;
  MessageScanner scanner;
};

constexpr auto kReadDeadline = std::chrono::seconds(5);
// Beyond this many launches being read at once, a new one is refused at once (and told so by the
// closed connection) rather than left waiting where its own deadline could pass unseen.
constexpr std::size_t kMaxConnections = 64;

}  // namespace

// The descriptors start at -1 so that the destructor can tell which ones were opened when acquire
// gives up halfway. Every early return there relies on it for closing them.
struct Guard::Impl {
  int lock_fd = -1;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::mutex mutex;
  std::function<void(Launch)> handler;
  std::vector<Launch> queued;
  std::vector<Connection> connections;  // only the guard's thread touches these

  // The handler is copied under the lock but called outside it, so a handler that calls
  // set_handler does not block on a mutex its own thread holds.
  void deliver(Launch launch) {
    std::function<void(Launch)> h;
    {
      std::lock_guard lock(mutex);
      if (!handler) {
        queued.push_back(std::move(launch));
        return;
      }
      h = handler;
    }
    h(std::move(launch));
  }

  void accept_one() {
    // The accepted socket must be non-blocking: read_from reads until EAGAIN, and a blocking recv
    // would stop the thread for all other connections.
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!peer_is_us(fd)) {
      logging::warn(kTarget, "Refused a launch from another user");
      ::close(fd);
      return;
    }
    if (connections.size() >= kMaxConnections) {
      logging::warn(kTarget, "Refused a launch: too many launches are being received");
      ::close(fd);
      return;
    }
    connections.push_back({fd, std::chrono::steady_clock::now() + kReadDeadline, {}, {}});
  }

  // Reads what has arrived; answers true when the connection is done with (and closed).
  bool read_from(Connection& c) {
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (n <= 0) {
        logging::warn(kTarget, "Ignored an incomplete launch message");
        return true;
      }
      // The buffer stays bounded: the scanner ends the loop once a message is whole or over its
      // limits, so at most about one chunk is held beyond the largest valid message.
      c.received.append(chunk, static_cast<std::size_t>(n));
      switch (c.scanner.scan(c.received)) {
        case MessageScanner::Progress::More: continue;
        case MessageScanner::Progress::Malformed:
          logging::warn(kTarget, "Ignored a malformed launch message");
          return true;
        case MessageScanner::Progress::Complete: finish(c); return true;
      }
    }
  }

  // The whole message is there: acknowledge it, and take it only when the acknowledgement was
  // written, so that what the later launch is told and what is executed always agree.
  void finish(Connection& c) {
    std::size_t offset = 0;
    auto launch = decode_launch([&](char* out, std::size_t size) {
      if (size > c.received.size() - offset) return false;
      std::memcpy(out, c.received.data() + offset, size);
      offset += size;
      return true;
    });
    if (!launch) {
      logging::warn(kTarget, "Ignored a malformed launch message");
      return;
    }
    // serve drops late connections only at the start of a round, so a deadline can pass between
    // that check and the end of the message.
    if (std::chrono::steady_clock::now() >= c.deadline) {
      logging::warn(kTarget, "Dropped a launch message that did not arrive in time");
      return;
    }
    // The socket does not block, so if this byte cannot go out at once the launch is dropped, not
    // waited for.
    if (!write_all(c.fd, std::string_view(&kAck, 1))) {
      logging::warn(kTarget, "Dropped a launch message whose acknowledgement could not be sent");
      return;
    }
    deliver(std::move(*launch));
  }

  void serve() {
    std::vector<pollfd> fds;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // Late connections go first, so those left have time remaining and the timeout worked out
      // below is at least 1 ms.
      std::erase_if(connections, [&](const Connection& c) {
        if (now < c.deadline) return false;
        logging::warn(kTarget, "Dropped a launch message that did not arrive in time");
        ::close(c.fd);
        return true;
      });
      int timeout = -1;
      for (const auto& c : connections) {
        // Rounded up, because with 0.4 ms left a timeout of 0 would make poll return at once, over
        // and over, until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
        if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
      }
      // Two fixed entries come first, so connection i is found at index i + 2.
      fds.assign({{wake[0], POLLIN, 0}, {listen_fd, POLLIN, 0}});
      for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      // Connections first, by their place in `fds`; an accepted one joins the next round.
      std::vector<Connection> open;
      open.reserve(connections.size());
      for (std::size_t i = 0; i < connections.size(); ++i) {
        Connection& c = connections[i];
        if (fds[i + 2].revents != 0 && read_from(c))
          ::close(c.fd);
        else
          open.push_back(std::move(c));
      }
      connections = std::move(open);
      if (fds[1].revents != 0) accept_one();
    }
  }

  ~Impl() {
    // Without this byte the thread could wait in poll without end and the join would not return.
    // The thread cannot join itself, so a handler must not destroy the guard.
    if (wake[1] >= 0) {
      [[maybe_unused]] const auto n = ::write(wake[1], "x", 1);
    }
    if (thread.joinable()) thread.join();
    // Launches still being read are not taken; their closed connection tells them so.
    for (const auto& c : connections) ::close(c.fd);
    // Closed after the join, when the thread no longer uses them. The listener goes before the
    // lock, so the next holder of the lock does not meet a live one.
    for (int fd : {listen_fd, lock_fd, wake[0], wake[1]})
      if (fd >= 0) ::close(fd);
  }
};

Guard::Guard(fs::path folder, std::shared_ptr<Impl> impl) : folder_(std::move(folder)), impl_(std::move(impl)) {}
Guard::~Guard() = default;

// Setting the handler and emptying the queue happen under one lock, so a launch is either in the
// queue taken here or finds the new handler, and none is left behind. The queued ones run on the
// calling thread, after the lock is released.
void Guard::set_handler(std::function<void(Launch)> handler) {
  std::vector<Launch> pending;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = handler;
    pending.swap(impl_->queued);
  }
  for (auto& launch : pending) handler(std::move(launch));
}

core::Result<fs::path> instance_folder(std::string_view identifier) {
  if (auto runtime = xdg_dirs::runtime_dir()) return *runtime / identifier;
  auto data = xdg_dirs::data_home();
  if (!data) return data;
  return *data / identifier / ".instance";
}

core::Result<std::unique_ptr<Guard>> acquire(std::string_view identifier, const Launch& launch) {
  auto folder = instance_folder(identifier);
  if (!folder) return std::unexpected(folder.error());
  if (auto secured = secure_folder(*folder); !secured) return std::unexpected(secured.error());
  const fs::path lock_path = *folder / "instance.lock";
  const fs::path socket_path = *folder / "instance.sock";

  auto impl = std::make_shared<Guard::Impl>();
  // O_NOFOLLOW refuses a symbolic link under this name, and O_CLOEXEC keeps a program started from
  // here from holding the lock after this process has ended.
  impl->lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (impl->lock_fd < 0) return core::fail(os_error(fmt::format("cannot open {}", lock_path.string())));
  // The kernel lets go of the lock when its last descriptor closes, so a crashed instance does not
  // leave it taken. LOCK_NB makes a held lock fail at once.
  if (::flock(impl->lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return core::fail(os_error(fmt::format("cannot lock {}", lock_path.string())));
    if (auto sent = forward(socket_path, launch); !sent)
      return core::fail(
          fmt::format("Quorvel is already running on this profile and did not take the arguments ({})", sent.error()));
    return std::unique_ptr<Guard>();
  }

  // The lock is ours, so a socket file left there belongs to an instance that has ended.
  ::unlink(socket_path.c_str());
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());
  impl->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->listen_fd < 0) return core::fail(os_error("cannot create a socket"));
  if (::bind(impl->listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(impl->listen_fd, 16) != 0)
    return core::fail(os_error(fmt::format("cannot listen on {}", socket_path.string())));
  if (::pipe2(impl->wake, O_CLOEXEC) != 0) return core::fail(os_error("cannot create a pipe"));
  // The thread gets a raw pointer: a shared one would keep Impl alive, and the destructor that
  // stops the thread would not run. It starts last, when every descriptor it polls exists.
  impl->thread = std::thread([raw = impl.get()] {
    pthread_setname_np(pthread_self(), "single-instance");
    raw->serve();
  });
  return std::unique_ptr<Guard>(new Guard(std::move(*folder), std::move(impl)));
}

}  // namespace platform::single_instance
