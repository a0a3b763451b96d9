#pragma once
// The host parser of the URL Standard: IPv6 literals, opaque hosts of non-special URLs, and the
// domains of special URLs with their IPv4 forms.
#include <string_view>

#include "core/result.h"
#include "url/url.h"

namespace url::detail {

// `input` is the host as it stood between the authority's delimiters, not yet decoded.
core::Result<Host> parse_host(std::string_view input, bool is_opaque);

// The URL Standard's domain to ASCII (not strict): UTS #46 processing by ICU, nontransitional, with
// the bidi and joiner rules, without STD3 rules, hyphen checks or DNS lengths. Fails with
// "invalid international domain name"; the caller checks for an empty result.
core::Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace url::detail
