/*
 * Runs the local HTTP server on a loopback port and talks to it over real sockets. A request
 * passes the token, Host and Origin checks, then goes to the command handler, the asset handler or
 * the event stream, and the tests compare the status, body and headers that come back. The fixture
 * starts a server with small handlers of its own. Ordinary requests go through request(), while
 * oversized ones and event streams are written by hand on a raw socket. The UTF-8 repair used in
 * error messages and the rule for listening addresses are tested on their own.
 */
#include "platform/serve.h"

#include "platform/ipc.h"

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/budget.h"

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using platform::serve::Server;

// Status 0 means that no complete response could be read; the body then holds the error text.
struct Response {
  unsigned status = 0;
  std::string body;
  std::string set_cookie;
};

// Sends one request on a connection of its own and reads one response. An empty host stands for
// the server's real address, which passes the Host check. Failing to connect or to send throws,
// while a failed read is returned as status 0.
Response request(uint16_t port, http::verb verb, std::string target, std::string body = {},
                 std::vector<std::pair<std::string, std::string>> headers = {}, std::string host = {}) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  // Setting a header replaces an earlier one of the same name, so the caller's list can override
  // the Host set above.
  for (auto& [k, v] : headers) req.set(k, v);
  req.body() = std::move(body);
  // Fills in Content-Length from the body, so it has to come after the body is in place.
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(socket, buffer, res, ec);
  if (ec) return Response{0, ec.message(), {}};
  return Response{res.result_int(), res.body(), std::string(res[http::field::set_cookie])};
}

// A server with one asset and three commands, started afresh for each test. The tests take the
// port and token from it, because both are known only after the start.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::serve::Handlers handlers;
    // Returning true means the command is known and the responder is or will be called. Returning
    // false makes the server itself answer that the command was not found.
    handlers.ipc = [this](platform::serve::IpcCall call, platform::serve::Responder respond) {
      if (call.command == "echo") {
        // Answer from another thread, as commands do.
        std::thread([call, respond] { respond({true, call.body.empty() ? "null" : call.body}); }).detach();
        return true;
      }
      if (call.command == "fail") {
        // The error is JSON text too, quotes included, because it goes into the envelope as it
        // stands.
        respond({false, "\"it failed\""});
        return true;
      }
      if (call.command == "bytes") {
        respond({true, call.bytes ? "true" : "false"});
        return true;
      }
      // Atomic because the handler need not run on the thread that reads the counter in a test.
      ++unknown_calls;
      return false;
    };
    handlers.asset = [](std::string_view path) -> std::optional<platform::serve::Asset> {
      if (path != "/") return std::nullopt;
      return platform::serve::Asset{"text/html", "<p>hi</p>", {{"Content-Security-Policy", "default-src 'self'"}}};
    };
    platform::serve::Limits limits;
    // Small enough that a body of 4096 bytes is refused.
    limits.max_body_bytes = 1024;
    // Port 0 lets the system pick a free port, so tests can run side by side.
    auto started = Server::start("127.0.0.1:0", std::move(handlers), limits);
    // A fatal failure here keeps the test body from running, so no test uses a null server.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    auth = {{"X-Quorvel-Token", server->token()}};
  }

  std::unique_ptr<Server> server;
  std::vector<std::pair<std::string, std::string>> auth;
  std::atomic<int> unknown_calls{0};
};

TEST_F(ServeTest, IpcEnvelope) {
  auto ok = request(server->port(), http::verb::post, "/ipc/echo", R"({"a":1})", auth);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, R"({"status":"ok","data":{"a":1}})");
  EXPECT_EQ(request(server->port(), http::verb::post, "/ipc/fail", "{}", auth).body,
            R"({"status":"error","error":"it failed"})");
  // The command name is percent-decoded before the lookup: get%20x is looked up and reported as
  // "get x".
  EXPECT_EQ(request(server->port(), http::verb::post, "/ipc/get%20x", "{}", auth).body,
            R"({"status":"error","error":"Command get x not found"})");
  auto bytes_auth = auth;
  bytes_auth.emplace_back("Content-Type", "application/octet-stream");
  // The content type alone marks this body as raw bytes, which the handler sees as call.bytes.
  EXPECT_EQ(request(server->port(), http::verb::post, "/ipc/bytes", "\x01\x02", bytes_auth).body,
            R"({"status":"ok","data":true})");
}

TEST_F(ServeTest, RefusesBadTokensHostsOriginsAndHugeBodies) {
  const auto port = server->port();
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}").status, 401u);
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}", {{"X-Quorvel-Token", "0"}}).status, 401u);
  // The token is right here, so the refusal rests on the Host header alone. The next case does the
  // same with a foreign Origin.
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}", auth, "evil.example:80").status, 403u);
  auto cross = auth;
  cross.emplace_back("Origin", "http://evil.example");
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}", cross).status, 403u);
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", std::string(4096, ' '), auth).status, 413u);
  // Commands are taken by POST only; the token is valid, so the answer concerns the method.
  EXPECT_EQ(request(port, http::verb::get, "/ipc/echo", "", auth).status, 405u);
  EXPECT_EQ(unknown_calls.load(), 0);
}

