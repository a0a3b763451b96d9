/*
 * Copies a text while replacing the parts of its URLs that may hold secrets with a mask. url_text
 * first tries the whole text as one URL; failing that, it goes from colon to colon, finds where
 * each URL begins and ends, and copies the prose between them unchanged. Both paths hand the URL
 * to append_url, which masks the user part and the fragment and leaves the query to
 * append_masked_query.
 */
#include "logging/url_text.h"

#include <algorithm>
#include <cstddef>

namespace logging {
namespace {

constexpr std::string_view kMask = "***";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool ends_url(char c) { return c == ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`'; }
bool is_trailing_punctuation(char c) {
  return c == ')' || c == ']' || c == '}' || c == '.' || c == ',' || c == ':' || c == ';' || c == '!';
}

// The ':' after a scheme that begins `text`, or npos. "word: text" is prose, not a URL.
std::size_t scheme_colon(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return std::string_view::npos;
  std::size_t i = 1;
  while (i < text.size() && is_scheme_char(text[i])) ++i;
  // Something other than a space must follow the colon, so "error: text" and a bare "https:" both
  // give npos.
  if (i + 1 >= text.size() || text[i] != ':' || text[i + 1] == ' ') return std::string_view::npos;
  return i;
}

// Separators and empty values stay visible: "a=1&b&c=" becomes "a=***&***&c=". The first "=" ends
// the key, so "k=a=b" becomes "k=***".
void append_masked_query(std::string& out, std::string_view query) {
  bool first = true;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    if (const std::size_t eq = part.find('='); eq != std::string_view::npos) {
      out.append(part.substr(0, eq + 1));
      if (eq + 1 < part.size()) out.append(kMask);
    } else if (!part.empty()) {
      out.append(kMask);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

// One URL that begins with its scheme, whose ':' is at `colon`.
void append_url(std::string& out, std::string_view url, std::size_t colon) {
  // Cutting here first keeps an "@" in the query from being taken for the end of a user part.
  const std::size_t cut = url.find_first_of("?#");
  const std::string_view head = url.substr(0, cut);
  // The authority: after the slashes (or backslashes, as browsers read them) up to the path. The
  // user part ends at its last "@", as URL parsers read it.
  std::size_t start = colon + 1;
  while (start < head.size() && (head[start] == '/' || head[start] == '\\')) ++start;
  const std::size_t stop = std::min(head.find_first_of("/\\", start), head.size());
  const std::size_t at = head.substr(start, stop - start).rfind('@');
  if (at == std::string_view::npos) {
    out.append(head);
  } else {
    out.append(head.substr(0, start));
    out.append(kMask);
    out.append(head.substr(start + at));
  }
  if (cut == std::string_view::npos) return;
  std::string_view rest = url.substr(cut);
  if (rest.front() == '?') {
    const std::size_t hash = rest.find('#');
    out += '?';
    // `hash` is counted from the "?", so the query is one shorter: in "?a=1#f" it is 4 and the
    // query is 3 characters.
    append_masked_query(out, rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
    rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  }
  if (!rest.empty()) {
    out += '#';
    if (rest.size() > 1) out.append(kMask);
  }
}

}  // namespace

std::string url_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t lead = 0;
  while (lead < text.size() && static_cast<unsigned char>(text[lead]) <= 0x20) ++lead;
  if (const std::size_t colon = scheme_colon(text.substr(lead)); colon != std::string_view::npos) {
    out.append(text.substr(0, lead));
    append_url(out, text.substr(lead), colon);
    return out;
  }
  std::size_t copied = 0;
  std::size_t colon = text.find(':');
  while (colon != std::string_view::npos) {
    // Walks back over scheme characters, but not into text already copied, then forward to the
    // first letter, since a scheme cannot begin with a digit or sign.
    std::size_t begin = colon;
    while (begin > copied && is_scheme_char(text[begin - 1])) --begin;
    while (begin < colon && !is_alpha(text[begin])) ++begin;
    const bool url = begin < colon && colon + 1 < text.size() && !ends_url(text[colon + 1]);
    if (!url) {
      colon = text.find(':', colon + 1);
      continue;
    }
    std::size_t end = colon + 1;
    while (end < text.size() && !ends_url(text[end])) ++end;
    while (end > colon + 1 && is_trailing_punctuation(text[end - 1])) --end;
    out.append(text.substr(copied, begin - copied));
    append_url(out, text.substr(begin, end - begin), colon - begin);
    copied = end;
    colon = text.find(':', end);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace logging
