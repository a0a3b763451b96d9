/*
 * Turns a release manifest into the release on offer, an empty optional when that version is not
 * newer than the running one, or an error. The versions are compared before the platform entry is
 * looked up, so a manifest with an equal or older version needs no entry for this platform. The
 * first step that fails ends the reading with its own message.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

#include "updater/semver.h"

namespace updater {
namespace {

// Chosen at compile time: a 32-bit x86 build reports "i686" even on a 64-bit processor.
const char* machine() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

core::Result<std::string> text_field(const nlohmann::json& object, const char* name, std::string_view where) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string())
    return core::fail("the release manifest has no text \"" + std::string(name) + "\"" + std::string(where));
  return it->get<std::string>();
}

// A value of another type, JSON null included, counts as absent and is no error.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string platform_key() { return std::string("linux-") + machine(); }

core::Result<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version,
                                                   std::string_view platform) {
  // The false turns parse exceptions off; malformed text gives a discarded value, which the next
  // check catches.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return core::fail(std::string("the release manifest is not a JSON object"));
  auto version = text_field(doc, "version", "");
  if (!version) return std::unexpected(version.error());
  auto offered = semver::parse(*version);
  if (!offered) return std::unexpected(offered.error());
  auto running = semver::parse(current_version);
  if (!running) return std::unexpected(running.error());
  // Equal versions compare as 0 and end here too.
  if (semver::compare(*offered, *running) <= 0) return std::optional<Release>();

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return core::fail(std::string("the release manifest has no \"platforms\""));
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return core::fail("the release manifest has no entry for the platform " + std::string(platform));
  const std::string where = " for the platform " + std::string(platform);
  auto url = text_field(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = text_field(*entry, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  return std::optional<Release>(Release{*version, optional_text(doc, "notes"), optional_text(doc, "pub_date"),
                                        std::move(*url), std::move(*signature)});
}

}  // namespace updater
