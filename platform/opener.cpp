/*
 * Decides whether a URL may be opened and hands it to GIO. The text must parse as a URL and match
 * a scope pattern before anything is launched. Environment changes go into the launch context, so
 * this process keeps its own variables.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "core/own_environment.h"
#include "url/url.h"

namespace platform::opener {
namespace {

constexpr std::string_view kScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// '*' stands for any run of characters; everything else matches itself.
bool glob(std::string_view pattern, std::string_view text) {
  // star is the last '*' met and mark the end of its run. On a mismatch the run grows by one
  // character and matching resumes after the star; earlier stars never need revisiting.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool url_allowed(std::string_view url) {
  if (!url::parse_as_written(url)) return false;
  for (auto pattern : kScope)
    if (glob(pattern, url)) return true;
  return false;
}

core::Result<void> open_url(std::string_view url) {
  if (!url_allowed(url)) return core::fail(fmt::format("Not allowed to open url {}", url));
  // GIO needs a terminated string, which a string_view does not promise.
  const std::string text(url);
  // The browser makes its own rendering choices, not the window's.
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : core::own_environment::names()) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) {
    std::string message = fmt::format("Failed to open url {}: {}", url, error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return core::fail(std::move(message));
  }
  return {};
}

}  // namespace platform::opener
