/*
 * Looks files up in a table of compressed data, inflates them on request and gathers the policy
 * hashes a page needs. Both key lookups are binary searches, so a key out of order in the table
 * could be missed. Files come back as fresh strings, while the hashes still point to the table's
 * text.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace platform::assets {

std::optional<std::string> decompress(std::string_view stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  out.reserve(stream.size());
  std::array<uint8_t, 4096> buffer;
  const auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
  std::size_t available_in = stream.size();
  // This value lets the loop start. The decoder advances the input itself and each round empties
  // one buffer: 10,000 decoded bytes arrive as 4096, 4096 and 1808.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // All input is there from the start, so "needs more input" means a truncated stream; bytes
  // after the end of the stream are damage as well.
  const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

const AssetEntry* AssetProvider::find(std::string_view key) const {
  const auto assets = table_->assets;
  const auto it = std::lower_bound(assets.begin(), assets.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound gives the first key not below the wanted one: with "/a.js" and "/c.js", a search
  // for "/b.js" stops at "/c.js", so equality must be tested.
  if (it == assets.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress({reinterpret_cast<const char*>(table_->blob) + entry->offset, entry->size});
}

std::vector<std::pair<std::string, std::string>> AssetProvider::all_files() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : table_->assets) {
    auto bytes = get(entry.key);
    // A damaged entry is left out, so the list can be shorter than size().
    if (bytes) out.emplace_back(std::string(entry.key), std::move(*bytes));
  }
  return out;
}

std::vector<CspHash> AssetProvider::hashes_for_page(std::string_view key) const {
  // The table-wide hashes go to every page, even one without an entry in `pages`. A page's own are
  // a run of entries: first 3 and count 2 mean entries 3 and 4.
  std::vector<CspHash> out(table_->csp_hashes.begin(), table_->csp_hashes.end());
  const auto pages = table_->pages;
  const auto it = std::lower_bound(pages.begin(), pages.end(), key,
                                   [](const PageHashes& p, std::string_view k) { return p.key < k; });
  if (it != pages.end() && it->key == key) {
    const auto own = table_->page_hash_entries.subspan(it->first, it->count);
    out.insert(out.end(), own.begin(), own.end());
  }
  return out;
}

std::string_view content_type_for(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".webp", "image/webp"},       {".ico", "image/x-icon"},
  };
  // Each extension begins with its dot, so at most one matches and their order is free: ".mjs"
  // does not end in ".js". Case counts, so "A.PNG" gets the fallback.
  for (const auto& t : kTypes)
    if (key.ends_with(t.extension)) return t.type;
  return "application/octet-stream";
}

}  // namespace platform::assets
