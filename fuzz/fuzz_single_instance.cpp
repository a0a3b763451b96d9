// The single-instance hand-over: any bytes read as a later launch's message, as the running
// instance reads them from its socket. Nothing is read past what the message declares, an
// accepted message encodes back to exactly the bytes it was read from, and the scanner that tells
// the listener when a message is whole agrees with the decoder, however the bytes are split.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace si = platform::single_instance;
  using Progress = si::MessageScanner::Progress;
  std::size_t offset = 0;
  auto launch = si::decode_launch([&](char* out, std::size_t want) {
    if (want > size - offset) return false;
    std::memcpy(out, data + offset, want);
    offset += want;
    return true;
  });
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (launch) {
    const std::string again = si::encode_launch(*launch);
    if (std::string_view(again) != bytes.substr(0, offset)) __builtin_trap();
  }

  // In two pieces, split where the first byte says: the verdict on the whole is the decoder's.
  si::MessageScanner scanner;
  Progress progress = Progress::More;
  if (size > 0) {
    const std::size_t split = 1 + data[0] % size;
    progress = scanner.scan(bytes.substr(0, split));
    if (progress == Progress::Complete && (!launch || scanner.size() != offset || offset > split)) __builtin_trap();
    if (progress == Progress::More) progress = scanner.scan(bytes);
  }
  if ((progress == Progress::Complete) != launch.has_value()) __builtin_trap();
  if (launch && scanner.size() != offset) __builtin_trap();
  return 0;
}
