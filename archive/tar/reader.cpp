/*
 * Walks a tar stream as 512-byte headers, each followed by content and padding. next() first
 * discards what the caller left of the current entry, then reads headers until one describes a
 * real entry, folding any extension records before it into that entry's name and size. read() and
 * read_all() serve the content that `left_` still allows. The stream only moves forward, so
 * `left_` and `padding_` must match its position exactly, or the following header would be read
 * from the wrong place.
 */
#include "archive/tar/reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/bytes.h"

namespace archive::tar {
namespace {

constexpr std::size_t kBlock = 512;

// A field that fills its whole length has no NUL, hence the bounded search. The view points into
// `block` and is valid only as long as that is.
std::string_view field(const std::uint8_t* block, std::size_t offset, std::size_t length) {
  const char* start = reinterpret_cast<const char*>(block + offset);
  const void* nul = std::memchr(start, 0, length);
  return std::string_view(start, nul ? static_cast<const char*>(nul) - start : length);
}

// An octal number (spaces or NULs around it) or, with the high bit of the first byte set, the
// base-256 form GNU tar writes for large values.
std::optional<std::uint64_t> parse_number(const std::uint8_t* p, std::size_t length) {
  if (p[0] & 0x80) {
    if (p[0] == 0xff) return std::nullopt;  // negative
    // Past 64 bits when anything before the last eight bytes is set (the flag bit aside).
    if (length > 8 && ((p[0] & 0x7f) != 0 || std::any_of(p + 1, p + length - 8, [](std::uint8_t b) { return b != 0; })))
      return std::nullopt;
    const std::size_t width = std::min<std::size_t>(length, 8);
    // Read big-endian from the last eight bytes: a 12-byte field of 0x80, six zeros, 0x02 and four
    // zeros gives 0x200000000, or 8 GiB. In fields of eight bytes or fewer the flag bit falls
    // inside the value and is masked out below.
    const std::uint64_t value = core::bytes::be(p + length - width, width);
    return length > 8 ? value : value & ~(std::uint64_t{0x80} << (8 * (length - 1)));
  }
  std::size_t i = 0;
  while (i < length && (p[i] == ' ' || p[i] == 0)) ++i;
  std::uint64_t value = 0;
  bool any = false;
  for (; i < length && p[i] >= '0' && p[i] <= '7'; ++i) {
    // One more octal digit shifts by three bits, so a value using any of the top three would
    // overflow.
    if (value >> 61) return std::nullopt;
    value = value * 8 + (p[i] - '0');
    any = true;
  }
  for (; i < length; ++i) {
    if (p[i] != ' ' && p[i] != 0) return std::nullopt;
  }
  if (!any) return std::uint64_t{0};
  return value;
}

bool checksum_ok(const std::uint8_t* block) {
  auto recorded = parse_number(block + 148, 8);
  if (!recorded) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The checksum is defined with its own eight bytes counted as spaces. Some old writers summed
    // signed chars, so both sums are kept: a byte 0xE9 adds 233 to one and -23 to the other.
    const std::uint8_t byte = (i >= 148 && i < 156) ? ' ' : block[i];
    unsigned_sum += byte;
    signed_sum += static_cast<std::int8_t>(byte);
  }
  return *recorded == unsigned_sum || static_cast<std::int64_t>(*recorded) == signed_sum;
}

bool all_zero(const std::uint8_t* block) {
  return std::all_of(block, block + kBlock, [](std::uint8_t b) { return b == 0; });
}

// The outer remainder turns a full block into none: 1000 bytes need 24 more, 1024 need 0.
std::uint64_t padding_of(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

struct Pax {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
};

// "<length> <key>=<value>\n" records; false when one is malformed.
bool parse_pax(std::string_view text, Pax& pax) {
  // The length counts the whole record, its own digits and the newline included. In "12
  // path=a.b\n" the record after the space is nine bytes, and dropping "path=" and the newline
  // leaves "a.b". Unknown keys are passed over.
  while (!text.empty()) {
    std::size_t i = 0;
    std::uint64_t length = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (length > text.size()) return false;
      length = length * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    if (i == 0 || i >= text.size() || text[i] != ' ' || length <= i + 1 || length > text.size()) return false;
    const std::string_view record = text.substr(i + 1, static_cast<std::size_t>(length) - i - 1);
    if (record.empty() || record.back() != '\n') return false;
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = record.substr(0, eq);
    const std::string_view value = record.substr(eq + 1, record.size() - eq - 2);
    if (key == "path") {
      pax.path = std::string(value);
    } else if (key == "size") {
      std::uint64_t size = 0;
      if (value.empty()) return false;
      for (char c : value) {
        // The bound is tested before multiplying, so a size that might not fit in 64 bits is
        // refused instead of wrapping.
        if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10) return false;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
      }
      pax.size = size;
    }
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

}  // namespace

core::Result<bool> TarReader::read_block(std::uint8_t* block) {
  std::size_t got = 0;
  while (got < kBlock) {
    auto n = stream_.read(std::span<std::uint8_t>(block + got, kBlock - got));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) {
      if (got == 0) return false;
      return core::fail("unexpected end of archive");
    }
    got += *n;
  }
  return true;
}

core::Result<void> TarReader::skip(std::uint64_t bytes) {
  std::array<std::uint8_t, 64 * 1024> scratch;
  while (bytes != 0) {
    auto n = stream_.read(std::span<std::uint8_t>(scratch.data(), std::min<std::uint64_t>(bytes, scratch.size())));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return core::fail("unexpected end of archive");
    bytes -= *n;
  }
  return {};
}

core::Result<std::size_t> TarReader::read(std::span<std::uint8_t> out) {
  if (left_ == 0 || out.empty()) return std::size_t{0};
  // Capped at `left_` so that a large buffer never takes in padding or the next header.
  auto n = stream_.read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(left_, out.size()))));
  if (!n) return n;
  if (*n == 0) return core::fail("unexpected end of archive");
  left_ -= *n;
  return n;
}

