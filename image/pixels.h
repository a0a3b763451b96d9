#pragma once
// Decoded pixels as our own readers give them, and the one memory limit of every decoder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace image::pixels {

// At most this many bytes are allocated for the decoded pixels of one picture; the size is known
// from the header, so a larger picture fails before anything is allocated.
inline constexpr std::uint64_t kDecodeMemoryLimit = 512ull * 1024 * 1024;
inline constexpr const char* kMemoryLimitText = "Memory limit exceeded";

// width × height × bytes per pixel, or none when it does not fit 64 bits.
std::optional<std::uint64_t> decoded_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);
// True when the decoded pixels stay within kDecodeMemoryLimit.
bool within_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

// Interleaved samples, rows from the top; 16-bit samples in the machine's byte order.
struct RawImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  std::uint8_t bits = 8;      // 8 or 16 per sample
  std::vector<std::uint8_t> data;
};

// Why one of our readers gave up: at the header (the picture is not taken at all) or while
// reading the pixels of a header that was accepted.
struct DecodeError {
  enum class Stage { Header, Pixels };
  Stage stage = Stage::Header;
  std::string text;
};

}  // namespace image::pixels
