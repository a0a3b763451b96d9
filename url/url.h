#pragma once
// A URL parser that follows the WHATWG URL Standard for absolute URLs (no base): special-scheme
// hosts lower-cased, "\" read as "/" in special URLs, the IPv4 forms (hex, octal, fewer parts),
// IPv6 literals, opaque hosts and paths, the percent-encode sets, and the standard serialisation.
// Links and download URLs come from outside the program, so the parse is done here, where the
// result is known byte for byte, and never by a looser RFC 3986 reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace url {

enum class HostKind {
  Domain,  // a special URL's domain, lower-cased and in its ASCII form
  Opaque,  // a non-special URL's host, kept as written (percent-encoded)
  Ipv4,
  Ipv6,
};

struct Host {
  HostKind kind = HostKind::Domain;
  std::string text;  // the serialised host; an IPv6 address in brackets
};

class Url {
 public:
  // The whole URL as the standard serialises it (Node's `href`).
  std::string href() const;
  const std::string& scheme() const { return scheme_; }
  bool special() const { return special_; }
  // None when the URL has no host; an empty host ("quorvel://?x") is a host of empty text.
  const std::optional<Host>& host() const { return host_; }
  std::optional<uint16_t> port() const { return port_; }
  // Host and port as `URL.host` gives them ("" without a host).
  std::string host_and_port() const;
  // The serialised path (`URL.pathname`).
  std::string pathname() const;
  // True for a URL whose path is opaque ("mailto:x", "quorvel:itemImport"), which cannot be a base.
  bool opaque_path() const { return opaque_path_.has_value(); }
  // The path's segments (empty for an opaque path).
  const std::vector<std::string>& path_segments() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // `URL.search`: "" without a query or with an empty one, else "?" + the query.
  std::string search() const;

 private:
  friend class Parser;
  std::string scheme_;
  bool special_ = false;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The reasons a parse fails, as their texts read.
namespace reason {
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kIdnaError = "invalid international domain name";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
inline constexpr std::string_view kOverflow = "URLs more than 4 GB are not supported";
inline constexpr std::string_view kInvalidCharacter = "invalid URL character";
}  // namespace reason

// Parses `input` as an absolute URL. Bytes that are not well-formed UTF-8 are read as U+FFFD.
core::Result<Url> parse(std::string_view input);

// `parse` for a text that is handed on as it stands (to curl, to the desktop's default handler),
// so that what was parsed is what is sent. Fails with "invalid URL character" unless the text is
// made of the characters a URL is written with in ASCII (letters, digits, "-._~:/?#[]@!$&'()*+,;="
// and "%" starting an escape): nothing the parser strips or drops (spaces, controls), reads as
// another ("\" as "/") or has to percent-encode.
core::Result<Url> parse_as_written(std::string_view input);

// The application/x-www-form-urlencoded parse of a query: pairs split at "&" (empty pieces
// dropped), each at its first "=", "+" read as a space, percent escapes decoded, the bytes read as
// UTF-8 with ill-formed sequences replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view query);

// "%" followed by two hex digits becomes that byte; anything else is kept.
std::string percent_decode(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace url
