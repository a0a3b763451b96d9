#pragma once
// A streaming inflater for deflate and deflate64 ("enhanced deflate": 64 KiB window, length code
// 285 = 3 + 16 extra bits, distance codes 30 and 31). No Debian library reads deflate64, and
// Windows writes it for large archives. Memory: one 128 KiB ring, whatever the stream's size.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace zip::inflate64 {

// Where the inflater pulls compressed bytes from.
class Input {
 public:
  virtual ~Input() = default;
  // The next chunk of compressed bytes; an empty span once the data has ended. The chunk stays
  // valid until the next call.
  virtual core::Result<std::span<const std::uint8_t>> next_chunk() = 0;
};

enum class Format { Deflate, Deflate64 };

class Inflater {
 public:
  explicit Inflater(Format format);

  // Writes up to `out.size()` decompressed bytes; 0 once the final block has ended. Error texts
  // are zlib's wording ("invalid distance too far back", …) or "unexpected end of compressed data".
  core::Result<std::size_t> read(std::span<std::uint8_t> out, Input& input);
  bool finished() const { return state_ == State::Done && pending() == 0; }

  struct Huffman {
    static constexpr unsigned fast_bits = 10;
    // symbol | length << 16; length 0: a longer code or none, found by the canonical walk.
    std::array<std::uint32_t, 1u << fast_bits> fast{};
    std::array<std::uint16_t, 16> count{};
    std::array<std::uint16_t, 288> symbols{};
  };

 private:
  enum class State { Header, Stored, Codes, Done };
  static constexpr std::size_t ring_size = std::size_t{1} << 17;
  static constexpr std::size_t ring_mask = ring_size - 1;
  // Undelivered output is kept below this, so 64 KiB of history always survives behind it.
  static constexpr std::size_t pending_limit = std::size_t{1} << 16;

  std::size_t pending() const { return static_cast<std::size_t>(written_ - delivered_); }
  core::Result<void> decode();
  core::Result<void> read_header();
  core::Result<void> read_dynamic_tables();
  core::Result<void> copy_stored();
  core::Result<void> decode_codes();
  void copy_match();
  core::Result<void> fail(const char* what);

  void refill();
  void refill_slow();
  bool overrun() const { return input_error_.has_value() || bitcount_ < padding_; }
  std::uint32_t peek(unsigned n) const { return static_cast<std::uint32_t>(bitbuf_ & ((std::uint64_t{1} << n) - 1)); }
  void drop(unsigned n) {
    bitbuf_ >>= n;
    bitcount_ -= n;
  }
  std::uint32_t bits(unsigned n) {
    const std::uint32_t v = peek(n);
    drop(n);
    return v;
  }
  int decode_symbol(const Huffman& h);

  Format format_;
  State state_ = State::Header;
  bool last_block_ = false;
  Input* input_ = nullptr;
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool input_ended_ = false;
  std::optional<std::string> input_error_;
  std::uint64_t bitbuf_ = 0;
  unsigned bitcount_ = 0;
  // Zero bits added past the end of the input; consuming any of them means the data was cut short.
  unsigned padding_ = 0;

  std::uint32_t stored_left_ = 0;
  std::uint32_t match_left_ = 0;
  std::uint32_t match_distance_ = 0;
  std::unique_ptr<Huffman> lit_;
  std::unique_ptr<Huffman> dist_;
  // Not zeroed: only bytes already written are ever read back (distances are checked).
  std::unique_ptr<std::uint8_t[]> ring_;
  std::uint64_t written_ = 0;    // bytes decoded so far (also the reach of distances)
  std::uint64_t delivered_ = 0;  // bytes handed to the caller
};

}  // namespace zip::inflate64
