// ZIP tree listing: any bytes opened as an archive and listed as the file tree the item view
// shows, with every entry name cleaned. Besides never crashing, every name in the tree is one a
// file system would take: valid UTF-8, at most 255 bytes, none of the characters the cleaning
// removes, never "." or "..". The cleaning of a single piece keeps to the same rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/zip_parser.h"
#include "zip/encoding.h"

namespace {

// The rules every cleaned piece keeps (the device-name and trailing-dot rules aside: the cut to
// 255 bytes may leave a trailing dot, which the cleaning then keeps).
void check_piece(std::string_view piece, bool input_was_utf8) {
  if (piece.size() > 255) __builtin_trap();
  if (piece == "." || piece == "..") __builtin_trap();
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c < 0x20 || std::string_view("/?<>\\:*|\"").find(static_cast<char>(c)) != std::string_view::npos)
      __builtin_trap();
  }
  if (input_was_utf8 && !zip::encoding::is_valid_utf8(zip::encoding::as_bytes(piece))) __builtin_trap();
}

void check_tree(const file::common::FileTree& level) {
  for (const auto& branch : level) {
    // A folder may hold an empty piece ("a//b"); a name is never empty otherwise.
    check_piece(branch.filename, true);
    check_tree(branch.children);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1024));
  check_piece(archive::zip_parser::clean_piece(text), zip::encoding::is_valid_utf8(zip::encoding::as_bytes(text)));

  auto tree = archive::zip_parser::list_tree(*zip::byte_source::MemorySource::view(bytes));
  if (tree) check_tree(tree->branches());
  return 0;
}
