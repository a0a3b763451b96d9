/*
 * Turns a request path into one embedded file and, for an HTML page, builds the policy header sent
 * with it. The path is percent-decoded, normalised to an asset key and tried against the provider
 * under up to four names, so an unknown route ends at the start page. The directive map is made
 * beforehand and only read during a lookup: a page's hashes go into copies of its source lists.
 */
#include "platform/app_origin.h"

#include <algorithm>

#include <fmt/format.h>

#include "logging/log.h"

namespace platform::app_origin {
namespace {

constexpr std::string_view kTarget = "platform::app_origin";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A blank at position 0 is only stripped, so runs of blanks give no empty entries; without a
// further blank, substr takes the remainder.
std::vector<std::string> split_sources(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto blank = text.find(' ');
    if (blank != 0) out.emplace_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return out;
}

// A leading "/" and the path's normal components joined by "/" (empty and "." components go).
std::string make_key(std::string_view path) {
  std::string key;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return key.empty() ? "/" : key;
}

}  // namespace

// The values are matched to the fields by position and all are strings, so their order must follow
// CspSettings.
CspSettings build_csp_settings(std::string app_origin) {
  return CspSettings{std::move(app_origin), QUORVEL_ANALYTICS_HOST_1, QUORVEL_ANALYTICS_HOST_2,
                     QUORVEL_TAG_MANAGER_HOST, QUORVEL_MARKETPLACE_IMAGE_HOST};
}

DirectiveMap directive_map(const CspSettings& s) {
  DirectiveMap map;
  map.emplace_back("connect-src",
                   std::vector<std::string>{"ipc:", "http://ipc.localhost", "http://asset.localhost",
                                            "asset:", s.app_origin, "https://" + s.analytics_host_1,
                                            "https://" + s.analytics_host_2, "https://" + s.tag_manager_host});
  map.emplace_back("default-src", split_sources("'self' customprotocol: asset:"));
  map.emplace_back(
      "img-src", std::vector<std::string>{"'self'", "asset:", "http://asset.localhost", "https://" + s.image_host + "/",
                                          "data:", "https://" + s.analytics_host_1, "https://" + s.analytics_host_2});
  map.emplace_back("media-src", split_sources("'self' asset: http://asset.localhost"));
  map.emplace_back("script-src",
                   std::vector<std::string>{"'self'", "'unsafe-inline'", "https://" + s.tag_manager_host});
  map.emplace_back("style-src", split_sources("'unsafe-inline' 'self'"));
  // With no sources the header carries the bare name, which in a policy allows no font at all.
  map.emplace_back("font-src", std::vector<std::string>{});
  return map;
}

std::string csp_header(const DirectiveMap& directives, std::span<const assets::CspHash> hashes) {
  std::string out;
  for (const auto& [name, base] : directives) {
    std::vector<std::string> sources = base;
    const bool script = name == "script-src";
    const bool style = name == "style-src";
    if (script || style) {
      bool any = false;
      for (const auto& h : hashes) {
        // True when the hash belongs to the other directive: for style-src, script is false, so a
        // Script hash gives true != false and is skipped.
        if ((h.kind == assets::HashKind::Script) != script) continue;
        if (!any && std::find(sources.begin(), sources.end(), "'self'") == sources.end())
          sources.insert(sources.begin(), "'self'");
        any = true;
        sources.emplace_back(h.source);
      }
    }
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& src : sources) {
      out += ' ';
      out += src;
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: in "%41" i + 2 is 2, below the size 3, and 4 * 16 + 1
    // gives 'A'. The output is not decoded again, so "%2541" becomes "%41".
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::optional<Served> resolve(const assets::AssetProvider& provider, const DirectiveMap& directives,
                              std::string_view request_path) {
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  // Decoding comes before the split into components, so "%2F" separates like a written slash:
  // "/a%2Fb" gives the key "/a/b".
  std::string path = percent_decode(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);
  const std::string key = make_key(path);

  // "/docs/" is tried as "/docs", "/docs.html", "/docs/index.html" and "/index.html". A file whose
  // stream fails to decompress counts as missing and also moves on to the next.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    auto bytes = provider.get(candidates[i]);
    if (!bytes) {
      if (i + 1 < std::size(candidates))
        logging::debug(kTarget, "Asset `{}` not found; fallback to {}", path, candidates[i + 1]);
      continue;
    }
    // Key and type come from the candidate found, not from the request: an unknown "/x.js"
    // answered by the start page goes out as HTML with a policy.
    Served served{candidates[i], std::move(*bytes), std::string(assets::content_type_for(candidates[i])), std::nullopt};
    if (served.key.ends_with(".html")) {
      served.content_type = "text/html";
      const auto hashes = provider.hashes_for_page(served.key);
      served.csp = csp_header(directives, hashes);
    }
    return served;
  }
  logging::error(kTarget, "{}", fmt::format("asset not found: {}", path));
  return std::nullopt;
}

}  // namespace platform::app_origin
