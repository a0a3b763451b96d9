// The host parser of special URLs against ICU's own UTS #46 answer for the same decoded text:
// where both accept a domain they give the same ASCII form. The parser may keep a name ICU refuses
// only for a bare "xn--" label, which the URL Standard keeps. Every accepted host is ASCII, holds no
// forbidden code point and reads back as itself; opaque hosts take any bytes without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unicode/uidna.h>

#include "url/host.h"
#include "url/url.h"

namespace {

// ICU's answer with the URL Standard's flags, the errors of the checks it leaves off dropped; none
// when ICU refuses the name.
bool icu_to_ascii(const std::string& domain, std::string& out) {
  static UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    if (U_FAILURE(status)) std::abort();
    return made;
  }();
  constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  // Measured first, then written.
  const int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), nullptr, 0, &info, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<std::size_t>(length), '\0');
  info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(), length, &info, &status);
  return U_SUCCESS(status) && (info.errors & ~kIgnored) == 0;
}

bool has_bare_ace_label(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (text.substr(start, dot == std::string_view::npos ? dot : dot - start) == "xn--") return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)url::detail::parse_host(input, true);
  const auto host = url::detail::parse_host(input, false);
  if (!host) return 0;
  for (const char c : host->text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u <= 0x20 || u == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
      if (!(host->kind == url::HostKind::Ipv6 && (c == '[' || c == ']' || c == ':'))) std::abort();
    }
  }
  const auto again = url::detail::parse_host(host->text, false);
  if (!again || again->text != host->text || again->kind != host->kind) std::abort();
  if (host->kind != url::HostKind::Domain) return 0;
  std::string icu;
  if (icu_to_ascii(url::utf8_lossy(url::percent_decode(input)), icu)) {
    if (icu != host->text) std::abort();
  } else if (!has_bare_ace_label(host->text)) {
    std::abort();
  }
  return 0;
}
