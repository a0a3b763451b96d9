/*
 * Drives the update check and the package download against one shared HTTPS server whose answers
 * are scripted by path. A test registers an answer, calls check or download, then compares the
 * result with what the server recorded. The server outlives each test, so paths are kept distinct
 * and request counts are compared before and after a call. Downloads go through fetch, which logs
 * both callbacks in a Seen.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>

#include "testing/budget.h"
#include "testing/shared_https_server.h"
#include "updater/service.h"
#include "updater/tests/signer.h"

namespace updater {
namespace {

// A reference to the function, so server() gives the same instance everywhere.
constexpr auto& server = testing_support::shared_https_server;
using testing_support::ScriptedResponse;

// Short enough to end the stalled checks quickly; it replaces only the total limit.
constexpr std::chrono::milliseconds kShort{400};

// The start-up limits, stretched with the load: a TLS handshake on a busy machine can outlast 5 s.
CheckSettings check_settings(std::string path) {
  CheckSettings settings{.manifest_url = server().origin() + path,
                         .current_version = "0.2.0",
                         .user_agent = "Quorvel/0.2.0",
                         .platform = "linux-x86_64"};
  settings.limits.connect_timeout = testing_support::budget(kCheckLimits.connect_timeout);
  settings.limits.total_timeout = testing_support::budget(kCheckLimits.total_timeout);
  return settings;
}

TEST(UpdateCheck, FindsTheNewerReleaseOnTheHost) {
  server().on("/ok/manifests/stable.json",
              {.body = R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"s"}}})"});
  auto found = check(check_settings("/ok/manifests/stable.json"));
  ASSERT_TRUE(found) << found.error();
  // The result has two levels: the outer one says the check worked, the inner one that it found a
  // release.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.3.0");
  // back() is the latest request, so this has to run before the next check.
  EXPECT_EQ(server().requests().back().header("User-Agent"), "Quorvel/0.2.0");

  // One byte over the cap, 1048576 + 1 = 1048577. The size is announced, so the error names that
  // exact number.
  server().on("/huge/manifests/stable.json", {.body = std::string(kMaxManifestBytes + 1, ' ')});
  auto huge = check(check_settings("/huge/manifests/stable.json"));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "error sending request for url (" + server().origin() +
                              "/huge/manifests/stable.json): the answer announces 1048577 bytes, more than the limit "
                              "of 1048576 bytes");

  // The body is valid JSON, so the status alone must make the check fail.
  server().on("/gone/manifests/stable.json", {.status = 500, .body = "{}"});
  auto failed = check(check_settings("/gone/manifests/stable.json"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "the update host answered status 500 for " + server().origin() + "/gone/manifests/stable.json");
}

// A manifest that never ends, whatever its status, ends the check once it passes the manifest's
// cap, and the host sees its connection closed.
TEST(UpdateCheck, AnEndlessManifestIsRefusedAtTheCap) {
  // A chunked answer announces no size, so this text differs from the one for an announced size:
  // the cap is reached by counting bytes.
  const std::string kCapped = "the answer is larger than the limit of 1048576 bytes";
  // The 500 case shows that the cap also holds for error answers: its error is the cap, not the
  // status.
  const std::pair<const char*, unsigned> cases[] = {{"/endless/manifests/stable.json", 200},
                                                    {"/endless-error/manifests/stable.json", 500}};
  for (const auto& [path, status] : cases) {
    // One byte of body, then chunks of 16 KiB without end; only the client closing the connection
    // stops it.
    server().on(path, {.status = status, .body = "{", .chunk_size = 1, .endless_chunk = std::string(1 << 14, ' ')});
    auto r = check(check_settings(path));
    ASSERT_FALSE(r) << path;
    const std::string expected = "error sending request for url (" + server().origin() + path + "): " + kCapped;
    // Only the start is compared, since more text may follow the cap message.
    EXPECT_EQ(r.error().substr(0, expected.size()), expected) << path;
    // The server notices the close on its own time, after check has returned, so the count is
    // polled. Each path is used once, hence exactly 1.
    ASSERT_TRUE(testing_support::wait_until([&] { return server().abandoned_count(path) == 1; })) << path;
    // The cap, plus what the socket buffers on both sides had taken before the close.
    EXPECT_LT(server().body_bytes_sent(path), kMaxManifestBytes + (32u << 20)) << path;
  }
}

// A host that accepts and never answers, or answers too slowly, makes a failed check, not a
// start that waits for ever.
TEST(UpdateCheck, AHostThatNeverAnswersTimesOut) {
  server().on("/held/manifests/stable.json", {.hold_open = true});
  // 66 bytes sent one at a time, 50 ms apart, need about 3.3 s, well past kShort. Data keeps
  // arriving, so this shows that the limit covers the whole transfer and not just silence.
  server().on("/slow/manifests/stable.json",
              {.body = std::string(64, ' ') + "{}", .chunk_size = 1, .body_delay = std::chrono::milliseconds(50)});
  for (const char* path : {"/held/manifests/stable.json", "/slow/manifests/stable.json"}) {
    CheckSettings settings = check_settings(path);
    settings.limits.total_timeout = kShort;
    const auto start = std::chrono::steady_clock::now();
    auto r = check(settings);
    ASSERT_FALSE(r) << path;
    EXPECT_NE(r.error().find("Timeout was reached"), std::string::npos) << r.error();
    // Far above the 400 ms limit to allow for a loaded machine, yet half the regular 20 s total,
    // which the held connection would otherwise use up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::budget(std::chrono::seconds(10)));
  }
  // The start-up limits themselves.
  EXPECT_EQ(kCheckLimits.connect_timeout, std::chrono::seconds(5));
  EXPECT_EQ(kCheckLimits.total_timeout, std::chrono::seconds(20));
}

// What the two download callbacks reported. It is never reset, so reusing one across calls adds up
// their results.
struct Seen {
  // Bytes in this chunk, not a running sum, and the announced total, empty when there is none.
  std::vector<std::pair<std::size_t, std::optional<uint64_t>>> chunks;
  int finished = 0;
};

// Download refuses a signature whose trusted comment does not name the release's version, so the
// 0.3.0 releases below need this comment to get past that check.
const std::string kSignedFor030 = test_signer::release_comment("0.3.0");

// Runs one download with the given key and size limit, recording its progress in `seen`, which the
// callbacks hold by reference.
core::Result<std::string> fetch(const Release& release, const std::string& key, Seen& seen,
                                uint64_t max_bytes = kMaxPackageBytes) {
  DownloadSettings settings{.public_key = key, .user_agent = "Quorvel/0.2.0", .max_bytes = max_bytes};
  return download(
      release, settings, [&](std::size_t n, std::optional<uint64_t> total) { seen.chunks.emplace_back(n, total); },
      [&] { ++seen.finished; });
}

TEST(PackageDownload, AVerifiedPackageIsReturnedWithItsProgress) {
  test_signer::Signer signer;
  const std::string package(300'000, 'p');
  for (bool prehashed : {false, true}) {
    const std::string path = fmt::format("/pkg/{}", prehashed);
    server().on(path, {.body = package});
    Seen seen;
    // Only the version, URL and signature are filled in; the two fields between them stay empty.
    auto got = fetch({"0.3.0", {}, {}, server().origin() + path, signer.sign_base64(package, prehashed, kSignedFor030)},
                     signer.public_key_file(), seen);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, package);
    EXPECT_EQ(seen.finished, 1);
    std::size_t sum = 0;
    for (auto [n, total] : seen.chunks) {
      sum += n;
      // An empty total would fail this comparison too, so it also proves that the size was
      // announced.
      EXPECT_EQ(total, package.size());
    }
    // The reported sizes are increments: they add up to the package with nothing skipped or
    // counted twice.
    EXPECT_EQ(sum, package.size());
  }
  // Chunked: no total announced.
  server().on("/pkg/chunked", {.body = package, .chunk_size = 65536});
  Seen seen;
  // This signature is in plain text form, while the loop above used the base64 form, so download
  // is seen to take both.
  auto got = fetch({"0.3.0", {}, {}, server().origin() + "/pkg/chunked", signer.sign(package, false, kSignedFor030)},
                   signer.public_key_file(), seen);
  ASSERT_TRUE(got) << got.error();
  for (auto [n, total] : seen.chunks) EXPECT_FALSE(total);
}

// The finish callback still runs, but the bytes are never handed out.
TEST(PackageDownload, APackageThatDoesNotVerifyIsRefused) {
  test_signer::Signer signer;
  test_signer::Signer stranger;
  server().on("/pkg/tampered", {.body = "tampered package"});
  struct Case {
    std::string signature;
    std::string key;
    std::string error_start;
  };
  // The first signature has the right key but covers other bytes; the second covers the served
  // bytes but comes from another key. Each case thus has a single reason to fail.
  const Case cases[] = {
      {signer.sign("genuine package", false, kSignedFor030), signer.public_key_file(), "signature verification failed"},
      {stranger.sign("tampered package", false, kSignedFor030), signer.public_key_file(),
       "the signature was made with key "},
  };
  for (const auto& c : cases) {
    Seen seen;
    auto got = fetch({"0.3.0", {}, {}, server().origin() + "/pkg/tampered", c.signature}, c.key, seen);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(c.error_start)) << got.error();
    // Even the wrong key is reported only after the body has arrived, so both cases reach the
    // finish callback once.
    EXPECT_EQ(seen.finished, 1);
  }
  // No trusted key, or a signature that does not read: nothing is downloaded.
  const auto before = server().request_count("/pkg/tampered");
  // Shared by the two calls below, so one check of `finished` covers both.
  Seen seen;
  // The signature is well formed and names the right version, which leaves the empty key as the
  // cause.
  EXPECT_EQ(
      fetch({"0.3.0", {}, {}, server().origin() + "/pkg/tampered", signer.sign("x", false, kSignedFor030)}, "", seen)
          .error(),
      "no valid trusted update key is set in this build");
  EXPECT_EQ(
      fetch({"0.3.0", {}, {}, server().origin() + "/pkg/tampered", "junk"}, signer.public_key_file(), seen).error(),
      "invalid minisign signature");
  // Compared with the earlier count, because the loop above has already requested this path.
  EXPECT_EQ(server().request_count("/pkg/tampered"), before);
  EXPECT_EQ(seen.finished, 0);
}

// A signature binds its version: an older signed package offered under a newer manifest version
// (a rollback) is refused before anything is downloaded.
TEST(PackageDownload, TheSignatureMustNameTheReleasesVersion) {
  test_signer::Signer signer;
  const std::string package = "the 0.2.0 package";
  server().on("/pkg/versioned", {.body = package});
  struct Case {
    std::string offered;
    std::string trusted_comment;
    std::string error;  // empty: accepted
  };
  // Versions must match in full: "0.3.0+other" is refused although build metadata does not affect
  // precedence. A leading "v" on either side makes no difference. The field name must be exactly
  // "version" with a value after it, and it may stand first and be followed by a space instead of
  // a tab.
  const Case cases[] = {
      {"0.3.0", test_signer::release_comment("0.2.0"), "the package was signed for version 0.2.0, not 0.3.0"},
      {"0.3.0", "timestamp:1700000000\tfile:quorvel", "the signature's trusted comment names no version"},
      {"0.3.0", "version:", "the signature's trusted comment names no version"},
      {"0.3.0", test_signer::release_comment("0.3.0+other"),
       "the package was signed for version 0.3.0+other, not 0.3.0"},
      {"0.3.0", test_signer::release_comment("0.3.0-rc.1"), "the package was signed for version 0.3.0-rc.1, not 0.3.0"},
      {"0.3.0", "versions:0.3.0", "the signature's trusted comment names no version"},
      {"v0.3.0", test_signer::release_comment("0.3.0"), ""},
      {"0.3.0", "version:v0.3.0 timestamp:1", ""},
      {"0.3.0", test_signer::release_comment("0.3.0"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trusted_comment);
    // Taken anew for each case, so downloads by accepted cases do not disturb the comparison.
    const auto before = server().request_count("/pkg/versioned");
    Seen seen;
    // The signature really covers the served package, so a refusal can come only from the version
    // in the comment.
    auto got = fetch({c.offered,
                      {},
                      {},
                      server().origin() + "/pkg/versioned",
                      signer.sign_base64(package, false, c.trusted_comment)},
                     signer.public_key_file(), seen);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, package);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    // An unchanged count proves that the version was checked before any request went out.
    EXPECT_EQ(server().request_count("/pkg/versioned"), before);
  }
}

TEST(PackageDownload, SizeIsCappedAndFailedAnswersAreErrors) {
  test_signer::Signer signer;
  const std::string big(200'000, 'b');
  server().on("/pkg/big", {.body = big});
  server().on("/pkg/big-chunked", {.body = big, .chunk_size = 16384});
  server().on("/pkg/missing", {.status = 404, .body = "not here"});
  struct Case {
    std::string path;
    std::string error;
  };
  // The limit passed below is 100000 bytes, half the body. With an announced size the error can
  // quote 200000; the chunked answer is stopped while it arrives, so its error names only the
  // limit.
  const Case cases[] = {
      {"/pkg/big", "the package announces 200000 bytes, more than the limit of 100000 bytes"},
      {"/pkg/big-chunked", "the package is larger than the limit of 100000 bytes"},
      {"/pkg/missing", "the update host answered status 404 for " + server().origin() + "/pkg/missing"},
  };
  for (const auto& c : cases) {
    Seen seen;
    // The signature matches the big body, so it cannot be what fails there.
    auto got = fetch({"0.3.0", {}, {}, server().origin() + c.path, signer.sign(big, false, kSignedFor030)},
                     signer.public_key_file(), seen, 100'000);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error);
    // A transfer that is cut off or refused never reaches the finish callback.
    EXPECT_EQ(seen.finished, 0) << c.path;
  }
}

}  // namespace
}  // namespace updater
