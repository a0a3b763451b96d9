/*
 * Decompresses deflate and deflate64 data piece by piece through a ring buffer. read hands out
 * finished bytes and, when none are pending, runs decode, which switches on state_ between block
 * headers, stored bytes and Huffman codes until 64 KiB is pending or the last block has ended.
 * Those steps take bits from bitbuf_, which refill tops up from the caller's chunks and pads with
 * zero bits once the input ends. Half-done matches and stored blocks live in members, so a step
 * can stop at the pending limit and go on in a later call.
 */
#include "zip/inflate64.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zip::inflate64 {
namespace {

// Length symbol 257 + i stands for kLengthBase[i] plus the value of kLengthExtra[i] further bits:
// symbol 266 gives i = 9, so 13 plus one bit, a length of 13 or 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class Kind { CodeLengths, Literals, Distances };

// Builds the decoding tables of a canonical code; false for a set zlib would refuse.
bool build(Inflater::Huffman& h, std::span<const std::uint8_t> lengths, Kind kind) {
  h.count.fill(0);
  for (const std::uint8_t len : lengths) ++h.count[len];
  // Symbols of length 0 have no code. Left in, their number would shift the first code computed
  // for length 1 below.
  h.count[0] = 0;
  unsigned max_length = 0;
  for (unsigned len = 1; len < 16; ++len) {
    if (h.count[len] != 0) max_length = len;
  }
  h.fast.fill(0);
  if (max_length == 0) return kind == Kind::Distances;  // no distances: only literals follow
  // left counts the unused codes at the current length: it doubles with each further bit and loses
  // the codes taken. Three one-bit codes give 2 - 3 = -1, more than one bit can tell apart.
  int left = 1;
  for (unsigned len = 1; len < 16; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;  // over-subscribed
  }
  // An incomplete set is accepted only as a single one-bit code, as zlib does.
  if (left > 0 && (kind == Kind::CodeLengths || max_length != 1)) return false;

  // Symbols sorted by code length, then value; first codes of each length (canonical order).
  std::array<std::uint16_t, 16> offsets{};
  std::array<std::uint32_t, 16> next_code{};
  std::uint16_t sorted = 0;
  std::uint32_t code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    offsets[len] = sorted;
    sorted = static_cast<std::uint16_t>(sorted + h.count[len]);
    // Lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for one, two and three bits, so symbols 0
    // to 3 get the codes 10, 0, 110 and 111.
    code = (code + h.count[len - 1]) << 1;
    next_code[len] = code;
  }
  constexpr unsigned fast_size = 1u << Inflater::Huffman::fast_bits;
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned len = lengths[symbol];
    if (len == 0) continue;
    h.symbols[offsets[len]++] = static_cast<std::uint16_t>(symbol);
    const std::uint32_t c = next_code[len]++;
    if (len > Inflater::Huffman::fast_bits) continue;
    // A code's top bit arrives first, while bitbuf_ is read from its low end, so the index is the
    // code reversed. Code 110 becomes 011 = 3 and fills slots 3, 11, 19 and so on, whatever bits
    // follow it.
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= ((c >> i) & 1u) << (len - 1 - i);
    const std::uint32_t entry = static_cast<std::uint32_t>(symbol) | (len << 16);
    for (std::uint32_t i = reversed; i < fast_size; i += 1u << len) h.fast[i] = entry;
  }
  return true;
}

}  // namespace

Inflater::Inflater(Format format)
    : format_(format),
      lit_(std::make_unique<Huffman>()),
      dist_(std::make_unique<Huffman>()),
      ring_(std::make_unique_for_overwrite<std::uint8_t[]>(ring_size)) {}

core::Result<void> Inflater::fail(const char* what) {
  // A bad code read from the zero padding is really a cut-short stream.
  if (input_error_) return core::fail(*input_error_);
  if (overrun()) return core::fail("unexpected end of compressed data");
  return core::fail(what);
}