TEST_F(ServeTest, TokenInQuerySetsCookieThatAuthorisesLaterRequests) {
  const auto port = server->port();
  auto page = request(port, http::verb::get, "/?token=" + server->token());
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<p>hi</p>");
  EXPECT_NE(page.set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(page.set_cookie.find("SameSite=Strict"), std::string::npos);
  // Keeps the name=value part before the first semicolon, which is all a browser sends back.
  const std::string cookie = page.set_cookie.substr(0, page.set_cookie.find(';'));
  // No token header goes along, so the cookie alone must authorise the call.
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "1", {{"Cookie", cookie}}).body,
            R"({"status":"ok","data":1})");
  EXPECT_EQ(request(port, http::verb::get, "/missing", "", auth).status, 404u);
}

TEST_F(ServeTest, EventsArriveInEmissionOrder) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server->port()));
  // Written by hand because the stream has no end: request() would wait for a complete response.
  const std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                          "\r\nX-Quorvel-Token: " + server->token() + "\r\n\r\n";
  asio::write(socket, asio::buffer(req));
  asio::streambuf buf;
  // A line that starts with a colon is a comment in an event stream. Its arrival shows that the
  // stream is open, so the events are emitted only after it.
  asio::read_until(socket, buf, ": connected\n\n");
  for (int i = 0; i < 100; ++i) server->emit("progress-event", "{\"n\":" + std::to_string(i) + "}");
  // The read may have taken in more than the text it waited for, so the search starts from
  // everything in the buffer.
  std::string all(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
  char chunk[4096];
  while (all.find("{\"n\":99}") == std::string::npos) {
    const std::size_t n = socket.read_some(asio::buffer(chunk));
    all.append(chunk, n);
  }
  std::size_t pos = 0;
  for (int i = 0; i < 100; ++i) {
    // Each search starts where the previous event was found, so an event that came too early is
    // missed and fails the test. The closing brace keeps 1 from matching 10.
    const auto next = all.find("event: progress-event\ndata: {\"n\":" + std::to_string(i) + "}\n\n", pos);
    ASSERT_NE(next, std::string::npos) << i;
    pos = next;
  }
}

// What a raw request on a fresh connection brings back before the server ends it (or the budget
// `wait` runs out).
std::string raw_exchange(uint16_t port, std::string_view request,
                         std::chrono::milliseconds wait = testing_support::kHangBudget) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  asio::write(socket, asio::buffer(request));
  std::string all;
  char chunk[4096];
  testing_support::Deadline deadline(wait);
  for (;;) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 1000);
    // Poll waits a second at a time, and the budget is looked at only after a second without data.
    if (ready == 0 && !deadline.expired()) continue;
    // Budget spent or poll failed. The mark at the end makes a check on how the answer ends fail
    // when the server keeps the connection open.
    if (ready <= 0) return all + "<no end>";
    const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
    // Zero is an orderly close and a negative result an error such as a reset; both end the
    // exchange with what has arrived.
    if (n <= 0) return all;
    all.append(chunk, static_cast<std::size_t>(n));
  }
}

// Valid text is what the repair leaves unchanged.
bool valid_utf8(std::string_view s) { return platform::ipc::lossy_utf8(s) == s; }

TEST_F(ServeTest, OversizedRequestsAndOddBytesGetAProperAnswer) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  const std::string token = "X-Quorvel-Token: " + server->token() + "\r\n";
  // A header block beyond its limit and a request target beyond its own.
  const std::string big_header =
      "GET / HTTP/1.1\r\n" + host + token + "X-Pad: " + std::string(100 * 1024, 'a') + "\r\n\r\n";
  EXPECT_TRUE(raw_exchange(server->port(), big_header).starts_with("HTTP/1.1 431 "))
      << raw_exchange(server->port(), big_header).substr(0, 80);
  const std::string long_target = "GET /" + std::string(40 * 1024, 'a') + " HTTP/1.1\r\n" + host + token + "\r\n";
  EXPECT_TRUE(raw_exchange(server->port(), long_target).starts_with("HTTP/1.1 414 "));
  const std::string huge_target = "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n" + host + token + "\r\n";
  // As long as the padding that gave 431 above, but in the request line, so the answer must still
  // name the target.
  EXPECT_TRUE(raw_exchange(server->port(), huge_target).starts_with("HTTP/1.1 414 "));

  // HEAD on the event stream: the headers, no stream.
  const std::string head = raw_exchange(server->port(), "HEAD /events HTTP/1.1\r\n" + host + token + "\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
  // The text stops at the blank line after the headers: no event bytes follow, and the server has
  // closed the connection.
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;

  // A command name that is not UTF-8 comes back replaced, in a valid envelope.
  auto odd = request(server->port(), http::verb::post, "/ipc/%FF%C3x%E2%82", "{}", auth);
  // Three replacements: FF can start nothing, C3 lacks its second byte because x follows, and E2
  // 82 is one sequence cut short.
  EXPECT_EQ(odd.body, "{\"status\":\"error\",\"error\":\"Command \xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD not found\"}");
  EXPECT_EQ(unknown_calls.load(), 1);
}

