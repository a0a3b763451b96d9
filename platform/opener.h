#pragma once
// Opening a URL in the user's default program, through GIO's default handlers and never through
// a shell. Only the opener's URL scope passes: http:, https:, mailto: and tel: (never a file
// path, a file: URL or another program's scheme).
#include <string_view>

#include "core/result.h"

namespace platform::opener {

// The scope "mailto:*", "tel:*", "http://*", "https://*", on a URL that parses as one.
bool url_allowed(std::string_view url);

// Refuses what the scope does not admit; otherwise hands the URL to the default handler.
core::Result<void> open_url(std::string_view url);

}  // namespace platform::opener
