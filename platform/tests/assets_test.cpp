/*
 * Compares the embedded files, and the answers built from them, with the build folder and with
 * hashes computed on the spot. The first tests read the embedded table and its provider directly;
 * the later ones go through resolve and csp_header, using the policy that settings describes.
 * Expected script hashes come from the bytes or from the table and are not written out, so new
 * script contents in the fixture need no edit here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/app_origin.h"
#include "platform/assets.h"
#include "testing/csp_source.h"

namespace {
namespace fs = std::filesystem;
using platform::app_origin::CspSettings;
using platform::assets::AssetProvider;

const fs::path kFixture = fs::path(QUORVEL_FIXTURE_DIST);

// Binary mode keeps line ends as they are. A file that cannot be opened reads as empty.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using testing_support::sha256_source;

// The values are given by position. In the policy expected below, the first two hosts appear under
// connect-src and img-src, the third under connect-src and script-src, and the last under img-src
// alone.
CspSettings settings() {
  return {"quorvel-app://localhost", "a1.example", "a2.example", "tags.example", "img.example"};
}

// Works in both directions: the loop compares the bytes of each embedded file, and the two sets of
// names show a file that was left out or added.
TEST(EmbeddedAssets, HoldEveryFileOfTheBuildFolderByteForByte) {
  const AssetProvider provider(platform::assets::embedded_table());
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(kFixture))
    if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), kFixture).generic_string());
  std::set<std::string> embedded;
  for (const auto& [key, bytes] : provider.all_files()) {
    embedded.insert(key);
    // The leading "/" is cut off because joining a path with an absolute one would drop the
    // fixture folder.
    EXPECT_EQ(bytes, read_file(kFixture / key.substr(1))) << key;
  }
  EXPECT_EQ(embedded, on_disk);
  EXPECT_FALSE(provider.get("index.html"));  // keys are exact, with their leading "/"
  EXPECT_FALSE(provider.get("/INDEX.HTML"));
}

TEST(EmbeddedAssets, ScriptHashesAreOnePerScriptAndMatchTheServedBytes) {
  const AssetProvider provider(platform::assets::embedded_table());
  const auto& table = platform::assets::embedded_table();
  std::set<std::string> expected;
  for (const auto& [key, bytes] : provider.all_files())
    if (key.ends_with(".js")) expected.insert(sha256_source(bytes));
  std::set<std::string> listed;
  for (const auto& h : table.csp_hashes) {
    EXPECT_EQ(h.kind, platform::assets::HashKind::Script);
    // Two quotes, the 7 characters of "sha256-" and 44 of base64 for a 32-byte digest make 53.
    EXPECT_EQ(h.source.size(), 53u);
    listed.insert(std::string(h.source));
  }
  // Counted apart from the sets, which would hide a hash listed twice.
  EXPECT_EQ(table.csp_hashes.size(), 2u);
  EXPECT_EQ(listed, expected);
  // Ordered by file name without regard to case: "Chunk-c3.js" before "index-a1.js".
  EXPECT_EQ(std::string(table.csp_hashes[0].source), sha256_source(*provider.get("/assets/Chunk-c3.js")));
}

TEST(EmbeddedAssets, ADamagedStreamDecompressesToNothing) {
  const auto& table = platform::assets::embedded_table();
  const auto& entry = table.assets.front();
  const std::string_view whole(reinterpret_cast<const char*>(table.blob) + entry.offset, entry.size);
  // The intact stream has to decompress first, or the refusals below would prove nothing.
  ASSERT_TRUE(platform::assets::decompress(whole));
  EXPECT_FALSE(platform::assets::decompress(whole.substr(0, whole.size() / 2)));
  EXPECT_FALSE(platform::assets::decompress(std::string(whole) + "trailing"));
  EXPECT_FALSE(platform::assets::decompress("not brotli at all"));
}

TEST(AppOrigin, ResolvesRequestPathsWithTheFallbacks) {
  const AssetProvider provider(platform::assets::embedded_table());
  const auto directives = platform::app_origin::directive_map(settings());
  struct Case {
    std::string path, key, type;
  };
  // A path that matches no file gets the index page, even one that ends in ".js". Escapes are
  // decoded before the lookup ("%69ndex%2Da1.js" is "index-a1.js"), doubled slashes and "." are
  // dropped, and "/inline" finds "/inline.html".
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/preference", "/index.html", "text/html"},
      {"/normal-list/42", "/index.html", "text/html"},
      {"/assets/missing-x.js", "/index.html", "text/html"},
      {"/assets/index-a1.js", "/assets/index-a1.js", "text/javascript"},
      {"/assets/%69ndex%2Da1.js", "/assets/index-a1.js", "text/javascript"},
      {"//assets/./index-a1.js", "/assets/index-a1.js", "text/javascript"},
      {"/assets/index-b2.css", "/assets/index-b2.css", "text/css"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/setup/deep/pic.svg", "/setup/deep/pic.svg", "image/svg+xml"},
      {"/assets/map.hdr", "/assets/map.hdr", "application/octet-stream"},
      {"/inline", "/inline.html", "text/html"},
      {"/setup/deep/", "/index.html", "text/html"},
      {"/assets/../index.html", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = platform::app_origin::resolve(provider, directives, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    EXPECT_EQ(served->csp.has_value(), c.type == "text/html") << c.path;
    EXPECT_EQ(served->body, *provider.get(c.key)) << c.path;
  }
}

TEST(AppOrigin, ThePagePolicyListsSevenDirectivesWithTheScriptHashes) {
  const AssetProvider provider(platform::assets::embedded_table());
  const auto directives = platform::app_origin::directive_map(settings());
  const auto served = platform::app_origin::resolve(provider, directives, "/");
  ASSERT_TRUE(served && served->csp);
  const auto& hashes = platform::assets::embedded_table().csp_hashes;
  // Compared as one whole string, so the order of directives and sources counts. The two script
  // hashes follow the configured script sources, and font-src stands last without a source.
  const std::string expected =
      "connect-src ipc: http://ipc.localhost http://asset.localhost asset: quorvel-app://localhost "
      "https://a1.example https://a2.example https://tags.example; "
      "default-src 'self' customprotocol: asset:; "
      "img-src 'self' asset: http://asset.localhost https://img.example/ data: https://a1.example https://a2.example; "
      "media-src 'self' asset: http://asset.localhost; "
      "script-src 'self' 'unsafe-inline' https://tags.example " +
      std::string(hashes[0].source) + " " + std::string(hashes[1].source) +
      "; style-src 'unsafe-inline' 'self'; font-src";
  EXPECT_EQ(*served->csp, expected);
}

TEST(AppOrigin, APageWithInlineBlocksGetsTheirHashesToo) {
  const AssetProvider provider(platform::assets::embedded_table());
  const auto hashes = provider.hashes_for_page("/inline.html");
  // The table's two script hashes come first, then the page's own script and style. A page that
  // does not exist gets just the first two, as the last check shows.
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_EQ(hashes[2].kind, platform::assets::HashKind::Script);
  EXPECT_EQ(std::string(hashes[2].source), sha256_source("window.x = 1;"));
  EXPECT_EQ(hashes[3].kind, platform::assets::HashKind::Style);
  EXPECT_EQ(std::string(hashes[3].source), sha256_source("p{color:red}"));
  const auto csp = platform::app_origin::csp_header(platform::app_origin::directive_map(settings()), hashes);
  EXPECT_NE(csp.find("style-src 'unsafe-inline' 'self' " + sha256_source("p{color:red}")), std::string::npos) << csp;
  EXPECT_EQ(provider.hashes_for_page("/no-such-page.html").size(), 2u);
}

TEST(AppOrigin, AHashedDirectiveWithoutSelfGetsSelfFirst) {
  // This map has no 'self', so adding a hash must put it in front. With no hashes the directive
  // stays as configured.
  const platform::app_origin::DirectiveMap map = {{"script-src", {"https://x.example"}}};
  const platform::assets::CspHash h{platform::assets::HashKind::Script, "'sha256-abc'"};
  EXPECT_EQ(platform::app_origin::csp_header(map, std::span(&h, 1)),
            "script-src 'self' https://x.example 'sha256-abc'");
  EXPECT_EQ(platform::app_origin::csp_header(map, {}), "script-src https://x.example");
}

}  // namespace
