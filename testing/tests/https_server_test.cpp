/*
 * Drives the scripted HTTPS server with a real libcurl client, so that TLS, headers and chunking
 * go over an actual connection. Each test scripts paths on its own server, fetches them through
 * one helper, and compares both what the client received and what the server recorded. Timing
 * cases check lower bounds or curl's own time-out.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "testing/budget.h"
#include "testing/https_server.h"

namespace testing_support {
namespace {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// Serves both body and headers. libcurl takes a return value other than the byte count it passed
// as a failure and aborts the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// `timeout_ms`: curl's own limit, for the cases that check a time-out; else the hang budget.
Fetched fetch(const std::string& url, const std::string& ca_file, long timeout_ms = budget(kHangBudget).count()) {
  Fetched f;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // With an empty path curl keeps its default trust store; the refusal test relies on this for its
  // second fetch.
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  f.code = curl_easy_perform(curl);
  // Without a response the status is 0, so tests look at the curl code to learn why.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(curl);
  return f;
}

TEST(HttpsServer, AnswersScriptedPathsOverVerifiedTls) {
  HttpsServer server;
  server.on("/a", {.status = 201, .headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = "hello"});
  // 1000 is not a multiple of 64 (15 * 64 = 960), so the last 40 bytes exercise a short final
  // piece.
  server.on("/chunked", {.body = std::string(1000, 'x'), .chunk_size = 64});

  const Fetched a = fetch(server.origin() + "/a?q=1", server.ca_file());
  ASSERT_EQ(a.code, CURLE_OK) << curl_easy_strerror(a.code);
  EXPECT_EQ(a.status, 201);
  EXPECT_EQ(a.body, "hello");
  EXPECT_NE(a.headers.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);

  const Fetched chunked = fetch(server.origin() + "/chunked", server.ca_file());
  ASSERT_EQ(chunked.code, CURLE_OK);
  EXPECT_EQ(chunked.body, std::string(1000, 'x'));
  EXPECT_NE(chunked.headers.find("Transfer-Encoding: chunked"), std::string::npos);

  const Fetched missing = fetch(server.origin() + "/nothing", server.ca_file());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");

  // The unanswered path counts as well: two scripted fetches and the 404 make three.
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(server.request_count("/a"), 1u);
  EXPECT_EQ(server.requests()[0].target, "/a?q=1");
  EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST(HttpsServer, ClientWithoutTheAuthorityRefusesTheCertificate) {
  HttpsServer server;
  server.on("/a", {.body = "hello"});
  const Fetched f = fetch(server.origin() + "/a", "/nonexistent-ca-bundle.pem");
  EXPECT_NE(f.code, CURLE_OK);
  const Fetched system = fetch(server.origin() + "/a", "");
  EXPECT_EQ(system.code, CURLE_PEER_FAILED_VERIFICATION);
  // The client breaks off during the handshake, before it sends any HTTP request.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpsServer, SequencesDelaysAndHeldConnections) {
  HttpsServer server;
  server.on_sequence("/s", {{.body = "one"}, {.body = "two"}});
  EXPECT_EQ(fetch(server.origin() + "/s", server.ca_file()).body, "one");
  EXPECT_EQ(fetch(server.origin() + "/s", server.ca_file()).body, "two");
  // Once the sequence is used up, its last answer repeats.
  EXPECT_EQ(fetch(server.origin() + "/s", server.ca_file()).body, "two");

  server.on("/held", {.hold_open = true});
  const auto start = std::chrono::steady_clock::now();
  const Fetched held = fetch(server.origin() + "/held", server.ca_file(), 300);
  EXPECT_EQ(held.code, CURLE_OPERATION_TIMEDOUT);
  // The bound sits below the 300 ms limit to leave slack for timer differences, yet still shows
  // that the client waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

  server.on("/slow", {.body = "late", .delay = std::chrono::milliseconds(200)});
  EXPECT_EQ(fetch(server.origin() + "/slow", server.ca_file()).body, "late");
}

}  // namespace
}  // namespace testing_support
