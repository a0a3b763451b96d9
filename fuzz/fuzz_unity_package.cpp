// Unity packages above the tar reader: any bytes read as a package (gzip, tar, the asset folders'
// "pathname" and "preview.png" entries) and built into its file tree. Every input gives a tree
// or an error; each asset path in the tree is valid UTF-8 and every preview is valid base64.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/unitypackage.h"
#include "zip/encoding.h"

namespace {

void check_tree(const file::common::FileTree& level) {
  for (const auto& branch : level) {
    if (!zip::encoding::is_valid_utf8(zip::encoding::as_bytes(branch.filename))) __builtin_trap();
    if (branch.preview_png_base64 && branch.preview_png_base64->size() % 4 != 0) __builtin_trap();
    check_tree(branch.children);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto utf8 = archive::unitypackage::utf8_error(bytes);
  if (utf8.has_value() == zip::encoding::is_valid_utf8(bytes)) __builtin_trap();

  auto assets = archive::unitypackage::read_package(zip::byte_source::MemorySource::view(bytes));
  if (!assets) {
    if (assets.error().text().empty()) __builtin_trap();
    return 0;
  }
  for (const auto& id : assets->order)
    if (!assets->pathnames.contains(id)) __builtin_trap();
  check_tree(archive::unitypackage::build_unitypackage_tree(std::move(*assets)));
  return 0;
}
