#pragma once
// A loopback HTTPS server for tests that stand it in for the item API, the download host, the
// marketplace web pages or the update host. It makes a throw-away certificate authority and a
// server certificate for 127.0.0.1 and localhost when it starts, writes the authority's PEM to a
// temporary file (hand it to the program as QUORVEL_EXTRA_CA_FILE, or to curl as its CA), and
// answers each path as scripted. Everything runs on one thread of its own; the public calls are
// safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ScriptedResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added unless chunked
  std::string body;
  // Served instead of `body` when set: large bodies are then not copied for every request.
  std::shared_ptr<const std::string> shared_body;
  // Sent as chunks of this size with Transfer-Encoding: chunked (0: a plain body).
  std::size_t chunk_size = 0;
  // Before the head is sent.
  std::chrono::milliseconds delay{0};
  // Between chunks (chunked only) or, for a plain body, between the head and the body.
  std::chrono::milliseconds body_delay{0};
  // A plain body (with its Content-Length) sent in parts of this size, body_delay before each:
  // a download whose progress a client can watch (0: in one piece).
  std::size_t paced_part = 0;
  // Sent after the body as further chunks, over and over until the client goes (chunked only):
  // an answer that never ends.
  std::string endless_chunk;
  // Send nothing and keep the connection open until the client goes, release_held() or the
  // server stops.
  bool hold_open = false;
  // Answered only once the test sets it (checked every few milliseconds), for a request that must
  // stay unanswered while the test looks at what its client does meanwhile.
  std::shared_ptr<std::atomic<bool>> gate;
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(std::string_view name) const;
};

class HttpsServer {
 public:
  // Listens on 127.0.0.1 on a free port. Unscripted paths answer 404 with an empty body.
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  uint16_t port() const;
  // "https://127.0.0.1:PORT"
  std::string origin() const;
  // The authority's certificate (PEM) on disk; removed with the server.
  const std::filesystem::path& ca_file() const;
  const std::string& ca_pem() const;

  // The answer for a path (the request target without its query); replaces an earlier script.
  void on(std::string path, ScriptedResponse response);
  // The answers given in turn; the last one repeats.
  void on_sequence(std::string path, std::vector<ScriptedResponse> responses);

  // Requests received so far (all paths, or one path), in arrival order.
  std::size_t request_count() const;
  std::size_t request_count(std::string_view path) const;
  std::vector<RecordedRequest> requests() const;
  // Body bytes written for a path so far (chunk framing not counted), and how many of its answers
  // ended because the client went away before the last byte.
  uint64_t body_bytes_sent(std::string_view path) const;
  std::size_t abandoned_count(std::string_view path) const;
  // TLS connections accepted so far.
  std::size_t connection_count() const;
  // Closes every connection held open so far without an answer; returns once they are closed.
  // Later requests get what the script says then.
  void release_held();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
