#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/budget.h"
#include "testing/heap_watch.h"
#include "testing/https_server.h"
#include "testing/shared_https_server.h"
#include "testing/tz_scope.h"
#include "zindo/api/container.h"

namespace zindo::api::container {
namespace {

using testing_support::HttpsServer;
using testing_support::ScriptedResponse;

constexpr const char* kAnswer =
    R"({"id": 123, "name": "Item", "description": "d", "published_at": "2024-05-01T03:00:00Z",
 "is_adult": false, "shop": {"name": "Shop", "subdomain": "shop"},
 "category": {"id": 5, "name": "Sub", "parent": {"name": "Parent"}}, "images": [], "tags": [],
 "variations": []})";

// One server for the whole binary: the program trusts the extra authority it reads at the first
// transfer.
constexpr auto& server = testing_support::shared_https_server;

class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    ContainerOptions options;
    options.api_base = server().origin();
    options.clock = [this] { return now_; };
    // Short so that the held-open cases end soon, stretched with the load so that a loaded
    // machine's slow TLS handshake is not taken for a dead host.
    options.limits.connect_timeout = testing_support::budget(std::chrono::seconds(5));
    options.limits.low_speed_time =
        std::chrono::ceil<std::chrono::seconds>(testing_support::budget(std::chrono::seconds(1)));
    options.limits.total_timeout = testing_support::budget(std::chrono::seconds(20));
    auto c = ZindoApiContainer::create("0.2.0", options);
    ASSERT_TRUE(c) << c.error();
    container_.emplace(std::move(*c));
  }

  std::expected<definitions::ZindoItemInformation, ZindoApiError> get(int64_t id, bool use_cache) {
    return runtime::block_on(runtime_, container_->get_item(id, use_cache));
  }
  std::string error_of(int64_t id) {
    auto r = get(id, false);
    return r ? std::string("ok") : r.error().text();
  }
  // A path of its own per test, so the counts are the test's alone.
  std::string path(int64_t id) const { return "/plimo/items/" + std::to_string(id); }

  testing_support::TzScope tz_{"JST-9"};
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  core::DateTime now_ = core::to_local(1'700'000'000);
  std::optional<ZindoApiContainer> container_;
};

TEST_F(Container, FetchesDecodesAndCachesForFiveMinutes) {
  server().on(path(1001), {.body = kAnswer});
  auto first = get(1001, true);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->item.name, "Item");
  ASSERT_EQ(server().request_count(path(1001)), 1u);
  const auto request = server().requests().back();
  EXPECT_EQ(request.target, "/plimo/items/1001");
  EXPECT_EQ(request.header("User-Agent"), "Quorvel/0.2.0");

  // Age of the entry -> whether a cached call asks the server.
  const std::pair<int64_t, bool> ages[] = {{0, false}, {299, false}, {-86400, false}, {300, true}, {301, true}};
  const core::DateTime stored = now_;
  for (const auto& [age, asks] : ages) {
    now_ = stored;
    ASSERT_TRUE(get(1001, false));  // the entry is stamped `stored`
    const std::size_t before = server().request_count(path(1001));
    now_ = core::to_local(stored.unix_seconds + age);
    ASSERT_TRUE(get(1001, true));
    EXPECT_EQ(server().request_count(path(1001)) - before, asks ? 1u : 0u) << age;
  }
  now_ = stored;
  EXPECT_EQ(container_->cache_size(), 1u);

  // Bypassing the cache always asks, and a failure leaves the entry for a later cached call.
  const std::size_t before = server().request_count(path(1001));
  server().on(path(1001), {.status = 500, .body = "<html>down</html>"});
  EXPECT_EQ(error_of(1001).substr(0, 59), "Failed to parse response JSON: expected value at line 1 col");
  EXPECT_EQ(server().request_count(path(1001)), before + 1);
  EXPECT_TRUE(get(1001, true));
  EXPECT_EQ(server().request_count(path(1001)), before + 1);
}

TEST_F(Container, BodiesByCharsetAndEmptyAnswers) {
  // Status is not looked at: an error status with an empty body is a private item.
  server().on(path(0), {.status = 404});
  EXPECT_EQ(error_of(0), "Zindo item is private or deleted: 0");
  server().on(path(2), {.body = "\xEF\xBB\xBF"});
  EXPECT_EQ(error_of(2), "Zindo item is private or deleted: 2");
  server().on(path(3), {.body = " "});
  EXPECT_EQ(error_of(3), "Failed to parse response JSON: EOF while parsing a value at line 1 column 1");
  server().on(path(4), {.status = 500, .body = "{}"});
  EXPECT_EQ(error_of(4), "Failed to parse response JSON: missing field `id` at line 1 column 2");

  std::string sjis = kAnswer;
  sjis.replace(sjis.find("Item"), 4, "\x83\x82\x83\x66\x83\x8B");  // モデル
  server().on(path(5), {.headers = {{"Content-Type", "application/json; charset=\"Shift_JIS\""}}, .body = sjis});
  auto decoded = get(5, false);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->item.name, "モデル");

  std::string utf8 = kAnswer;
  utf8.replace(utf8.find("Item"), 4, "モデル");
  server().on(path(6), {.headers = {{"Content-Type", "application/json; charset=no-such-label"}},
                        .body = "\xEF\xBB\xBF" + utf8,
                        .chunk_size = 7});
  auto bom = get(6, false);
  ASSERT_TRUE(bom) << bom.error().text();
  EXPECT_EQ(bom->item.name, "モデル");
}

