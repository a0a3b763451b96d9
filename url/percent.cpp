/*
 * Writes and reads percent-encoded text for the URL parser and for form queries. Encoding looks at
 * one byte at a time, with the set deciding which bytes become escapes. A form query is split on
 * its raw text first and each part decoded afterwards, so an escaped "&" or "=" does not split a
 * pair; the decoded bytes are then made valid UTF-8.
 */
#include "url/percent.h"

#include "core/utf8.h"
#include "url/url.h"

namespace url::detail {

// "%" is in none of the sets, so escapes already in the text pass through unchanged. Bytes from
// 0x7F up are in all of them, so a multi-byte character can be encoded one byte at a time.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0Control) return false;
  if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' ||
         c == '|';
}

void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (!in_encode_set(c, set)) {
      out.push_back(ch);
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
}

}  // namespace url::detail

namespace url {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs both digits: "%zz" and a final "%4" are copied as they stand.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string utf8_lossy(std::string_view text) {
  if (core::is_utf8(text)) return std::string(text);
  std::string out;
  const auto bytes = core::utf8_bytes(text);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto sequence = core::utf8_sequence_at(bytes, i);
    if (sequence.valid)
      out.append(text.substr(i, sequence.length));
    else
      out += "\xEF\xBF\xBD";
    i += sequence.length;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view part) {
    // Plus signs become spaces before the escapes are decoded, so "%2B" still yields a real plus.
    std::string spaced(part);
    for (char& c : spaced)
      if (c == '+') c = ' ';
    return utf8_lossy(percent_decode(spaced));
  };
  std::size_t start = 0;
  // A start equal to the size gives one last empty piece, which is skipped: the case of an empty
  // query or a trailing "&".
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view piece = query.substr(start, amp - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        pairs.emplace_back(decode(piece), std::string());
      else
        pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    }
    start = amp + 1;
  }
  return pairs;
}

}  // namespace url
