#include "model/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/utf8.h"

namespace model::json {
namespace {

// 0: written as it is; 1: needs an escape; 2: first byte of a multi-byte sequence.
constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// Where escaped text goes: appended to a string, or written at a place with room made for it.
struct ToString {
  std::string& out;
  void put(char c) { out.push_back(c); }
  void copy(const char* data, std::size_t size) { out.append(data, size); }
};
struct ToPlace {
  char* at;
  void put(char c) { *at++ = c; }
  void copy(const char* data, std::size_t size) {
    if (size == 0) return;  // an empty text's data may be null
    std::memcpy(at, data, size);
    at += size;
  }
};

template <class Out>
void escape(Out& out, unsigned char c) {
  switch (c) {
    case '"': out.copy("\\\"", 2); return;
    case '\\': out.copy("\\\\", 2); return;
    case '\b': out.copy("\\b", 2); return;
    case '\t': out.copy("\\t", 2); return;
    case '\n': out.copy("\\n", 2); return;
    case '\f': out.copy("\\f", 2); return;
    case '\r': out.copy("\\r", 2); return;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.copy(esc, 6);
    }
  }
}

// Lays out shortest digits the way the wire form wants them: plain decimals within a window of
// magnitudes, exponent form (no '+', no leading zeros) outside it.
void layout_shortest(std::string& out, const char* text, std::size_t size, int max_int_digits, int min_exponent) {
  // `text` is std::to_chars scientific output: [-]d[.ddd]e(+|-)xx
  std::size_t i = 0;
  if (text[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  char digits[32];
  int length = 0;
  for (; i < size && text[i] != 'e'; ++i) {
    if (text[i] != '.') digits[length++] = text[i];
  }
  int exponent = 0;
  std::from_chars(text + i + 1 + (text[i + 1] == '+' ? 1 : 0), text + size, exponent);
  const int kk = exponent + 1;  // 10^(kk-1) <= value < 10^kk
  const int k = kk - length;    // value = digits * 10^k
  if (k >= 0 && kk <= max_int_digits) {
    out.append(digits, length);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0", 2);
  } else if (kk > 0 && kk <= max_int_digits) {
    out.append(digits, kk);
    out.push_back('.');
    out.append(digits + kk, length - kk);
  } else if (kk > min_exponent && kk <= 0) {
    out.append("0.", 2);
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, length);
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, length - 1);
    }
    out.push_back('e');
    char exp[8];
    auto [end, ec] = std::to_chars(exp, exp + sizeof exp, kk - 1);
    out.append(exp, end);
  }
}

}  // namespace

namespace {

// True when one of the eight bytes of `word` needs a look: a control character, a quotation mark,
// a backslash, or the start or part of a multi-byte sequence.
bool needs_look(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return ((word - kOnes * 0x20) & ~word & kHigh) != 0 || has_zero(word ^ (kOnes * '"')) != 0 ||
         has_zero(word ^ (kOnes * '\\')) != 0 || (word & kHigh) != 0;
}

#if defined(__SSE2__)
// Where among the sixteen bytes at `p` the first one that needs a look stands; 16 when none does.
unsigned first_look(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Compared as signed bytes, those from 0x80 on are negative: one comparison finds them and the
  // control characters.
  const __m128i low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  const int mask = _mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(quote, backslash)));
  return mask == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask)));
}
#endif

// The JSON string literal of `text` (with the quotes) into `out`.
template <class Out>
void string_literal(Out& out, std::string_view text) {
  out.put('"');
  const char* data = text.data();
  std::size_t run = 0;  // start of the pending run of bytes written as they are
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    bool looked = false;  // the byte at i needs a look
#if defined(__SSE2__)
    // Sixteen bytes at a time, the common case of most texts, on to the first that needs a look.
    if (i + 16 <= n) {
      const unsigned plain = first_look(data + i);
      i += plain;
      if (plain == 16) continue;
      looked = true;
    }
#endif
    // Eight plain bytes at a time.
    if (!looked && i + 8 <= n) {
      uint64_t word = 0;
      std::memcpy(&word, data + i, 8);
      if (!needs_look(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(data[i]);
    const uint8_t cls = kClass[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      const std::size_t len = core::utf8_sequence_length(text, i);
      if (len != 0) {
        i += len;
        continue;
      }
      out.copy(data + run, i - run);
      out.copy("\xEF\xBF\xBD", 3);
      run = ++i;
      continue;
    }
    out.copy(data + run, i - run);
    escape(out, c);
    run = ++i;
  }
  out.copy(data + run, n - run);
  out.put('"');
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  ToString to{out};
  string_literal(to, text);
}

char* write_string(char* out, std::string_view text) {
  ToPlace to{out};
  string_literal(to, text);
  return to.at;
}

char* write_integer(char* out, int64_t value) { return std::to_chars(out, out + kIntegerRoom, value).ptr; }

void append_double(std::string& out, double value) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  layout_shortest(out, buf, static_cast<std::size_t>(end - buf), 16, -5);
}

void append_float(std::string& out, float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  layout_shortest(out, buf, static_cast<std::size_t>(end - buf), 13, -6);
}

void append_integer(std::string& out, int64_t value) {
  char buf[kIntegerRoom];
  out.append(buf, write_integer(buf, value));
}

void append_unsigned(std::string& out, uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

bool is_valid_utf8(std::string_view text) { return core::is_utf8(text); }

void JsonWriter::number(double value) {
  if (!std::isfinite(value)) return null();
  append_double(*out_, value);
}

void JsonWriter::number(float value) {
  if (!std::isfinite(value)) return null();
  append_float(*out_, value);
}

}  // namespace model::json
