// Fuzzes what the update host sends: the release manifest, the minisign signature and key texts,
// and semantic versions. Besides never crashing, a version that reads compares equal to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)updater::read_manifest(text, "0.2.0", "linux-x86_64");
  if (auto version = updater::semver::parse(text)) {
    if (updater::semver::compare(*version, *version) != 0) __builtin_trap();
  }
  auto signature = updater::minisign::parse_signature(text);
  auto key = updater::minisign::parse_public_key(text);
  // Random bytes never verify.
  if (signature && key && updater::minisign::verify(*key, *signature, text)) __builtin_trap();
  return 0;
}
