#include "url/host.h"

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uidna.h>

#include "url/percent.h"

namespace url::detail {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hex_value(char c) {
  if (is_ascii_digit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

bool forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool forbidden_domain_code_point(char c) {
  const auto u = static_cast<unsigned char>(c);
  return forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// ---- IPv6 ----

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_ascii_hex(input[p])) {
      value = value * 16 + hex_value(input[p]);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (p >= n || !is_ascii_digit(input[p])) return std::nullopt;
        while (p < n && is_ascii_digit(input[p])) {
          const auto number = static_cast<unsigned>(input[p] - '0');
          if (!piece)
            piece = number;
          else if (*piece == 0)
            return std::nullopt;
          else
            piece = *piece * 10 + number;
          if (*piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    char buffer[4];
    int k = 0;
    unsigned v = address[i];
    do {
      buffer[k++] = kHex[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (k > 0) out.push_back(buffer[--k]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- IPv4 ----

// An IPv4 part in its radix ("0x" hex, leading "0" octal, else decimal); values beyond 2^32 are
// capped there, which every caller refuses.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  uint64_t value = 0;
  constexpr uint64_t kCap = (uint64_t{1} << 32) + 1;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
      if (digit >= radix) return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2))
      if (!is_ascii_hex(c)) return false;
    return true;
  }
  return false;
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::size_t n = numbers.size();
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- Domain to ASCII (UTS #46 by ICU) ----

// The URL Standard's flags: nontransitional processing, the bidi and joiner rules, no STD3 rules.
// CheckHyphens and VerifyDnsLength are off there, which ICU has no flags for: the errors those two
// checks would raise are dropped from its answer instead.
constexpr uint32_t kUts46Options =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// ICU's UTS #46 object is immutable once made and may be used from any thread. Null when ICU
// cannot make it (no data): then every domain that needs it fails.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(kUts46Options, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

struct Uts46Answer {
  std::string text;  // UTF-8; a label in error is marked with U+FFFD
  uint32_t errors = 0;
};

// One ICU conversion of a whole domain name, to ASCII or to Unicode. None when ICU itself fails.
std::optional<Uts46Answer> uts46_convert(std::string_view name, bool to_unicode) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || name.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  const auto convert = to_unicode ? uidna_nameToUnicodeUTF8 : uidna_nameToASCII_UTF8;
  std::string out(name.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = convert(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || length < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return Uts46Answer{std::move(out), info.errors};
  }
  return std::nullopt;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
         label[2] == '-' && label[3] == '-';
}

std::string join_labels(const std::vector<std::string_view>& labels) {
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    out += labels[i];
  }
  return out;
}

// ICU (72) refuses a bare "xn--" label, whose Punycode part is empty, and marks it "xn--" U+FFFD;
// the current URL Standard keeps it as "xn--". The name is read again with those labels empty, so
// that ICU still checks the rest of it (the bidi rule spans the whole name); `bare` gets their
// places, for restore_bare_ace_labels. None when the name has no such label.
std::optional<Uts46Answer> with_bare_ace_labels_emptied(const std::string& marked, std::vector<std::size_t>& bare) {
  static constexpr std::string_view kMarkedBare = "xn--\xEF\xBF\xBD";
  auto labels = split_dots(marked);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] != kMarkedBare) continue;
    bare.push_back(i);
    labels[i] = {};
  }
  if (bare.empty()) return std::nullopt;
  return uts46_convert(join_labels(labels), false);
}

// `ascii` with the labels at `bare` (empty there) written "xn--" again.
std::optional<std::string> restore_bare_ace_labels(const std::string& ascii, const std::vector<std::size_t>& bare) {
  auto labels = split_dots(ascii);
  for (std::size_t i : bare) {
    if (i >= labels.size() || !labels[i].empty()) return std::nullopt;
    labels[i] = "xn--";
  }
  return join_labels(labels);
}

// Without CheckHyphens a label must not begin with "xn--" once processed: a Punycode label that
// decodes to "xn--…", or one written so with other characters. ICU sees only the hyphens there.
bool has_processed_ace_label(const std::string& ascii) {
  auto unicode = uts46_convert(ascii, true);
  if (!unicode) return true;
  for (std::string_view label : split_dots(unicode->text))
    if (starts_with_ace_prefix(label)) return true;
  return false;
}

}  // namespace

core::Result<std::string> domain_to_ascii(std::string_view domain) {
  // An ASCII name without "xn--" labels needs no Unicode processing: lower-casing is its whole
  // conversion (the checks left on cannot fail on it).
  if (is_ascii(domain)) {
    bool ace = false;
    for (std::string_view label : split_dots(domain)) ace = ace || starts_with_ace_prefix(label);
    if (!ace) {
      std::string out(domain);
      for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      return out;
    }
  }
  auto answer = uts46_convert(domain, false);
  if (!answer) return core::fail(std::string(reason::kIdnaError));
  std::vector<std::size_t> bare;
  if ((answer->errors & ~kIgnoredErrors) == UIDNA_ERROR_INVALID_ACE_LABEL) {
    if (auto again = with_bare_ace_labels_emptied(answer->text, bare)) answer = std::move(again);
  }
  if (!answer || (answer->errors & ~kIgnoredErrors) != 0) return core::fail(std::string(reason::kIdnaError));
  if ((answer->errors & UIDNA_ERROR_HYPHEN_3_4) != 0 && has_processed_ace_label(answer->text))
    return core::fail(std::string(reason::kIdnaError));
  if (bare.empty()) return std::move(answer->text);
  auto restored = restore_bare_ace_labels(answer->text, bare);
  if (!restored) return core::fail(std::string(reason::kIdnaError));
  return std::move(*restored);
}

core::Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return core::fail(std::string(reason::kInvalidIpv6));
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return core::fail(std::string(reason::kInvalidIpv6));
    return Host{HostKind::Ipv6, serialize_ipv6(*address)};
  }
  if (is_opaque) {
    for (char c : input)
      if (forbidden_host_code_point(c)) return core::fail(std::string(reason::kInvalidDomainCharacter));
    std::string out;
    percent_encode_into(out, input, EncodeSet::C0Control);
    return Host{HostKind::Opaque, std::move(out)};
  }
  const std::string domain = url::utf8_lossy(url::percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  if (ascii->empty()) return core::fail(std::string(reason::kEmptyHost));
  for (char c : *ascii)
    if (forbidden_domain_code_point(c)) return core::fail(std::string(reason::kInvalidDomainCharacter));
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return core::fail(std::string(reason::kInvalidIpv4));
    return Host{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace url::detail
