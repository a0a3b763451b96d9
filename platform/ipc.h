#pragma once
// The envelope both transports answer a call with: {"status":"ok","data":…} or
// {"status":"error","error":…}.
#include <string>
#include <string_view>

#include "platform/serve.h"

namespace platform::ipc {

// Built in the answer's own buffer: the text is moved in and wrapped, not copied (a large answer
// would otherwise stand in memory twice or three times while it is sent).
std::string envelope(serve::Reply&& reply);
// The text before and after the reply's JSON in its envelope, for a transport that sends the three
// pieces as they are (the answer is then neither moved nor copied).
std::string_view envelope_head(bool ok);
inline constexpr std::string_view kEnvelopeTail = "}";
// A JSON string literal with the system's escapes.
std::string json_string(std::string_view text);
// `text` with every malformed UTF-8 sequence replaced by U+FFFD, for texts that echo a request's
// bytes (an answer must stay valid JSON and valid UTF-8 whatever was sent).
std::string lossy_utf8(std::string_view text);

}  // namespace platform::ipc
