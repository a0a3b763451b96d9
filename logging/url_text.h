#pragma once
// URLs and links as log lines show them. Download links, item API answers and update packages may
// carry signed values (tokens, signatures) in their queries, fragments or user parts, and a log
// line must never carry those: every log site that may write a URL or a link writes it through
// url_text.
#include <string>
#include <string_view>

namespace logging {

// The form: scheme, host, port and path are kept, as are the query's keys; each query value, a
// query part without a key, the fragment and the user part are written "***"
// ("https://h/f.zip?token=***&x=***#***", "https://***@h/"). The keys stay because they tell a
// reader which parts a link carried (an unknown key, a missing `dlurl`); secrets live in values.
//
// A text that begins with a scheme (after the leading spaces and controls a URL parser skips) is
// one URL: everything after its first "?" or "#" is its query and fragment, whether or not the rest
// parses. Any other text is prose (an error text, a debug form, an answer body): each URL inside it,
// from its scheme to the next space, quotation mark or angle bracket (trailing punctuation left
// out), is written as above and the rest is kept. A percent-encoded "?" is not a delimiter.
std::string url_text(std::string_view text);

}  // namespace logging
