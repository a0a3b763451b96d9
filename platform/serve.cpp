/*
 * Serves HTTP/1.1 on one background thread, where an accept loop starts one coroutine per
 * connection and each coroutine reads requests in turn. A request passes the host, origin and
 * token checks before its path sends it to an IPC command, a test control call, the event stream
 * or an asset. Other threads enter through events, IPC replies and the stop call; they reach the
 * coroutines through concurrent channels, and one mutex guards the lists of subscribers and
 * waiting calls. Stopping closes those channels on the server thread first, then halts the
 * io_context and joins the thread. Suspended coroutines are destroyed only with the io_context, so
 * the state their clean-up uses has to outlive it.
 */
#include "platform/serve.h"

#include "platform/ipc.h"

#include <sys/random.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <future>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace platform::serve {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kTokenHeader = "X-Quorvel-Token";
constexpr std::string_view kCookieName = "quorvel_token";
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// A request line longer than this is refused with 414 (an asset path, percent-encoded, fits).
constexpr std::size_t kMaxTargetBytes = 32 * 1024;

// A quarter of the soft descriptor limit, held between 4 and 1024: a limit of 1024 gives 256, a
// limit of 8 gives 4. An unknown or unlimited value gives 1024.
std::size_t default_max_connections() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 4, 1024);
}

// The accept errors that closing a connection may cure. ENFILE, the system-wide limit, is built by
// hand beside asio's name for the per-process one. On other errors the accept loop only waits.
bool out_of_descriptors(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == error_code(ENFILE, boost::system::system_category()) ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked for, or -1 when a signal interrupts it, so the
    // loop carries on from what it has. The 32 bytes become 64 hex digits.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string hex;
  hex.reserve(64);
  for (unsigned char b : bytes) fmt::format_to(std::back_inserter(hex), "{:02x}", b);
  return hex;
}

// Looks at every byte even after a difference, so the time taken does not tell how much of a
// guessed token was right. Only the length ends it early, and the token's length is fixed.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two more characters must follow the "%": in "%4" the index 0 + 2 reaches the size 2 and the
    // text is refused, while "%41" passes and gives "A".
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash. A "+" is kept as it is, not turned into a blank.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // Without a "=" the whole pair is compared as the key, so the second test is what refuses a
    // bare "token". "token=" is found with an empty value. The first match wins, and the value is
    // a view into the query, still percent-encoded.
    if (pair.substr(0, eq) == key && eq != std::string_view::npos) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Walks "a=1; b=2" item by item, skipping the blanks and semicolons before each. Items without a
// "=" are passed over. The value is a view into the header, so it lasts only as long as the
// request does.
std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    while (!cookies.empty() && (cookies.front() == ' ' || cookies.front() == ';')) cookies.remove_prefix(1);
    const auto semi = cookies.find(';');
    const std::string_view item = cookies.substr(0, semi);
    const auto eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    cookies.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

namespace {

bool is_loopback(const asio::ip::address& a) {
  if (a.is_v4()) return (a.to_v4().to_uint() >> 24) == 127;
  return a.is_v6() && a.to_v6().is_loopback();
}

using EventChannel = asio::experimental::concurrent_channel<void(error_code, std::string)>;

struct Subscriber {
  // Room for 65536 messages. This bounds a flood of tiny events, which the byte limit alone would
  // let through for long.
  explicit Subscriber(asio::any_io_executor ex) : channel(ex, 1 << 16) {}
  EventChannel channel;
  std::size_t pending_bytes = 0;  // guarded by Impl::subscribers_mutex
};

// The payload "a\nb" becomes two data lines, "data: a" and "data: b", which the client joins again
// with a line break. The name goes in unchanged, so it must not hold a line break itself.
std::string format_event(std::string_view name, std::string_view payload) {
  std::string out = fmt::format("event: {}\n", name);
  // A data field may not hold a line break; compact JSON has none, but keep the stream valid anyway.
  std::size_t start = 0;
  while (true) {
    const auto nl = payload.find('\n', start);
    out += "data: ";
    out += payload.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // The empty line ends the event; without it the client would keep collecting lines and deliver
  // nothing.
  out += '\n';
  return out;
}

}  // namespace

// "[::1]:8080" gives "::1" and 8080. Without brackets the last colon divides host and port. The
// host is not checked here; Server::start does that.
core::Result<std::pair<std::string, uint16_t>> parse_listen_address(std::string_view address) {
  std::string_view host, port;
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return core::fail(fmt::format("invalid listen address: {}", address));
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return core::fail(fmt::format("invalid listen address: {}", address));
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is no digit, so the end is compared to refuse
  // "80x". 65536 parses but does not fit a port. Port 0 is accepted and means a free one.
  if (ec != std::errc{} || end != port.data() + port.size() || value > 65535 || port.empty())
    return core::fail(fmt::format("invalid listen port: {}", address));
  return std::pair{std::string(host), static_cast<uint16_t>(value)};
}

// The server's whole state, shared because an IPC responder may hold on to it after the Server is
// gone. The order of the members matters: they are destroyed from the last to the first.
struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Handlers handlers;
  Limits limits;

