// The inflater: in deflate form it must agree with zlib on every input (same output, or both
// fail); in deflate64 form it must only never crash. The first byte picks the chunking.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/inflate64.h"

namespace {

constexpr std::size_t output_cap = 1u << 18;  // past the 128 KiB ring, so it wraps

enum class Outcome { End, Fail, Capped };

class Chunks final : public zip::inflate64::Input {
 public:
  Chunks(std::span<const std::uint8_t> data, std::size_t chunk) : data_(data), chunk_(chunk) {}
  core::Result<std::span<const std::uint8_t>> next_chunk() override {
    const std::size_t n = std::min(chunk_, data_.size() - pos_);
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

Outcome ours(std::span<const std::uint8_t> data, std::size_t chunk, zip::inflate64::Format format, std::string& out) {
  Chunks input(data, chunk);
  zip::inflate64::Inflater inflater(format);
  std::vector<std::uint8_t> buffer(1 + chunk * 37 % 70'000);
  while (out.size() < output_cap) {
    auto n = inflater.read(buffer, input);
    if (!n) return Outcome::Fail;
    if (*n == 0) return Outcome::End;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return Outcome::Capped;
}

Outcome zlib(std::span<const std::uint8_t> data, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return Outcome::Fail;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  std::vector<std::uint8_t> buffer(65'536);
  Outcome outcome = Outcome::Fail;
  while (out.size() < output_cap) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    const int ret = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    if (ret == Z_STREAM_END) {
      outcome = Outcome::End;
      break;
    }
    if (ret != Z_OK) break;  // errors, and Z_BUF_ERROR: the input ran out
  }
  if (out.size() >= output_cap && outcome != Outcome::End) outcome = Outcome::Capped;
  inflateEnd(&z);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = 1 + data[0] % 64 * (data[0] >= 128 ? 1000 : 1);
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  std::string deflate64_out;
  (void)ours(stream, chunk, zip::inflate64::Format::Deflate64, deflate64_out);

  std::string mine;
  std::string theirs;
  const Outcome a = ours(stream, chunk, zip::inflate64::Format::Deflate, mine);
  const Outcome b = zlib(stream, theirs);
  if (a == Outcome::Capped || b == Outcome::Capped) {
    // Past the cap only the common part is compared (we decode up to 64 KiB ahead of what we
    // hand out, so an error just past the cap may show on one side first).
    const std::size_t n = std::min(mine.size(), theirs.size());
    if (mine.compare(0, n, theirs, 0, n) != 0) __builtin_trap();
    return 0;
  }
  if (a != b) __builtin_trap();
  if (a == Outcome::End && mine != theirs) __builtin_trap();
  return 0;
}
