#pragma once
// The release manifest: {"version", "notes", "pub_date", "platforms": {"<os>-<arch>": {"url",
// "signature"}}}, and the release it offers this build, if newer than the running version.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace updater {

struct Release {
  std::string version;  // as the manifest gives it
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the package
  std::string signature;  // minisign, as text or base64 of it
};

// "linux-x86_64", "linux-aarch64", …: the manifest entry this build reads.
std::string platform_key();

// A release newer than `current_version` for `platform`, nullopt when the manifest's is not newer.
core::Result<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version,
                                                   std::string_view platform);

}  // namespace updater
