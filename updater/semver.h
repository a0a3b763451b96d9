#pragma once
// Semantic versions ("1.2.3", "1.2.3-rc.1+build"), compared by the precedence rules of semantic
// versioning: build metadata is ignored, a pre-release sorts before its release.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace updater::semver {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;
};

// A leading "v" is allowed; anything else that is not a semantic version fails with
// "invalid version: " and the text.
core::Result<Version> parse(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace updater::semver
