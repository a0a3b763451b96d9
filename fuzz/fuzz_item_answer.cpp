// The item API's answer: any bytes read by the strict reader and, when accepted, converted to
// what the program keeps. Errors always name where they were found; the date-time reader is fed
// the same bytes on its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zindo/api/definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace api = zindo::api::definitions;
  (void)api::parse_api_datetime(text.substr(0, 64));

  auto raw = api::parse_raw_zindo_response(text);
  if (!raw) {
    if (raw.error().find(" at line ") == std::string::npos) __builtin_trap();
    return 0;
  }
  const auto info = api::convert_raw_zindo_response(std::move(*raw));
  if (!(api::clone_zindo_item_information(info) == info)) __builtin_trap();
  return 0;
}
