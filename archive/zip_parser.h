#pragma once
// The ZIP file-tree reader: the names of an archive's entries, cleaned into names a file system
// would accept, built into a packed tree (answered as FileTreeBranch records), cached by the
// archive's content. Only the central directory is read; no entry is decompressed.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "archive/xxhash_cache.h"
#include "core/result.h"
#include "file/common.h"
#include "zip/byte_source.h"

namespace archive::zip_parser {

inline constexpr const char* kFilenamesLogTarget = "zip::filenames_extractor";

// The cache and every answer share one tree, never changed once built.
using Tree = std::shared_ptr<const file::common::PackedTree>;
using Cache = xxhash_cache::XxHashCache<Tree, std::string>;

// One piece of an entry name between "/", cleaned: characters no file name may hold removed,
// dot-only names and reserved device names emptied, trailing dots and blanks dropped, cut to at
// most 255 bytes on a character boundary.
std::string clean_piece(std::string_view piece);

// The tree of the archive in `source`, each entry's name cleaned piece by piece; what `parse`
// computes for a file it has not seen (exposed for fuzzing). A stop (the tree is not wanted after
// all) ends the listing with the stop text of the hashing.
core::Result<file::common::PackedTree> list_tree(const zip::byte_source::ByteSource& source, std::stop_token stop = {});

class ZipParser {
 public:
  ZipParser();
  explicit ZipParser(Cache::Clock clock);

  boost::asio::awaitable<std::expected<Tree, Cache::Error>> parse(std::filesystem::path path);

  Cache& cache() { return *cache_; }

 private:
  std::shared_ptr<Cache> cache_;
};

}  // namespace archive::zip_parser
