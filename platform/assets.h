#pragma once
// The interface's files, compiled into the program as brotli streams by the build
// (platform/tools/embed_assets.cpp), and the provider through which both transports serve them.
// Nothing is decompressed before it is asked for, and nothing is cached: the webview's cache is
// the only one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::assets {

struct AssetEntry {
  std::string_view key;      // "/index.html", "/assets/index-x.js"
  std::uint64_t offset = 0;  // into the blob
  std::uint64_t size = 0;    // compressed bytes
};

enum class HashKind { Script, Style };

struct CspHash {
  HashKind kind = HashKind::Script;
  std::string_view source;  // "'sha256-<base64>'"
};

struct PageHashes {
  std::string_view key;
  std::uint32_t first = 0;  // into page_hash_entries
  std::uint32_t count = 0;
};

// Constant data written by the generator. `assets` and `pages` are sorted by key (byte order), so
// a lookup is a binary search that compares whole keys.
struct AssetTable {
  const unsigned char* blob = nullptr;
  std::span<const AssetEntry> assets;
  std::span<const CspHash> csp_hashes;  // one per script file, by file name without regard to case
  std::span<const PageHashes> pages;
  std::span<const CspHash> page_hash_entries;
};

// Defined by the generated source linked into the executable (or a test).
const AssetTable& embedded_table();

// Decompresses one brotli stream; nullopt when it is damaged.
std::optional<std::string> decompress(std::string_view stream);

class AssetProvider {
 public:
  explicit AssetProvider(const AssetTable& table) : table_(&table) {}

  // The file whose key equals `key` exactly, decompressed into a new buffer; nullopt when there
  // is none or its stream fails to decompress.
  std::optional<std::string> get(std::string_view key) const;
  // Every (key, bytes) pair, in key order.
  std::vector<std::pair<std::string, std::string>> all_files() const;
  // The script hashes of every embedded script, then the page's own (none when absent).
  std::vector<CspHash> hashes_for_page(std::string_view key) const;
  std::size_t size() const { return table_->assets.size(); }

 private:
  const AssetEntry* find(std::string_view key) const;
  const AssetTable* table_;
};

// "text/html", "text/javascript", ... for a key; "application/octet-stream" for the rest.
std::string_view content_type_for(std::string_view key);

}  // namespace platform::assets
