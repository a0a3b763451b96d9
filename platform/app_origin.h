#pragma once
// The app origin: how a request path of the webview (or of a browser in serve mode) becomes one
// embedded file, and the Content-Security-Policy header that every HTML page carries.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.h"

namespace platform::app_origin {

// The hosts are build settings; the app origin depends on the transport
// ("quorvel-app://localhost" in the window, "http://127.0.0.1:PORT" in serve mode).
struct CspSettings {
  std::string app_origin;
  std::string analytics_host_1;
  std::string analytics_host_2;
  std::string tag_manager_host;
  std::string image_host;
};

// The settings this build was configured with, for the given app origin.
CspSettings build_csp_settings(std::string app_origin);

// Directive name -> its sources, in a fixed order.
using DirectiveMap = std::vector<std::pair<std::string, std::vector<std::string>>>;
DirectiveMap directive_map(const CspSettings& settings);

// "name src src; name src; ..." with the hashes appended to "script-src" or "style-src"
// ("'self'" added first where a directive that gets hashes lacks it).
std::string csp_header(const DirectiveMap& directives, std::span<const assets::CspHash> hashes);

// Lenient percent-decoding: a malformed escape stays as it is.
std::string percent_decode(std::string_view text);

struct Served {
  std::string key;  // the key that was found
  std::string body;
  std::string content_type;
  std::optional<std::string> csp;  // for HTML pages only
};

// Resolution order: the key itself, key + ".html", key + "/index.html", then "/index.html".
// nullopt (logged) when not even the page exists.
std::optional<Served> resolve(const assets::AssetProvider& provider, const DirectiveMap& directives,
                              std::string_view request_path);

}  // namespace platform::app_origin
