/*
 * Decides what a downloaded file is called and whether that name may be used. The import code
 * calls the resolver only for downloads whose link gave no name, then puts given and built names
 * alike through the plain-name check before joining them to the item folder.
 */
#include "app/deep_link/file_names.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "url/url.h"

namespace app::deep_link {
namespace {

constexpr std::string_view kTarget = "quorvel_client_lib::deep_link::definitions";

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the searched set; built from the bare literal, the view
  // would end before it.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

core::Result<std::string> resolve_track_filename(std::string_view url_text, std::size_t index,
                                                 const TrackLists& tracks) {
  auto parsed = url::parse(url_text);
  if (!parsed) return core::fail("Failed to parse URL: " + parsed.error());
  const std::string unresolved = fmt::format("Failed to resolve filename from tracks: {}", url_text);
  if (!tracks || tracks->empty()) {
    logging::warn(kTarget, "{}", unresolved);
    return core::fail(unresolved);
  }
  if (parsed->opaque_path() || parsed->path_segments().empty()) {
    const std::string text = fmt::format("Failed to get extension from download URL: {}", url_text);
    logging::warn(kTarget, "{}", text);
    return core::fail(text);
  }
  const std::string& last = parsed->path_segments().back();
  const std::size_t dot = last.rfind('.');
  const std::string extension = dot == std::string::npos ? last : last.substr(dot + 1);
  const auto& first = tracks->front();
  if (index >= first.size()) {
    logging::warn(kTarget, "{}", unresolved);
    return core::fail(unresolved);
  }
  // Index 1, title "Rain" and a last segment "2.ogg" give "00-01 Rain.ogg". The title goes in
  // unchecked, so callers must still check the result.
  return fmt::format("00-{:02} {}.{}", index, first[index].title, extension);
}

}  // namespace app::deep_link