// Leaves at least 56 bits in the buffer, real or padding, enough for a 15-bit code and its extra
// bits without a check in between.
void Inflater::refill() {
  if (bitcount_ >= 56) return;
  if (end_ - p_ >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p_, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    bitbuf_ |= word << bitcount_;
    // Takes just the whole bytes that fit: with 13 bits held, (63 - 13) >> 3 = 6 bytes are
    // consumed and 13 | 56 = 61 bits are held. Bits of the next byte may already sit above
    // bitcount_; the next refill ORs the same values over them.
    p_ += (63 - bitcount_) >> 3;
    bitcount_ |= 56;
    return;
  }
  refill_slow();
}

void Inflater::refill_slow() {
  while (bitcount_ < 56) {
    if (p_ == end_) {
      if (!input_ended_) {
        auto chunk = input_->next_chunk();
        if (!chunk) {
          // The error is kept, not returned, since refill has no result; overrun() then turns true
          // and fail() passes this text on.
          input_error_ = std::move(chunk.error());
          input_ended_ = true;
        } else if (chunk->empty()) {
          input_ended_ = true;
        } else {
          p_ = chunk->data();
          end_ = p_ + chunk->size();
          continue;
        }
      }
      // Whole zero bytes, so that bitcount_ % 8 still tells where the next byte boundary is
      // (a stored block's header may lie in the last bytes of the stream).
      const unsigned added = (63 - bitcount_) & ~7u;
      padding_ += added;
      bitcount_ += added;
      return;
    }
    bitbuf_ |= std::uint64_t{*p_++} << bitcount_;
    bitcount_ += 8;
  }
}

