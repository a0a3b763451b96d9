#pragma once
// Headless serve mode: the program's assets, IPC and events over HTTP on loopback, for tests in
// a real browser and for machines without a display. Every request carries a per-run token.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace platform::serve {

// A settled IPC call: the command's result JSON, or the JSON value it was rejected with. A large
// result may come in pieces: its text is `json` followed by each of `more`.
struct Reply {
  bool ok = false;
  std::string json;
  std::vector<std::string> more;

  // The length of the whole text, its pieces together.
  std::size_t json_size() const {
    std::size_t n = json.size();
    for (const auto& piece : more) n += piece.size();
    return n;
  }
};
// Settles one call; may be called from any thread, exactly once.
using Responder = std::function<void(Reply)>;

struct IpcCall {
  std::string command;
  std::string body;    // the request body as sent
  bool bytes = false;  // the body was sent as raw bytes (application/octet-stream), not JSON
};

// A body produced piece by piece (a local file), so that large files are never held in memory.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::uint64_t length() const = 0;
  // Fills up to `size` bytes; 0 at the end or on a read error (the connection is then closed).
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

struct Asset {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers (e.g. the CSP)
  unsigned status = 200;
  std::shared_ptr<BodySource> source;  // when set, sent instead of `body`
};

struct Handlers {
  // Starts the call; false when no command has that name.
  std::function<bool(IpcCall call, Responder respond)> ipc;
  // The app's own assets by URL path ("/", "/assets/x.js"); nullopt gives 404.
  std::function<std::optional<Asset>(std::string_view path)> asset;
  // A local file for the asset protocol (the path after "/asset/" as sent, optional Range header value).
  std::function<std::optional<Asset>(std::string_view path, std::string_view range)> local_file;
  // POST /test/<name> (only when set: `--serve --test-control`); nullopt gives 404, else the
  // answer's JSON.
  std::function<std::optional<std::string>(std::string_view name, std::string body)> test_control;
};

struct Limits {
  std::size_t max_body_bytes = 16u << 20;
  std::size_t max_pending_event_bytes = 64u << 20;  // a client further behind than this is dropped
  unsigned read_timeout_seconds = 30;
  // Connections open at once; 0 takes a quarter of the descriptor limit (at most 1024), so that
  // idle connections can never use up the descriptors the program needs.
  std::size_t max_connections = 0;
};

class Server {
 public:
  // Listens on `address` ("127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT"; PORT 0 picks a free one).
  // Any address off the loopback is refused.
  static core::Result<std::unique_ptr<Server>> start(std::string_view address, Handlers handlers, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const;
  const std::string& token() const;
  // The line printed once set-up has finished.
  std::string url() const;

  // Queues an event for every connected /events client; events keep their emission order.
  void emit(std::string_view name, std::string_view payload_json);
  // Stops accepting, closes every connection and joins the server thread.
  void stop();

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Splits "host:port" / "[v6]:port"; exposed for tests.
core::Result<std::pair<std::string, uint16_t>> parse_listen_address(std::string_view address);

// Pieces of a request the server reads itself; exposed for tests and fuzzing.
// Percent-decoding of one path segment or query value (an IPC command's name); nullopt on a
// malformed escape.
std::optional<std::string> percent_decode(std::string_view s);
// The value of `key` in a query ("a=1&token=…"); nullopt when the key or its "=" is missing.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key);
// The value of the cookie `name` in a Cookie header's value.
std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name);

}  // namespace platform::serve
