/*
 * Lower-cases names and orders folder entries by the result. Text with a byte above ASCII is
 * repaired to valid UTF-8, decoded to code points and mapped one by one, with two characters
 * handled apart because the one-to-one GLib mapping cannot settle them. The pairwise comparison
 * and the sort must keep the same rules, so a change to one belongs in the other.
 */
#include "file/dir_entry.h"

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <numeric>

#include "logging/path_text.h"

namespace file::dir_entry {
namespace {

constexpr gunichar kCapitalSigma = 0x03A3;
constexpr gunichar kSmallSigma = 0x03C3;
constexpr gunichar kFinalSigma = 0x03C2;
constexpr gunichar kCapitalIWithDot = 0x0130;

bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// Marks, format characters, modifiers and the apostrophe-like word-internal punctuation.
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL: return true;
    default: break;
  }
  switch (c) {
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x0387:
    case 0x055F:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A: return true;
    default: return false;
  }
}

// The first character that is not case-ignorable, looking from `from` in the given direction, is
// cased.
bool cased_beside(const std::vector<gunichar>& chars, std::size_t from, bool forward) {
  if (forward) {
    for (std::size_t i = from; i < chars.size(); ++i) {
      // Ignorable is asked first, so a modifier letter is skipped even where GLib also calls it
      // lower case.
      if (!is_case_ignorable(chars[i])) return is_cased(chars[i]);
    }
  } else {
    // The test runs before the decrement: the scan starts at from - 1, and from == 0 ends it
    // without wrapping the unsigned index.
    for (std::size_t i = from; i-- > 0;) {
      if (!is_case_ignorable(chars[i])) return is_cased(chars[i]);
    }
  }
  return false;
}

void append_utf8(std::string& out, gunichar c) {
  // g_unichar_to_utf8 writes at most six bytes and no terminating NUL, so the returned length has
  // to be used.
  char buffer[8];
  const int length = g_unichar_to_utf8(c, buffer);
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string to_lowercase(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
  }
  // The GLib decoding below does not check its input and needs valid UTF-8, so invalid text is
  // replaced before the loop.
  std::string valid = logging::is_utf8(text) ? std::string(text) : logging::utf8_lossy(text);
  std::vector<gunichar> chars;
  chars.reserve(valid.size());
  for (const char *p = valid.data(), *end = p + valid.size(); p < end; p = g_utf8_next_char(p)) {
    chars.push_back(g_utf8_get_char(p));
  }
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const gunichar c = chars[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (c == kCapitalIWithDot) {
      out += 'i';
      append_utf8(out, 0x0307);
    } else if (c == kCapitalSigma) {
      // Final means a cased letter before and none after, with ignorables skipped. In "ΑΣ" the
      // sigma at index 1 has Α before it and nothing after, giving ς; in "ΑΣ'Α" the scan passes
      // the apostrophe, finds Α and gives σ.
      const bool final = cased_beside(chars, i, false) && !cased_beside(chars, i + 1, true);
      append_utf8(out, final ? kFinalSigma : kSmallSigma);
    } else {
      append_utf8(out, g_unichar_tolower(c));
    }
  }
  return out;
}

std::weak_ordering compare_dir_entries(const DirEntry& a, const DirEntry& b) {
  if (a.is_directory != b.is_directory) return a.is_directory ? std::weak_ordering::less : std::weak_ordering::greater;
  const std::string x = to_lowercase(a.name);
  const std::string y = to_lowercase(b.name);
  const int c = x.compare(y);  // char_traits<char> compares as unsigned bytes
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

void sort_dir_entries(std::vector<DirEntry>& entries) {
  // The same order as compare_dir_entries, with each name lower-cased once instead of per comparison.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(to_lowercase(entry.name));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Indices are sorted instead of entries, so keys[i] keeps belonging to entries[i]. For the file
  // "b", the folder "C" and the file "A", the keys are "b", "c", "a" and the order becomes 1, 2,
  // 0.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    if (entries[i].is_directory != entries[j].is_directory) return entries[i].is_directory;
    return keys[i] < keys[j];
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  // Moving waits until the sort is over, as the comparator reads the entries; each index occurs
  // once, so no entry is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace file::dir_entry