// Returns the symbol and drops its bits, or returns -1 and drops nothing. The caller must refill
// first, as up to 15 bits are looked at.
int Inflater::decode_symbol(const Huffman& h) {
  const std::uint32_t entry = h.fast[bitbuf_ & ((1u << Huffman::fast_bits) - 1)];
  if (entry >> 16) {
    drop(entry >> 16);
    return static_cast<int>(entry & 0xFFFF);
  }
  // Canonical walk for codes longer than the table (or none at all).
  int code = 0;
  int first = 0;
  int index = 0;
  // code holds the bits read so far, first is the lowest code of this length and index the place
  // of its symbol. With one code of one bit, one of two and two of three, the bits 1, 1, 0 reach
  // length 3 with code 6, first 6 and index 2, so symbols[2].
  for (unsigned len = 1; len < 16; ++len) {
    code |= static_cast<int>((bitbuf_ >> (len - 1)) & 1u);
    const int count = h.count[len];
    if (code - first < count) {
      drop(len);
      return h.symbols[static_cast<std::size_t>(index + code - first)];
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

core::Result<std::size_t> Inflater::read(std::span<std::uint8_t> out, Input& input) {
  // p_ and end_ keep pointing into the last chunk between calls, so the next read needs the same
  // input with that chunk still valid.
  input_ = &input;
  std::size_t produced = 0;
  while (produced < out.size()) {
    if (pending() == 0) {
      if (state_ == State::Done) break;
      if (auto r = decode(); !r) return std::unexpected(std::move(r.error()));
      continue;
    }
    const auto from = static_cast<std::size_t>(delivered_ & ring_mask);
    const std::size_t n = std::min({pending(), out.size() - produced, ring_size - from});
    std::memcpy(out.data() + produced, ring_.get() + from, n);
    produced += n;
    delivered_ += n;
  }
  return produced;
}

core::Result<void> Inflater::decode() {
  while (pending() < pending_limit) {
    switch (state_) {
      case State::Header:
        if (last_block_) {
          state_ = State::Done;
          return {};
        }
        if (auto r = read_header(); !r) return r;
        break;
      case State::Stored:
        if (auto r = copy_stored(); !r) return r;
        break;
      case State::Codes:
        if (auto r = decode_codes(); !r) return r;
        break;
      case State::Done: return {};
    }
  }
  return {};
}

core::Result<void> Inflater::read_header() {
  refill();
  last_block_ = bits(1) != 0;
  const std::uint32_t type = bits(2);
  if (overrun()) return fail("unexpected end of compressed data");
  if (type == 0) {
    // Stored data starts on a byte boundary. Input enters the buffer in whole bytes, so bitcount_
    // % 8 is the number of unread bits in the current byte.
    drop(bitcount_ % 8);
    refill();
    const std::uint32_t len = bits(16);
    const std::uint32_t nlen = bits(16);
    if (overrun()) return fail("unexpected end of compressed data");
    if (len != (~nlen & 0xFFFF)) return fail("invalid stored block lengths");
    stored_left_ = len;
    state_ = State::Stored;
    return {};
  }
  if (type == 1) {
    // The fixed codes cover symbols 286 and 287 and distances 30 and 31 too, which makes both sets
    // complete for build; decode_codes refuses the ones the format lacks.
    std::array<std::uint8_t, 288> lit{};
    std::fill(lit.begin(), lit.begin() + 144, 8);
    std::fill(lit.begin() + 144, lit.begin() + 256, 9);
    std::fill(lit.begin() + 256, lit.begin() + 280, 7);
    std::fill(lit.begin() + 280, lit.end(), 8);
    std::array<std::uint8_t, 32> dist{};
    dist.fill(5);
    build(*lit_, lit, Kind::Literals);
    build(*dist_, dist, Kind::Distances);
    state_ = State::Codes;
    return {};
  }
  if (type == 2) {
    if (auto r = read_dynamic_tables(); !r) return r;
    state_ = State::Codes;
    return {};
  }
  return fail("invalid block type");
}

core::Result<void> Inflater::read_dynamic_tables() {
  refill();
  const unsigned nlen = bits(5) + 257;
  const unsigned ndist = bits(5) + 1;
  const unsigned ncode = bits(4) + 4;
  const bool wide = format_ == Format::Deflate64;
  if (nlen > (wide ? 288u : 286u) || ndist > (wide ? 32u : 30u)) {
    return fail("too many length or distance symbols");
  }
  std::array<std::uint8_t, 19> code_lengths{};
  for (unsigned i = 0; i < ncode; ++i) {
    refill();
    code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
  }
  if (overrun()) return fail("unexpected end of compressed data");
  Huffman code_table;
  if (!build(code_table, code_lengths, Kind::CodeLengths)) return fail("invalid code lengths set");

  // Holds 288 literal and 32 distance lengths at most, as one run because a repeat may cross from
  // the first set into the second.
  std::array<std::uint8_t, 320> lengths{};
  unsigned index = 0;
  while (index < nlen + ndist) {
    refill();
    const int symbol = decode_symbol(code_table);
    if (symbol < 0) return fail("invalid code lengths set");
    if (symbol < 16) {
      lengths[index++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (index == 0) return fail("invalid bit length repeat");
      value = lengths[index - 1];
      repeat = 3 + bits(2);
    } else if (symbol == 17) {
      repeat = 3 + bits(3);
    } else {
      repeat = 11 + bits(7);
    }
    if (index + repeat > nlen + ndist) return fail("invalid bit length repeat");
    std::fill_n(lengths.begin() + index, repeat, value);
    index += repeat;
  }
  // Zero padding can decode as valid symbols, so a cut-short table has to be caught here before it
  // is used.
  if (overrun()) return fail("unexpected end of compressed data");
  if (lengths[256] == 0) return fail("invalid code -- missing end-of-block");
  if (!build(*lit_, std::span(lengths).first(nlen), Kind::Literals)) return fail("invalid literal/lengths set");
  if (!build(*dist_, std::span(lengths).subspan(nlen, ndist), Kind::Distances)) return fail("invalid distances set");
  return {};
}

core::Result<void> Inflater::copy_stored() {
  while (stored_left_ > 0 && pending() < pending_limit) {
    std::uint8_t* ring = ring_.get();
    // After the header bitcount_ is a multiple of 8, so this takes the buffered bytes one by one
    // until it is 0 and p_ is the next byte to copy.
    if (bitcount_ >= 8) {
      // Whole bytes still held in the bit buffer come first.
      const auto byte = static_cast<std::uint8_t>(bits(8));
      if (overrun()) return fail("unexpected end of compressed data");
      ring[written_++ & ring_mask] = byte;
      --stored_left_;
      continue;
    }
    bitbuf_ = 0;  // only look-ahead of bytes at p_ can be left here
    bitcount_ = 0;
    if (p_ == end_) {
      if (input_ended_) return fail("unexpected end of compressed data");
      auto chunk = input_->next_chunk();
      if (!chunk) return core::fail(std::move(chunk.error()));
      if (chunk->empty()) {
        input_ended_ = true;
        return fail("unexpected end of compressed data");
      }
      p_ = chunk->data();
      end_ = p_ + chunk->size();
    }
    const auto to = static_cast<std::size_t>(written_ & ring_mask);
    const std::size_t n = std::min({static_cast<std::size_t>(stored_left_), static_cast<std::size_t>(end_ - p_),
                                    pending_limit - pending(), ring_size - to});
    std::memcpy(ring + to, p_, n);
    p_ += n;
    written_ += n;
    stored_left_ -= static_cast<std::uint32_t>(n);
  }
  if (stored_left_ == 0) state_ = State::Header;
  return {};
}

void Inflater::copy_match() {
  // A deflate64 match can be 3 + 65535 = 65538 bytes, more than the pending limit, so it may take
  // several rounds. The distance still holds for the rest, as it is counted from written_, which
  // moves along.
  const std::size_t n = std::min<std::size_t>(match_left_, pending_limit - pending());
  std::uint8_t* ring = ring_.get();
  auto to = static_cast<std::size_t>(written_ & ring_mask);
  auto from = static_cast<std::size_t>((written_ - match_distance_) & ring_mask);
  // memcpy needs ranges that neither overlap nor wrap. A distance of 1 with length 4 must repeat
  // the last byte four times, which the byte loop does by reading what it has just written.
  if (match_distance_ >= n && to + n <= ring_size && from + n <= ring_size) {
    std::memcpy(ring + to, ring + from, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      ring[to] = ring[from];
      to = (to + 1) & ring_mask;
      from = (from + 1) & ring_mask;
    }
  }
  written_ += n;
  match_left_ -= static_cast<std::uint32_t>(n);
}

core::Result<void> Inflater::decode_codes() {
  const bool wide = format_ == Format::Deflate64;
  std::uint8_t* ring = ring_.get();
  while (pending() < pending_limit) {
    if (match_left_ > 0) {
      copy_match();
      continue;
    }
    refill();
    const int symbol = decode_symbol(*lit_);
    if (symbol < 0) return fail("invalid literal/length code");
    if (symbol < 256) {
      if (overrun()) return fail("unexpected end of compressed data");
      ring[written_++ & ring_mask] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) {
      if (overrun()) return fail("unexpected end of compressed data");
      state_ = State::Header;
      return {};
    }
    const unsigned code = static_cast<unsigned>(symbol) - 257;
    if (code >= 29) return fail("invalid literal/length code");
    std::uint32_t length;
    if (wide && code == 28) {
      length = 3 + bits(16);
    } else {
      length = kLengthBase[code] + bits(kLengthExtra[code]);
    }
    // The length code and its extra bits can have used 31 bits, and the distance may need 15 + 14
    // = 29 more, which together pass 56.
    refill();
    const int dsymbol = decode_symbol(*dist_);
    if (dsymbol < 0 || dsymbol >= (wide ? 32 : 30)) return fail("invalid distance code");
    const std::uint32_t distance = kDistanceBase[dsymbol] + bits(kDistanceExtra[dsymbol]);
    if (overrun()) return fail("unexpected end of compressed data");
    if (distance > written_) return fail("invalid distance too far back");
    match_left_ = length;
    match_distance_ = distance;
  }
  return {};
}

}  // namespace zip::inflate64
