#pragma once
// The Unity-package file-tree reader: a package is a gzip-compressed tar in which each asset's
// folder, named by its asset id, holds a "pathname" entry (the asset's path, UTF-8) and maybe a
// "preview.png". The asset paths become a FileTreeBranch tree, cached by the package's content.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/xxhash_cache.h"
#include "file/common.h"
#include "zip/byte_source.h"

namespace archive::unitypackage {

struct UnityPackageError {
  enum class Kind { NotAPackage, Cache, Read, Decode };
  Kind kind = Kind::Read;
  std::string cause;  // the path for NotAPackage, otherwise the cause's text

  // "File is not a Unity package: ", "Failed to handle cache: ", "Failed to read or process
  // Unitypackage: " or "Failed to decode Unitypackage: ", then the cause.
  std::string text() const;
};

using Cache = xxhash_cache::XxHashCache<file::common::FileTree, UnityPackageError>;

// What one package yields before the tree is built: per asset id (lower-cased folder name) its
// path and its preview bytes. `order` holds each asset id once, in the order its "pathname" entry
// first appeared, so duplicates resolve in archive order.
struct PackageAssets {
  std::map<std::string, std::string> pathnames;
  std::map<std::string, std::vector<std::uint8_t>> previews;
  std::vector<std::string> order;
};

// Reads a package's bytes (gzip, then tar) entry by entry; only "pathname" and "preview.png"
// contents are kept. Blocking; checks `stop` between entries. Fails with the Read or Decode kind.
std::expected<PackageAssets, UnityPackageError> read_package(std::shared_ptr<const zip::byte_source::ByteSource> source,
                                                             std::stop_token stop = {});

// Inserts every asset path in `assets.order`, each with its preview when there is one; previews
// without a path are dropped. The tree comes out sorted.
file::common::FileTree build_unitypackage_tree(PackageAssets assets);

// Why `bytes` are not UTF-8, in the usual wording ("invalid utf-8 sequence of 1 bytes from index
// 3", "incomplete utf-8 byte sequence from index 5"), or nothing when they are.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

class UnityPackageParser {
 public:
  UnityPackageParser();
  explicit UnityPackageParser(Cache::Clock clock);

  // The tree of the package at `path` (its extension must be "unitypackage" in any ASCII case;
  // nothing is read otherwise), from the cache when its content was seen before.
  boost::asio::awaitable<std::expected<file::common::FileTree, UnityPackageError>> parse(std::filesystem::path path);

  Cache& cache() { return *cache_; }

 private:
  std::shared_ptr<Cache> cache_;
};

}  // namespace archive::unitypackage