TEST_F(Container, TransfersNeverHangAndRedirectOnlyToHttps) {
  // A server that accepts and then says nothing: the low-speed abort ends the wait.
  server().on(path(7), {.hold_open = true});
  const auto start = std::chrono::steady_clock::now();
  const std::string held = error_of(7);
  EXPECT_EQ(held.substr(0, 40), "Failed to fetch zindo item information: ");
  EXPECT_NE(held.find("Timeout was reached"), std::string::npos) << held;
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::budget(std::chrono::seconds(15)));

  server().on(path(8), {.status = 302, .headers = {{"Location", "http://127.0.0.1:1/plimo/items/8"}}});
  const std::string plain = error_of(8);
  EXPECT_NE(plain.find("Protocol \"http\" not supported"), std::string::npos) << plain;

  server().on(path(9), {.status = 302, .headers = {{"Location", path(10)}}});
  server().on(path(10), {.body = kAnswer});
  EXPECT_EQ(error_of(9), "ok");

  server().on(path(11), {.status = 302, .headers = {{"Location", path(11)}}});
  const std::string loop = error_of(11);
  EXPECT_NE(loop.find("Number of redirects hit maximum amount"), std::string::npos) << loop;
  EXPECT_EQ(server().request_count(path(11)), 11u);
}

TEST_F(Container, RefusesAPeerWhoseAuthorityIsNotTrusted) {
  HttpsServer stranger;  // its own authority, which nothing trusts
  stranger.on(path(12), {.body = kAnswer});
  ContainerOptions options;
  options.api_base = stranger.origin();
  auto c = ZindoApiContainer::create("0.2.0", options);
  ASSERT_TRUE(c);
  auto refused = runtime::block_on(runtime_, c->get_item(12, false));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("SSL peer certificate or SSH remote key was not OK"), std::string::npos)
      << refused.error().text();
  EXPECT_EQ(stranger.request_count(), 0u);
  EXPECT_EQ(ZindoApiContainer::create("0.2.0\n").error(),
            "failed to build the HTTP client: invalid user agent header value");
}

// A gzip member of `zeros` zero bytes, compressed piece by piece (the zeros are never held).
std::string gzip_of_zeros(uint64_t zeros) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string input(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (uint64_t left = zeros;;) {
    const uint64_t take = std::min<uint64_t>(left, input.size());
    left -= take;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

// A gzip header, then (as `endless_chunk`) empty stored deflate blocks that never end the member:
// bytes keep coming and nothing is ever decoded.
const std::string kGzipHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
std::string empty_stored_blocks(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append("\x00\x00\x00\xff\xff", 5);
  return out;
}

// Hostile answers end with the cap's error as soon as they pass it: the client holds no more than
// the cap, and a host that would send for ever sees its connection closed.
TEST_F(Container, AnAnswerBeyondTheCapIsRefusedAtOnce) {
  const std::string cap = std::to_string(net::kMaxAnswerBytes);
  const auto bomb = std::make_shared<const std::string>(gzip_of_zeros(1ull << 30));  // 1 GiB inflated
  ASSERT_LT(bomb->size(), 2u << 20);
  const auto announced = std::make_shared<const std::string>(net::kMaxAnswerBytes + 1024, ' ');
  struct Case {
    const char* what;
    int64_t id;
    ScriptedResponse response;
    std::string error;  // after "error sending request for url (URL): "
    bool endless;
  };
  const Case cases[] = {
      {"an endless body",
       20,
       {.chunk_size = 1, .endless_chunk = std::string(1 << 16, '{')},
       "the answer is larger than the limit of " + cap + " bytes",
       true},
      {"a gzip answer that inflates to 1 GiB",
       21,
       {.headers = {{"Content-Encoding", "gzip"}}, .shared_body = bomb},
       "the answer is larger than the limit of " + cap + " bytes once decoded",
       false},
      {"an endless gzip answer that decodes to nothing",
       22,
       {.headers = {{"Content-Encoding", "gzip"}},
        .body = kGzipHeader,
        .chunk_size = kGzipHeader.size(),
        .endless_chunk = empty_stored_blocks(1 << 13)},
       "the answer is larger than the limit of " + cap + " bytes as received",
       true},
      {"an announced length beyond the cap",
       23,
       {.shared_body = announced},
       fmt::format("the answer announces {} bytes, more than the limit of {} bytes", announced->size(), cap),
       false},
  };
  for (const Case& c : cases) {
    server().on(path(c.id), c.response);
    testing_support::HeapWatch heap;
    const std::string error = error_of(c.id);
    heap.stop();
    // The endless plain body passes both counts at once; the others name the one they passed.
    const std::string expected =
        fmt::format("Failed to fetch zindo item information: error sending request for url ({}{}): {}",
                    server().origin(), path(c.id), c.error);
    EXPECT_EQ(error.substr(0, expected.size()), expected) << c.what;
    // Far below what an uncapped client reaches (the whole answer, twice over while it grows).
    EXPECT_LT(heap.peak_growth(), 4 * net::kMaxAnswerBytes) << c.what;
    if (c.endless) {
      ASSERT_TRUE(testing_support::wait_until([&] { return server().abandoned_count(path(c.id)) == 1; })) << c.what;
      // The cap, plus what the socket buffers on both sides had taken before the close.
      EXPECT_LT(server().body_bytes_sent(path(c.id)), net::kMaxAnswerBytes + (32u << 20)) << c.what;
    }
  }
  EXPECT_EQ(container_->cache_size(), 0u);
}

}  // namespace
}  // namespace zindo::api::container