  // Declared before the io_context so that they outlive it: destroying the io_context destroys
  // the sessions still suspended in it, and an IPC call's clean-up takes this lock and list.
  std::mutex subscribers_mutex;
  std::list<std::shared_ptr<Subscriber>> subscribers;
  using ReplyChannel = asio::experimental::concurrent_channel<void(error_code, Reply)>;
  // What a responder holds until it is dropped. It may be the last owner of Impl, which is then
  // destroyed on the responder's thread; the server thread has been joined by then.
  struct ReplyTarget {
    ReplyTarget(std::shared_ptr<Impl> k, std::shared_ptr<ReplyChannel> c) : keep(std::move(k)), channel(std::move(c)) {}
    ~ReplyTarget() { channel.reset(); }  // the channel goes before the io_context it refers to
    std::shared_ptr<Impl> keep;
    std::shared_ptr<ReplyChannel> channel;
  };
  // Calls waiting for their command; closed on stop so no completion outlives the io_context.
  std::vector<std::shared_ptr<ReplyChannel>> in_flight;
  // Tested under the same lock that adds a subscriber or a waiting call, so nothing can be added
  // after stop() has closed the ones it found.
  bool stopping = false;  // guarded by subscribers_mutex

  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_backoff{ioc};
  // Open connections in accept order, touched on the server thread only. One that waits for its
  // request (`idle`) gives way to a new connection when the cap is reached.
  struct Connection {
    // Points at the stream inside the session's coroutine. Null means the connection was dropped
    // and its session has yet to notice.
    beast::tcp_stream* stream = nullptr;
    bool idle = true;
  };
  // A list, because each session keeps an iterator to its own entry while others come and go.
  std::list<Connection> connections;
  // Kept apart from the list's size, since a dropped connection stays listed until its session
  // wakes, yet must no longer count against the cap.
  std::size_t live_connections = 0;  // entries not yet dropped
  std::size_t max_connections = 0;
  std::string token = random_token();
  std::string url_host;  // how the printed URL names the host
  uint16_t port = 0;
  std::vector<std::string> allowed_hosts;
  std::thread thread;

  // An exact match of host and port. A page under a foreign name that resolves to loopback still
  // sends that name and is refused; a missing Host reads as empty and matches nothing.
  bool host_allowed(std::string_view host) const {
    for (const auto& h : allowed_hosts)
      if (host == h) return true;
    return false;
  }

  bool origin_allowed(std::string_view origin) const {
    for (const auto& h : allowed_hosts)
      if (origin == "http://" + h) return true;
    return false;
  }

  // Runs on the emitting thread. The text is formatted once, before the lock is taken, and queued
  // for every subscriber under it, which keeps all clients in the same order.
  void broadcast(std::string_view name, std::string_view payload) {
    std::string message = format_event(name, payload);
    std::lock_guard lock(subscribers_mutex);
    for (auto it = subscribers.begin(); it != subscribers.end();) {
      auto& sub = **it;
      // A client that stopped reading is cut off rather than letting the queue grow without end.
      if (sub.pending_bytes + message.size() > limits.max_pending_event_bytes ||
          !sub.channel.try_send(error_code{}, message)) {
        sub.channel.close();
        it = subscribers.erase(it);
        continue;
      }
      // The lock is held from the send to this addition, so the session cannot subtract the
      // message's size before it has been added.
      sub.pending_bytes += message.size();
      ++it;
    }
  }

