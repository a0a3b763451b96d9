// Tar reader: any bytes, as a gzip stream and as a plain tar, are listed entry by entry with the
// content of each read or skipped. Every input either lists or fails; nothing may crash, hang or
// allocate from a size a header declares.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/tar/gzip.h"
#include "archive/tar/reader.h"

namespace {

void list(archive::tar::ByteStream& stream, bool read_contents) {
  archive::tar::TarReader reader(stream);
  std::array<std::uint8_t, 4096> chunk;
  // Each step consumes at least one block of the input or ends, so this terminates; the bound
  // only guards against a regression turning it into a loop.
  for (int steps = 0; steps < 1'000'000; ++steps) {
    auto entry = reader.next();
    if (!entry || !*entry) return;
    if (!read_contents) continue;
    std::uint64_t got = 0;
    for (;;) {
      auto n = reader.read(chunk);
      if (!n || *n == 0) break;
      got += *n;
      if (got > (*entry)->size) __builtin_trap();
    }
  }
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto source = std::make_shared<zip::byte_source::MemorySource>(std::move(bytes));
  for (bool read_contents : {false, true}) {
    archive::tar::PlainStream plain(source);
    list(plain, read_contents);
    archive::tar::GzipStream gzip(source);
    list(gzip, read_contents);
  }
  return 0;
}
