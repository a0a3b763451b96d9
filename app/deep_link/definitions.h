#pragma once
// One item-import link: its records and the reading of one link's query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "url/url.h"

namespace app::deep_link {

// One file to fetch.
struct DownloadItem {
  std::optional<std::string> filename;  // the link's downloadable_filename, kept only for a single URL
  // The download URL as the parser serialised it after the host check: the downloader fetches
  // exactly the URL whose host was checked, never a text another URL reader might read otherwise.
  std::string url;
  bool operator==(const DownloadItem&) const = default;
};

struct ItemImportRequest {
  int64_t item_id = 0;
  int64_t variation_id = 0;
  std::optional<int64_t> order_id;
  std::vector<DownloadItem> downloads;  // never empty
  bool operator==(const ItemImportRequest&) const = default;
};

// `DownloadItem { filename: Some("a.zip"), url: "https://…" }`
std::string debug_form(const DownloadItem& item);
// `[DownloadItem { … }, DownloadItem { … }]`
std::string debug_form(const std::vector<DownloadItem>& items);

// A signed 64-bit decimal: an optional sign, then one or more digits and nothing else. Fails with
// "invalid digit found in string", "number too large to fit in target type" or "number too small
// to fit in target type".
core::Result<int64_t> parse_i64(std::string_view text);

// The host of the marketplace's download server: the host of the download origin in force.
const std::string& download_host();

// Reads a parsed link whose host is one of the two item-import hosts. `host` is the download host
// every download URL must name.
core::Result<ItemImportRequest> parse_item_import_request(url::Url link, std::string_view host);
inline core::Result<ItemImportRequest> parse_item_import_request(url::Url link) {
  return parse_item_import_request(std::move(link), download_host());
}

}  // namespace app::deep_link