  template <typename Message>
  static void common_headers(Message& res) {
    res.set(http::field::server, "Quorvel");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
  }

  static http::response<http::string_body> text_response(unsigned status, std::string body, bool keep_alive) {
    http::response<http::string_body> res{static_cast<http::status>(status), 11};
    common_headers(res);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::move(body);
    res.keep_alive(keep_alive);
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    res.prepare_payload();
    return res;
  }

  // Closes the connection that has waited longest for a request; false when none waits.
  bool drop_oldest_idle() {
    // The list is in accept order, so the first idle entry is the one accepted earliest.
    for (auto& c : connections) {
      if (!c.idle || c.stream == nullptr) continue;
      error_code ignored;
      // Closing the socket makes the session's pending read fail. The null pointer set next tells
      // the session why, and that its place in the count has already been given back.
      c.stream->socket().close(ignored);
      c.stream = nullptr;  // its session ends on its own and removes the entry
      --live_connections;
      return true;
    }
    return false;
  }

  // The wait after a failed accept doubles from 10 ms through 20 and 40 up to 1000, and goes back
  // to 10 once an accept succeeds. stop() closes the acceptor and cancels the timer, so the loop
  // ends from either wait.
  asio::awaitable<void> accept_loop() {
    auto backoff = std::chrono::milliseconds(10);
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) {
        // Out of descriptors: free one held by an idle connection and wait before trying again,
        // so the loop never spins on a listening socket that stays readable.
        if (out_of_descriptors(ec)) drop_oldest_idle();
        accept_backoff.expires_after(backoff);
        co_await accept_backoff.async_wait(kTuple);
        if (!acceptor.is_open()) co_return;
        backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
        continue;
      }
      backoff = std::chrono::milliseconds(10);
      if (live_connections >= max_connections && !drop_oldest_idle()) {
        error_code ignored;
        socket.close(ignored);  // every connection is busy: this one is refused
        continue;
      }
      asio::co_spawn(ioc, session(this, std::move(socket)), asio::detached);
    }
  }

  // Answers a request that could not be read whole, then reads what the client still sends for
  // a short while, so that closing does not reset the connection before the answer is read.
  static asio::awaitable<void> refuse_unread(beast::tcp_stream& stream, unsigned status, std::string text) {
    // Keep-alive is off because the unread rest of the request would otherwise be taken for the
    // next one.
    auto res = text_response(status, std::move(text), false);
    stream.expires_after(std::chrono::seconds(5));
    auto [ec, n] = co_await http::async_write(stream, res, kTuple);
    (void)n;
    if (ec) co_return;
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::vector<char> sink(16 * 1024);
    std::size_t drained = 0;
    // One deadline for the whole drain, not for each read. With the 1 MiB bound it keeps a client
    // that goes on sending from holding the connection.
    stream.expires_after(std::chrono::seconds(2));
    while (drained < (1u << 20)) {
      auto [rec, got] = co_await stream.async_read_some(asio::buffer(sink), kTuple);
      if (rec) break;
      drained += got;
    }
  }

  // Sessions run on the server thread and never outlive the io_context, which Impl owns.
  static asio::awaitable<void> session(Impl* self, tcp::socket socket) {
    // A streamed answer goes out as a header write and body writes: with Nagle's algorithm on,
    // the body waits for the peer's delayed acknowledgement of the header (tens of ms per file).
    error_code nodelay_ignored;
    socket.set_option(tcp::no_delay(true), nodelay_ignored);
    beast::tcp_stream stream(std::move(socket));
    // Lives across requests: a read may take in the start of the next request, and those bytes
    // have to be there for the next parser.
    beast::flat_buffer buffer;
    self->connections.push_back(Connection{&stream, true});
    ++self->live_connections;
    const auto entry = std::prev(self->connections.end());
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(self->limits.max_body_bytes);
      parser.header_limit(kMaxHeaderBytes);
      // Stays true until the request has been read whole, body included, so a connection with a
      // half-sent request can be dropped as well.
      entry->idle = true;
      // Covers the wait for a request and the reading of it together. A kept-alive connection that
      // stays silent this long fails its read and is closed.
      stream.expires_after(std::chrono::seconds(self->limits.read_timeout_seconds));
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
      (void)n;
      if (entry->stream == nullptr) break;  // dropped for a newer connection
      entry->idle = false;
      if (ec == http::error::body_limit) {
        co_await refuse_unread(stream, 413, "request body too large");
        break;
      }
      if (ec == http::error::header_limit) {
        // The parser takes the request line as soon as it is whole: without one, the line alone
        // was too long.
        const std::size_t target = parser.get().target().size();
        if (target == 0 || target > kMaxTargetBytes)
          co_await refuse_unread(stream, 414, "request target too long");
        else
          co_await refuse_unread(stream, 431, "request header fields too large");
        break;
      }
      if (ec) break;
      if (parser.get().target().size() > kMaxTargetBytes) {
        co_await refuse_unread(stream, 414, "request target too long");
        break;
      }
      // A command may take any time to answer and an event stream has no end, so the read deadline
      // must not run on while the request is handled.
      stream.expires_never();
      auto req = parser.release();
      const bool keep_alive = req.keep_alive();
      const bool streaming = co_await self->handle(stream, req);
      if (streaming || !keep_alive || entry->stream == nullptr) break;
    }
    // A dropped connection was already taken off the count by drop_oldest_idle; subtracting again
    // would let more connections in than the cap allows.
    if (entry->stream != nullptr) {
      error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      --self->live_connections;
    }
    // The entry points at this coroutine's own stream, so it must go before the coroutine ends.
    self->connections.erase(entry);
  }

  // Returns true when the connection became an event stream (and has ended).
  asio::awaitable<bool> handle(beast::tcp_stream& stream, http::request<http::string_body>& req) {
    const bool keep_alive = req.keep_alive();
    // Takes the response by value, so that it lives in the coroutine until the write is done. A
    // write error is not reported; the session meets the broken connection at its next read.
    auto send = [&](auto res) -> asio::awaitable<void> { co_await http::async_write(stream, res, kTuple); };

    if (!host_allowed(req[http::field::host])) {
      co_await send(text_response(403, "forbidden host", false));
      co_return false;
    }
    // A request without an Origin passes, since plain navigation and clients other than browsers
    // send none. The token still decides.
    if (req.find(http::field::origin) != req.end() && !origin_allowed(req[http::field::origin])) {
      co_await send(text_response(403, "forbidden origin", false));
      co_return false;
    }

    // The target and everything cut from it are views into the request, which the session keeps
    // until this coroutine has finished.
    const std::string_view target = req.target();
    const auto qpos = target.find('?');
    const std::string_view path = target.substr(0, qpos);
    const std::string_view query = qpos == std::string_view::npos ? std::string_view{} : target.substr(qpos + 1);

    bool set_cookie = false;
    bool authorised = false;
    // A token header decides over the cookie even when it is wrong. The query is tried only when
    // neither fits, and only for GET.
    if (auto header = req.find(kTokenHeader); header != req.end()) {
      authorised = constant_time_equal(header->value(), token);
    } else if (auto c = cookie_value(req[http::field::cookie], kCookieName)) {
      authorised = constant_time_equal(*c, token);
    }
    if (!authorised && req.method() == http::verb::get) {
      if (auto q = query_value(query, "token"); q && constant_time_equal(*q, token)) {
        authorised = true;
        // Opening the printed URL brings the token in the query; the cookie then carries it for
        // the page's own requests, which have no such query. Only asset answers set it.
        set_cookie = true;
      }
    }
    if (!authorised) {
      co_await send(text_response(401, "missing or wrong token", keep_alive));
      co_return false;
    }

    if (path.starts_with("/ipc/")) {
      if (req.method() != http::verb::post) {
        co_await send(text_response(405, "IPC calls are POST requests", keep_alive));
        co_return false;
      }
      co_await handle_ipc(stream, req, path.substr(5), keep_alive);
      co_return false;
    }
    // Without a test control handler these paths are treated like any other: a GET looks for an
    // asset, a POST gets 405.
    if (path.starts_with("/test/") && handlers.test_control) {
      if (req.method() != http::verb::post) {
        co_await send(text_response(405, "test control calls are POST requests", keep_alive));
        co_return false;
      }
      auto answer = handlers.test_control(path.substr(6), std::move(req.body()));
      if (!answer) {
        co_await send(text_response(404, "not found", keep_alive));
        co_return false;
      }
      http::response<http::string_body> res{http::status::ok, 11};
      common_headers(res);
      res.set(http::field::content_type, "application/json");
      res.body() = std::move(*answer);
      res.keep_alive(keep_alive);
      res.prepare_payload();
      co_await send(std::move(res));
      co_return false;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      co_await send(text_response(405, "method not allowed", keep_alive));
      co_return false;
    }
    if (path == "/events") {
      co_await stream_events(stream, req.method() == http::verb::head);
      co_return true;
    }

    std::optional<Asset> asset;
    if (path.starts_with("/asset/")) {
      // Decoded by the handler: the local-file protocol has its own reading of the path.
      if (handlers.local_file) asset = handlers.local_file(path.substr(7), req[http::field::range]);
    } else if (handlers.asset) {
      asset = handlers.asset(path);
    }
    if (!asset) {
      co_await send(text_response(404, "not found", keep_alive));
      co_return false;
    }
    if (asset->source)
      co_return co_await send_streamed(stream, *asset, req.method() == http::verb::head, keep_alive, set_cookie);
    http::response<http::string_body> res{static_cast<http::status>(asset->status), 11};
    common_headers(res);
    res.set(http::field::content_type, asset->content_type);
    // set() replaces a field of the same name, so an asset's own Cache-Control wins over the
    // common one.
    for (const auto& [k, v] : asset->headers) res.set(k, v);
    // HttpOnly keeps the token from the page's scripts, and SameSite=Strict keeps the browser from
    // sending it with requests that other sites start.
    if (set_cookie)
      res.set(http::field::set_cookie, fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", kCookieName, token));
    res.body() = std::move(asset->body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    // Cleared only after the length was computed, so HEAD reports the same Content-Length as GET.
    if (req.method() == http::verb::head) res.body().clear();
    co_await send(std::move(res));
    co_return false;
  }

  // Sends a body piece by piece; true when the connection has to end (a read failed midway, so
  // the promised length cannot be kept).
  asio::awaitable<bool> send_streamed(beast::tcp_stream& stream, Asset& asset, bool head_only, bool keep_alive,
                                      bool set_cookie) {
    http::response<http::buffer_body> res{static_cast<http::status>(asset.status), 11};
    common_headers(res);
    res.set(http::field::content_type, asset.content_type);
    for (const auto& [k, v] : asset.headers) res.set(k, v);
    if (set_cookie)
      res.set(http::field::set_cookie, fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", kCookieName, token));
    std::uint64_t left = asset.source->length();
    res.content_length(left);
    res.keep_alive(keep_alive);
    res.body().data = nullptr;
    res.body().more = !head_only && left > 0;
    http::response_serializer<http::buffer_body> serializer{res};
    // With no body to send, header and end go out in one write. HEAD still announces the full
    // length.
    if (head_only || left == 0) {
      serializer.split(false);
      auto [ec, n] = co_await http::async_write(stream, serializer, kTuple);
      (void)n;
      co_return static_cast<bool>(ec);
    }
    auto [hec, hn] = co_await http::async_write_header(stream, serializer, kTuple);
    (void)hn;
    if (hec) co_return true;
    std::vector<char> buffer(64 * 1024);
    // A body of 150000 bytes goes out as 65536, 65536 and 18928. The last piece clears `more`,
    // which lets the serializer finish.
    while (left > 0) {
      const std::size_t n =
          asset.source->read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
      // The source ended before the announced length. Closing the connection is the only way left
      // to tell the client that the body is incomplete.
      if (n == 0) co_return true;
      left -= n;
      res.body().data = buffer.data();
      res.body().size = n;
      res.body().more = left > 0;
      auto [ec, wn] = co_await http::async_write(stream, serializer, kTuple);
      (void)wn;
      // The normal result while `more` is set: this piece has been written and the serializer asks
      // for the next.
      if (ec == http::error::need_buffer) continue;
      if (ec) co_return true;
    }
    co_return false;
  }

  asio::awaitable<void> handle_ipc(beast::tcp_stream& stream, http::request<http::string_body>& req,
                                   std::string_view raw_command, bool keep_alive) {
    // Room for one reply, so a handler that answers before it returns does not lose its answer;
    // the receive below finds it waiting.
    auto reply_channel = std::make_shared<ReplyChannel>(ioc, 1);
    {
      std::lock_guard lock(subscribers_mutex);
      if (stopping) co_return;
      in_flight.push_back(reply_channel);
    }
    // Takes the call off the list however the coroutine ends, including when it is destroyed while
    // still suspended.
    struct Forget {
      Impl* self;
      std::shared_ptr<ReplyChannel> channel;
      ~Forget() {
        std::lock_guard lock(self->subscribers_mutex);
        std::erase(self->in_flight, channel);
      }
    } forget{this, reply_channel};
    Reply reply;
    const auto command = percent_decode(raw_command);
    // A malformed escape leaves the command as sent, for use in the error text only; no handler is
    // called for it.
    IpcCall call{command.value_or(std::string(raw_command)), std::move(req.body()),
                 req[http::field::content_type].starts_with("application/octet-stream")};
    // Copied now, because the call is moved into the handler and the name is still needed when no
    // command matches.
    const std::string name = call.command;
    bool handled = false;
    if (command && handlers.ipc) {
      // A command may answer after the server has stopped: the responder keeps the server's state
      // (and with it the io_context) alive until it has dropped its channel.
      auto target = std::make_shared<ReplyTarget>(shared_from_this(), reply_channel);
      handled =
          handlers.ipc(std::move(call), [target](Reply r) { target->channel->try_send(error_code{}, std::move(r)); });
    }
    // An unknown command is a rejected call, not an HTTP error: the status stays 200 and the
    // envelope carries the failure.
    if (!handled) {
      reply.ok = false;
      reply.json = ipc::json_string(fmt::format("Command {} not found", ipc::lossy_utf8(name)));
    } else {
      auto [ec, r] = co_await reply_channel->async_receive(kTuple);
      // The channel was closed by stop(), so there is no reply to send.
      if (ec) co_return;
      reply = std::move(r);
    }
    // The answer is sent from its own buffers (the pieces it was written in) between the
    // envelope's two ends, with the header in one gathered write: a large answer is neither moved
    // nor copied on its way out.
    const std::string_view head = ipc::envelope_head(reply.ok);
    // Used only to format the header. With an empty body the length has to be set by hand, as the
    // sum of the envelope's head, the reply's pieces and the tail.
    http::response<http::empty_body> res{http::status::ok, 11};
    common_headers(res);
    res.set(http::field::content_type, "application/json");
    res.keep_alive(keep_alive);
    res.content_length(head.size() + reply.json_size() + ipc::kEnvelopeTail.size());
    std::ostringstream header_text;
    header_text << res.base();
    const std::string header_bytes = std::move(header_text).str();
    // These buffers only point at the strings, so the header text and the reply must stay
    // unchanged until the write has finished.
    std::vector<asio::const_buffer> pieces{asio::buffer(header_bytes), asio::buffer(head), asio::buffer(reply.json)};
    for (const auto& piece : reply.more) pieces.push_back(asio::buffer(piece));
    pieces.push_back(asio::buffer(ipc::kEnvelopeTail));
    co_await asio::async_write(stream, pieces, kTuple);
  }

  asio::awaitable<void> stream_events(beast::tcp_stream& stream, bool head_only) {
    static constexpr std::string_view kHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nServer: Quorvel\r\nConnection: close\r\n\r\n";
    if (head_only) {
      co_await asio::async_write(stream.socket(), asio::buffer(kHead), kTuple);
      co_return;
    }
    // Shared by the list, this coroutine and the socket's wait handler, whichever lets go last.
    auto sub = std::make_shared<Subscriber>(ioc.get_executor());
    {
      std::lock_guard lock(subscribers_mutex);
      if (stopping) co_return;
      // Subscribed before the head is written, so events emitted meanwhile are queued rather than
      // missed.
      subscribers.push_back(sub);
    }
    // A client sends nothing on an event stream: the socket turning readable means it has gone
    // (or misbehaves), and the stream ends at once rather than at the next event. The handler
    // touches only the subscriber, so it may run after the socket is gone.
    stream.socket().async_wait(tcp::socket::wait_read, [sub](error_code) { sub->channel.close(); });
    // A line that starts with a colon is a comment in an event stream: it brings the client its
    // first bytes at once without raising an event.
    std::string head = std::string(kHead) + ": connected\n\n";
    auto [ec, n] = co_await asio::async_write(stream.socket(), asio::buffer(head), kTuple);
    (void)n;
    while (!ec) {
      auto [rec, message] = co_await sub->channel.async_receive(kTuple);
      if (rec) break;
      {
        std::lock_guard lock(subscribers_mutex);
        // Taken off before the write, so the message being written no longer counts as pending.
        // The min keeps the unsigned count from wrapping below zero.
        sub->pending_bytes -= std::min(sub->pending_bytes, message.size());
      }
      auto [wec, wn] = co_await asio::async_write(stream.socket(), asio::buffer(message), kTuple);
      (void)wn;
      ec = wec;
    }
    std::lock_guard lock(subscribers_mutex);
    // Does nothing when broadcast() or stop() has already removed the subscriber.
    subscribers.remove(sub);
  }
};

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Everything that can be refused, from the address to the listen call, is settled on the caller's
// thread before the server thread exists, so the caller gets the failure as a result.
core::Result<std::unique_ptr<Server>> Server::start(std::string_view address, Handlers handlers, Limits limits) {
  auto parsed = parse_listen_address(address);
  if (!parsed) return std::unexpected(parsed.error());
  auto [host, port] = *parsed;
  error_code ec;
  asio::ip::address ip;
  if (host == "localhost") {
    ip = asio::ip::address_v4::loopback();
  } else {
    ip = asio::ip::make_address(host, ec);
    if (ec) return core::fail(fmt::format("invalid listen address: {}", address));
  }
  if (!is_loopback(ip)) return core::fail(fmt::format("serve mode listens on loopback only, not on {}", host));

  auto impl = std::make_shared<Impl>();
  impl->handlers = std::move(handlers);
  impl->limits = limits;
  impl->max_connections = limits.max_connections != 0 ? limits.max_connections : default_max_connections();
  const tcp::endpoint endpoint(ip, port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted server bind a port whose old connections still linger in TIME_WAIT. Each step
  // runs only if the one before succeeded, so `ec` keeps the first failure.
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return core::fail(fmt::format("failed to listen on {}: {}", address, ec.message()));
  // Asked of the socket because port 0 leaves the choice to the system. The URL and the allowed
  // hosts below need the real number.
  impl->port = impl->acceptor.local_endpoint().port();
  impl->url_host = ip.is_v6() ? fmt::format("[{}]:{}", ip.to_string(), impl->port)
                              : fmt::format("{}:{}", ip.to_string(), impl->port);
  impl->allowed_hosts = {impl->url_host, fmt::format("localhost:{}", impl->port)};
  if (ip.is_v4() && ip.to_string() != "127.0.0.1")
    impl->allowed_hosts.push_back(fmt::format("127.0.0.1:{}", impl->port));

  // Spawned before the thread starts: run() returns at once when the io_context has no work.
  asio::co_spawn(impl->ioc, impl->accept_loop(), asio::detached);
  impl->thread = std::thread([raw = impl.get()] {
    pthread_setname_np(pthread_self(), "serve");
    raw->ioc.run();
  });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

// A std::thread still joinable when destroyed ends the program, so the thread is joined here if
// stop() was not called before.
Server::~Server() { stop(); }

uint16_t Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
std::string Server::url() const { return fmt::format("http://{}/?token={}", impl_->url_host, impl_->token); }

void Server::emit(std::string_view name, std::string_view payload_json) { impl_->broadcast(name, payload_json); }

// A second call finds the thread joined and returns. It must not be called from a handler that
// runs on the server thread, which would then wait for itself.
void Server::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  std::promise<void> closed;
  // The acceptor and the timer belong to the server thread, so they are closed there. The lambda
  // may refer to the local promise because this function waits for it.
  asio::post(impl_->ioc, [impl = impl_.get(), &closed] {
    error_code ignored;
    impl->acceptor.close(ignored);
    impl->accept_backoff.cancel();
    std::lock_guard lock(impl->subscribers_mutex);
    impl->stopping = true;
    for (auto& sub : impl->subscribers) sub->channel.close();
    impl->subscribers.clear();
    for (auto& channel : impl->in_flight) channel->close();
    closed.set_value();
  });
  closed.get_future().wait();
  // Sessions still suspended do not run on after this; their coroutines are destroyed with the
  // io_context.
  impl_->ioc.stop();
  impl_->thread.join();
}

}  // namespace platform::serve
