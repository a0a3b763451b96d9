#include "url/host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8.h"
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

// ---- Punycode (RFC 3492) ----

constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 128;

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

char encode_digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::string> punycode_encode(const std::u32string& input) {
  std::string output;
  for (char32_t c : input)
    if (c < 0x80) output.push_back(static_cast<char>(c));
  const auto basic = static_cast<uint32_t>(output.size());
  uint32_t handled = basic;
  if (basic > 0) output.push_back('-');
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    const uint64_t step = uint64_t{m - n} * (handled + 1);
    if (step > UINT32_MAX - delta) return std::nullopt;
    delta += static_cast<uint32_t>(step);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        const uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
        if (q < t) break;
        output.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      output.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return output;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  std::size_t start = 0;
  if (const std::size_t dash = input.rfind('-'); dash != std::string_view::npos) {
    for (std::size_t i = 0; i < dash; ++i) {
      if (static_cast<unsigned char>(input[i]) >= 0x80) return std::nullopt;
      output.push_back(static_cast<unsigned char>(input[i]));
    }
    start = dash + 1;
  }
  uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (std::size_t in = start; in < input.size();) {
    const uint32_t old_i = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      uint32_t digit = 0;
      if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0' + 26);
      else if (c >= 'a' && c <= 'z')
        digit = static_cast<uint32_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z')
        digit = static_cast<uint32_t>(c - 'A');
      else
        return std::nullopt;
      if (digit > (UINT32_MAX - i) / w) return std::nullopt;
      i += digit * w;
      const uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
      if (digit < t) break;
      if (w > UINT32_MAX / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const uint32_t length = static_cast<uint32_t>(output.size()) + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > UINT32_MAX - n) return std::nullopt;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  const auto bytes = core::utf8_bytes(text);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto sequence = core::utf8_sequence_at(bytes, i);
    out.push_back(sequence.valid ? core::utf8_code_point(bytes.data() + i, sequence.length) : U'\uFFFD');
    i += sequence.length;
  }
  return out;
}

// The few mappings of the international-domain processing that matter for hosts typed by people:
// ASCII and full-width letters lower-cased, full-width and ideographic full stops as dots, default
// ignorable marks removed. Other characters are kept as they are.
std::u32string map_domain(const std::u32string& input) {
  std::u32string out;
  for (char32_t c : input) {
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c == 0x3002 || c == 0xFF61) c = '.';
    if (c == 0x00AD || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200B) continue;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    out.push_back(c);
  }
  return out;
}

// Code points no domain may hold: controls, the replacement character (which stands for bytes
// that were no UTF-8), surrogates and noncharacters.
bool disallowed(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF) ||
         (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

core::Result<std::string> domain_to_ascii(std::string_view domain) {
  const std::u32string mapped = map_domain(code_points(domain));
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = mapped.find(U'.', start);
    const std::u32string label = mapped.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
    bool ascii = true;
    for (char32_t c : label) ascii = ascii && c < 0x80;
    if (ascii) {
      std::string text(label.begin(), label.end());
      if (text.size() >= 4 && text.starts_with("xn--")) {
        auto decoded = punycode_decode(std::string_view(text).substr(4));
        if (!decoded || decoded->empty()) return core::fail(std::string(reason::kIdnaError));
        for (char32_t c : *decoded)
          if (disallowed(c)) return core::fail(std::string(reason::kIdnaError));
        // A Punycode label must be the encoding of what the mapping would keep as it is.
        if (map_domain(*decoded) != *decoded) return core::fail(std::string(reason::kIdnaError));
      }
      out += text;
    } else {
      for (char32_t c : label)
        if (disallowed(c)) return core::fail(std::string(reason::kIdnaError));
      auto encoded = punycode_encode(label);
      if (!encoded) return core::fail(std::string(reason::kIdnaError));
      out += "xn--" + *encoded;
    }
    if (dot == std::u32string::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  return out;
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