TEST(LossyUtf8, ReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // One replacement stands for the longest run that could still have become a character. E2 82 is
  // such a run and gives one. ED A0 80 gives three, because A0 may not follow ED and neither later
  // byte can start a character.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE3\x81\x82\xF0\x9F\x98\x80", "\xE3\x81\x82\xF0\x9F\x98\x80"},  // kept as they are
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xE2\x82", r},                      // cut short at the end
      {"\xF0\x9F\x98x", r + "x"},
      {std::string("n\0l", 3), std::string("n\0l", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ipc::lossy_utf8(c.in), c.out) << c.in;
    EXPECT_TRUE(valid_utf8(c.out));
  }
}

TEST_F(ServeTest, AnEventClientThatHangsUpIsReleasedWithoutAnEvent) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server->port()));
  const std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                          "\r\nX-Quorvel-Token: " + server->token() + "\r\n\r\n";
  asio::write(socket, asio::buffer(req));
  asio::streambuf buf;
  asio::read_until(socket, buf, ": connected\n\n");
  // The page goes away: it closes its side. The server closes its own without waiting for an event.
  ::shutdown(socket.native_handle(), SHUT_WR);
  // Only the sending side was shut down, so this socket can still see the server's close, which
  // poll reports as readable.
  pollfd p{socket.native_handle(), POLLIN, 0};
  ASSERT_TRUE(testing_support::wait_until([&] { return ::poll(&p, 1, 100) == 1; }))
      << "the server kept the stream open";
  char c;
  // Zero bytes mean the end of the stream; a late event would give 1 instead.
  EXPECT_EQ(::recv(socket.native_handle(), &c, 1, 0), 0);
  // Events still reach the clients that stay.
  server->emit("progress-event", "{}");
}

// Sockets that cannot be created are left out, so the list may be shorter than count. The caller
// closes them.
std::vector<int> unconnected_sockets(int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i)
    if (const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); fd >= 0) fds.push_back(fd);
  return fds;
}

// Connects each socket; answers how many connected.
std::size_t connect_all(const std::vector<int>& fds, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t connected = 0;
  for (int fd : fds)
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ++connected;
  return connected;
}

// The size of the result counts the sockets created, not those that connected.
std::vector<int> idle_connections(uint16_t port, int count) {
  auto fds = unconnected_sockets(count);
  connect_all(fds, port);
  return fds;
}

TEST_F(ServeTest, IdleConnectionsBeyondTheCapGiveWayToNewOnes) {
  platform::serve::Handlers handlers;
  handlers.asset = [](std::string_view) -> std::optional<platform::serve::Asset> {
    return platform::serve::Asset{"text/plain", "here", {}};
  };
  // A second server with a cap of 8, so the 60 silent connections exceed it many times over.
  platform::serve::Limits limits;
  limits.max_connections = 8;
  auto capped = Server::start("127.0.0.1:0", std::move(handlers), limits);
  ASSERT_TRUE(capped) << capped.error();
  auto idle = idle_connections((*capped)->port(), 60);
  ASSERT_EQ(idle.size(), 60u);
  // Must be answered while the idle sockets are still open on this side, so the server has to make
  // room by itself.
  auto answered = request((*capped)->port(), http::verb::get, "/", "", {{"X-Quorvel-Token", (*capped)->token()}});
  EXPECT_EQ(answered.status, 200u);
  EXPECT_EQ(answered.body, "here");
  for (int fd : idle) ::close(fd);
}

TEST(ServeAddress, RefusesAddressesOffTheLoopback) {
  // The first four are not loopback addresses. The last two are, but one has no port and the other
  // a port above 65535.
  for (const char* address :
       {"0.0.0.0:0", "192.168.1.4:8080", "[::]:0", "example.org:80", "127.0.0.1", "127.0.0.1:99999"}) {
    auto started = Server::start(address, {});
    EXPECT_FALSE(started) << address;
  }
  auto ok = Server::start("[::1]:0", {});
  // A machine without an IPv6 loopback cannot bind this address, so a failed start is accepted
  // here. When it works, the URL must keep the brackets around the address.
  if (ok) {
    EXPECT_NE((*ok)->url().find("http://[::1]:"), std::string::npos);
  }
}

}  // namespace
