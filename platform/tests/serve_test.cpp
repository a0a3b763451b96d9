#include "platform/serve.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using platform::serve::Server;

struct Response {
  unsigned status = 0;
  std::string body;
  std::string set_cookie;
};

Response request(uint16_t port, http::verb verb, std::string target, std::string body = {},
                 std::vector<std::pair<std::string, std::string>> headers = {}, std::string host = {}) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  for (auto& [k, v] : headers) req.set(k, v);
  req.body() = std::move(body);
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(socket, buffer, res, ec);
  if (ec) return Response{0, ec.message(), {}};
  return Response{res.result_int(), res.body(), std::string(res[http::field::set_cookie])};
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::serve::Handlers handlers;
    handlers.ipc = [this](platform::serve::IpcCall call, platform::serve::Responder respond) {
      if (call.command == "echo") {
        // Answer from another thread, as commands do.
        std::thread([call, respond] { respond({true, call.body.empty() ? "null" : call.body}); }).detach();
        return true;
      }
      if (call.command == "fail") {
        respond({false, "\"it failed\""});
        return true;
      }
      if (call.command == "bytes") {
        respond({true, call.bytes ? "true" : "false"});
        return true;
      }
      ++unknown_calls;
      return false;
    };
    handlers.asset = [](std::string_view path) -> std::optional<platform::serve::Asset> {
      if (path != "/") return std::nullopt;
      return platform::serve::Asset{"text/html", "<p>hi</p>", {{"Content-Security-Policy", "default-src 'self'"}}};
    };
    platform::serve::Limits limits;
    limits.max_body_bytes = 1024;
    auto started = Server::start("127.0.0.1:0", std::move(handlers), limits);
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
  EXPECT_EQ(request(server->port(), http::verb::post, "/ipc/get%20x", "{}", auth).body,
            R"({"status":"error","error":"Command get x not found"})");
  auto bytes_auth = auth;
  bytes_auth.emplace_back("Content-Type", "application/octet-stream");
  EXPECT_EQ(request(server->port(), http::verb::post, "/ipc/bytes", "\x01\x02", bytes_auth).body,
            R"({"status":"ok","data":true})");
}

TEST_F(ServeTest, RefusesBadTokensHostsOriginsAndHugeBodies) {
  const auto port = server->port();
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}").status, 401u);
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}", {{"X-Quorvel-Token", "0"}}).status, 401u);
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}", auth, "evil.example:80").status, 403u);
  auto cross = auth;
  cross.emplace_back("Origin", "http://evil.example");
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "{}", cross).status, 403u);
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", std::string(4096, ' '), auth).status, 413u);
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
  const std::string cookie = page.set_cookie.substr(0, page.set_cookie.find(';'));
  EXPECT_EQ(request(port, http::verb::post, "/ipc/echo", "1", {{"Cookie", cookie}}).body,
            R"({"status":"ok","data":1})");
  EXPECT_EQ(request(port, http::verb::get, "/missing", "", auth).status, 404u);
}

TEST_F(ServeTest, EventsArriveInEmissionOrder) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server->port()));
  const std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                          "\r\nX-Quorvel-Token: " + server->token() + "\r\n\r\n";
  asio::write(socket, asio::buffer(req));
  asio::streambuf buf;
  asio::read_until(socket, buf, ": connected\n\n");
  for (int i = 0; i < 100; ++i) server->emit("progress-event", "{\"n\":" + std::to_string(i) + "}");
  std::string all(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
  char chunk[4096];
  while (all.find("{\"n\":99}") == std::string::npos) {
    const std::size_t n = socket.read_some(asio::buffer(chunk));
    all.append(chunk, n);
  }
  std::size_t pos = 0;
  for (int i = 0; i < 100; ++i) {
    const auto next = all.find("event: progress-event\ndata: {\"n\":" + std::to_string(i) + "}\n\n", pos);
    ASSERT_NE(next, std::string::npos) << i;
    pos = next;
  }
}

TEST(ServeAddress, RefusesAddressesOffTheLoopback) {
  for (const char* address : {"0.0.0.0:0", "192.168.1.4:8080", "[::]:0", "example.org:80", "127.0.0.1", "127.0.0.1:99999"}) {
    auto started = Server::start(address, {});
    EXPECT_FALSE(started) << address;
  }
  auto ok = Server::start("[::1]:0", {});
  if (ok) {
    EXPECT_NE((*ok)->url().find("http://[::1]:"), std::string::npos);
  }
}

}  // namespace