core::Result<std::vector<std::uint8_t>> TarReader::read_all(std::uint64_t limit) {
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> chunk;
  for (;;) {
    auto n = read(chunk);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return out;
    if (out.size() + *n > limit) return core::fail("entry is too large");
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

core::Result<std::optional<Entry>> TarReader::next() {
  if (ended_) return std::optional<Entry>{};
  if (auto r = skip(left_); !r) return std::unexpected(std::move(r.error()));
  left_ = 0;
  // A stream that ends inside the last entry's padding has still delivered every entry.
  if (padding_ != 0) {
    std::array<std::uint8_t, kBlock> pad;
    std::size_t got = 0;
    while (got < padding_) {
      auto n = stream_.read(std::span<std::uint8_t>(pad.data(), static_cast<std::size_t>(padding_ - got)));
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n == 0) {
        ended_ = true;
        return std::optional<Entry>{};
      }
      got += *n;
    }
    padding_ = 0;
  }

  // Local to this call, so a long name or PAX value reaches only the entry returned here, not
  // later ones.
  std::optional<std::string> long_name;
  Pax pax;
  std::array<std::uint8_t, kBlock> block;
  for (;;) {
    auto got = read_block(block.data());
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got || all_zero(block.data())) {
      ended_ = true;
      return std::optional<Entry>{};
    }
    if (!checksum_ok(block.data())) {
      // Only this block is consumed, because the size in a damaged header cannot be relied on. Any
      // content behind it is tried as headers, one block at a time, until a checksum matches.
      ++damaged_;
      continue;
    }
    auto header_size = parse_number(block.data() + 124, 12);
    if (!header_size) {
      ++damaged_;
      continue;
    }
    const char type = static_cast<char>(block[156]);
    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
      const std::uint64_t size = *header_size;
      if (size > kMaxExtensionSize) {
        ++damaged_;
        long_name.reset();
        pax = {};
        if (auto r = skip(size + padding_of(size)); !r) return std::unexpected(std::move(r.error()));
        continue;
      }
      // Lets read_all() treat the record as an entry's content. It leaves `left_` at 0, and the
      // record's padding is skipped here because `padding_` belongs to real entries.
      left_ = size;
      auto content = read_all();
      if (!content) return std::unexpected(std::move(content.error()));
      if (auto r = skip(padding_of(size)); !r) return std::unexpected(std::move(r.error()));
      const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
      if (type == 'L') {
        long_name = std::string(text.substr(0, text.find('\0')));
      } else if (type == 'x') {
        // Parsed into a copy so that successive records add up, while a malformed one cannot leave
        // half its values behind.
        Pax parsed = pax;
        if (parse_pax(text, parsed)) {
          pax = std::move(parsed);
        } else {
          ++damaged_;
          pax = {};
        }
      }
      continue;
    }

    Entry entry;
    entry.type = type;
    // The PAX size wins over the header's, and content and padding below are both counted from it.
    entry.size = pax.size.value_or(*header_size);
    if (pax.path) {
      entry.name = *pax.path;
    } else if (long_name) {
      entry.name = *long_name;
    } else {
      const std::string_view name = field(block.data(), 0, 100);
      // The NUL is part of the comparison: GNU's own magic has a space there, and its headers do
      // not use these bytes as a name prefix.
      const bool ustar = std::memcmp(block.data() + 257, "ustar\0", 6) == 0;
      const std::string_view prefix = ustar ? field(block.data(), 345, 155) : std::string_view{};
      entry.name = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    }
    left_ = entry.size;
    padding_ = padding_of(entry.size);
    return std::optional<Entry>(std::move(entry));
  }
}

}  // namespace archive::tar
