// The HTTPS client's trust: the extra authority and the system's are read once for the process and
// shared by every transfer, and a host that none of them signed is still refused.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/http_get.h"
#include "testing/https_server.h"
#include "testing/shared_https_server.h"

namespace {

using testing_support::HttpsServer;
using testing_support::ScriptedResponse;
using testing_support::shared_https_server;

core::Result<net::HttpAnswer> get(const HttpsServer& server, const std::string& path) {
  return net::http_get(server.origin() + path, "Quorvel-test", net::TransferLimits{});
}

TEST(HttpGetTrust, SharesTheTrustedAuthoritiesAndStillRefusesAStranger) {
  HttpsServer& trusted = shared_https_server();
  ScriptedResponse hello;
  hello.body = "hello";
  trusted.on("/hello", hello);
  HttpsServer stranger;  // its own authority, which nobody trusts
  stranger.on("/hello", hello);

  // Refused before any store exists, and again once it is shared.
  for (int round = 0; round < 2; ++round) {
    auto refused = get(stranger, "/hello");
    ASSERT_FALSE(refused) << "round " << round;
    EXPECT_NE(refused.error().find("SSL certificate problem"), std::string::npos) << refused.error();

    // Several transfers at once, each on a connection of its own.
    std::vector<core::Result<net::HttpAnswer>> answers(4, core::fail(std::string("not run")));
    std::vector<std::jthread> threads;
    for (auto& answer : answers) threads.emplace_back([&answer, &trusted] { answer = get(trusted, "/hello"); });
    threads.clear();
    for (const auto& answer : answers) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, "hello");
    }
  }
}

}  // namespace
