// ZIP reader: open any bytes as an archive, list every entry and stream the data of the first
// ones. Nothing may crash, hang or allocate from a declared size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zip/archive.h"
#include "zip/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // The name decoders see the raw bytes too.
  for (const auto encoding : {zip::encoding::Encoding::Utf8, zip::encoding::Encoding::Utf16Le,
                              zip::encoding::Encoding::Utf16Be, zip::encoding::Encoding::ShiftJis}) {
    const std::string text = zip::encoding::decode(bytes.first(std::min<std::size_t>(size, 512)), encoding);
    if (!zip::encoding::is_valid_utf8(zip::encoding::as_bytes(text))) __builtin_trap();
  }

  auto archive = zip::archive::ZipArchive::open(zip::byte_source::MemorySource::view(bytes));
  if (!archive) return 0;
  std::vector<std::uint8_t> buffer(16 * 1024);
  std::uint64_t budget = 8u << 20;  // output per input, so one input cannot run for long
  for (const auto& entry : archive->entries()) {
    (void)entry.normalized_name();
    (void)entry.is_symlink();
    if (!entry.name_is_utf8 && !zip::encoding::is_valid_utf8(zip::encoding::as_bytes(entry.name))) __builtin_trap();
    if (budget == 0 || entry.index >= 32) continue;
    auto reader = archive->open_entry(entry.index);
    if (!reader) continue;
    while (budget > 0) {
      auto n = reader->read(buffer);
      if (!n || *n == 0) break;
      if (reader->bytes_read() > entry.uncompressed_size) __builtin_trap();
      budget -= std::min<std::uint64_t>(budget, *n);
    }
  }
  return 0;
}
