// The single-instance hand-over: any bytes read as a later launch's message, as the running
// instance reads them from its socket. Nothing is read past what the message declares, and an
// accepted message encodes back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace si = platform::single_instance;
  std::size_t offset = 0;
  auto launch = si::decode_launch([&](char* out, std::size_t want) {
    if (want > size - offset) return false;
    std::memcpy(out, data + offset, want);
    offset += want;
    return true;
  });
  if (!launch) return 0;
  const std::string again = si::encode_launch(*launch);
  if (std::string_view(again) != std::string_view(reinterpret_cast<const char*>(data), offset)) __builtin_trap();
  return 0;
}
