/*
 * Feeds small JSON texts to read_manifest, without any network, as a running 0.2.0 on
 * linux-x86_64. One test covers when a release is offered, the other the exact error text for each
 * kind of broken manifest.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "updater/manifest.h"

namespace updater {
namespace {

// Doubled braces are fmt's escape for a single one. The arguments are pasted in unescaped, so
// `platforms` must be ready JSON members; an empty string gives an empty object.
std::string manifest(std::string_view version, std::string_view platforms) {
  return fmt::format(R"({{"version":"{}","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{{{}}}}})", version,
                     platforms);
}
constexpr std::string_view kEntry = R"("linux-x86_64":{"url":"https://h/p","signature":"sig"})";

TEST(Manifest, OnlyANewerReleaseForThisPlatformIsOffered) {
  auto newer = read_manifest(manifest("v0.3.0", kEntry), "0.2.0", "linux-x86_64");
  ASSERT_TRUE(newer) << newer.error();
  // Two layers: the result says the manifest was read, the optional inside it that a release is
  // offered.
  ASSERT_TRUE(*newer);
  EXPECT_EQ((*newer)->version, "v0.3.0");
  EXPECT_EQ((*newer)->url, "https://h/p");
  EXPECT_EQ((*newer)->signature, "sig");
  EXPECT_EQ((*newer)->notes, "n");
  // Equal, lower, a pre-release of the running version, and one differing only in build metadata,
  // which does not count.
  for (const char* same_or_older : {"0.2.0", "0.1.9", "0.2.0-rc.1", "0.2.0+other"}) {
    auto none = read_manifest(manifest(same_or_older, kEntry), "0.2.0", "linux-x86_64");
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << same_or_older;
  }
  // No entry is needed when nothing newer is offered.
  EXPECT_TRUE(read_manifest(manifest("0.2.0", ""), "0.2.0", "linux-x86_64"));
}

TEST(Manifest, BrokenManifestsFailWithAReason) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The bodies get further one by one, each failing at the next thing required. Those with 1.0.0
  // are newer than 0.2.0, since the platform entry matters only then.
  const Case cases[] = {
      {"", "the release manifest is not a JSON object"},
      {"[1]", "the release manifest is not a JSON object"},
      {R"({"version":3})", "the release manifest has no text \"version\""},
      {R"({"version":"three"})", "invalid version: three"},
      {R"({"version":"1.0.0"})", "the release manifest has no \"platforms\""},
      {manifest("1.0.0", R"("windows-x86_64":{"url":"u","signature":"s"})"),
       "the release manifest has no entry for the platform linux-x86_64"},
      {manifest("1.0.0", R"("linux-x86_64":{"signature":"s"})"),
       "the release manifest has no text \"url\" for the platform linux-x86_64"},
      {manifest("1.0.0", R"("linux-x86_64":{"url":"u","signature":null})"),
       "the release manifest has no text \"signature\" for the platform linux-x86_64"},
  };
  for (const auto& c : cases) {
    auto r = read_manifest(c.body, "0.2.0", "linux-x86_64");
    // Must stop here on success, as there would be no error to read below.
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
  }
}

}  // namespace
}  // namespace updater
