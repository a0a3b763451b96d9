/*
 * Turns an item-import link into a checked request. The query is read pair by pair into optional
 * ids and a list of download URLs, then the required parts are checked, and finally each URL is
 * parsed and compared with the configured download host. The first failure ends the work with a
 * text for the caller, so a request is returned whole or not at all. The debug forms serve the log
 * lines and pass URLs through the log filter.
 */
#include "app/deep_link/definitions.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "logging/url_text.h"
#include "model/debug.h"
#include "zindo/hosts.h"

namespace app::deep_link {
namespace {

constexpr std::string_view kTarget = "quorvel_client_lib::deep_link::definitions";
constexpr std::size_t kUnknownKeysNamed = 5;

// Changes ASCII letters only, so matching a key does not depend on the locale and other bytes pass
// through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

std::string debug_optional(const std::optional<int64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

std::string debug_form(const DownloadItem& item) {
  std::string out = "DownloadItem { filename: ";
  if (item.filename) {
    out += "Some(";
    model::debug::append_quoted(out, *item.filename);
    out += ")";
  } else {
    out += "None";
  }
  // The debug form is only ever logged; a download link's token must not be.
  out += ", url: ";
  model::debug::append_quoted(out, logging::url_text(item.url));
  out += " }";
  return out;
}

std::string debug_form(const std::vector<DownloadItem>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_form(items[i]);
  }
  out += "]";
  return out;
}

// Reads a whole decimal number with an optional sign. Empty text, a lone sign, spaces and trailing
// characters are all refused as an invalid digit.
core::Result<int64_t> parse_i64(std::string_view text) {
  constexpr const char* kInvalid = "invalid digit found in string";
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return core::fail(kInvalid);
  int64_t value = 0;
  // Digit by digit, as the reasons are told apart: an overflow found before a bad character wins.
  for (char c : text) {
    if (c < '0' || c > '9') return core::fail(kInvalid);
    const int digit = c - '0';
    // Negative numbers are built by subtracting, because the smallest int64_t has no positive
    // counterpart: -9223372036854775808 is accepted, while the same digits without the sign
    // overflow.
    if (__builtin_mul_overflow(value, 10, &value) ||
        (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)))
      return core::fail(negative ? "number too small to fit in target type" : "number too large to fit in target type");
  }
  return value;
}

const std::string& download_host() {
  // Worked out once, at the first call. A setting that does not parse or has no host gives an
  // empty string, and the request parser refuses every download URL against an empty host.
  static const std::string host = [] {
    auto origin = url::parse(zindo::hosts::hosts().zindo_download_host);
    return origin && origin->host() ? origin->host()->text : std::string();
  }();
  return host;
}

core::Result<ItemImportRequest> parse_item_import_request(url::Url link, std::string_view host) {
  std::optional<int64_t> item_id, variation_id, order_id;
  std::optional<std::string> filename;
  std::vector<std::string> urls;
  const auto pairs = url::form_urlencoded_parse(link.query().value_or(""));
  // A link may carry thousands of unknown keys: the first few are named, the rest only counted,
  // so one link writes a few lines of log, not one per key (each quoting the link).
  std::size_t unknown = 0;
  std::string shown_link;
  auto unknown_key = [&](std::string_view key) {
    // The loggable form of the link is made at the first unknown key and reused, so links without
    // unknown keys do not pay for it.
    if (unknown++ == 0) shown_link = logging::url_text(link.href());
    if (unknown <= kUnknownKeysNamed) logging::warn(kTarget, "Unknown key: {} in deep link URL: {}", key, shown_link);
  };
  core::Result<void> step;
  for (const auto& [key, value] : pairs) {
    // An empty value counts as absent: "item_id=" ends in "Item ID is not specified", not in a
    // number error.
    if (value.empty()) continue;
    const std::string lowered = ascii_lower(key);
    auto read = [&](std::optional<int64_t>& slot, const char* what) -> core::Result<void> {
      auto number = parse_i64(value);
      if (!number) return core::fail(fmt::format("Failed to parse {}: {}", what, number.error()));
      // When a key is repeated, the last value stands. Download URLs are collected instead, in
      // link order.
      slot = *number;
      return {};
    };
    if (lowered == "item_id")
      step = read(item_id, "item ID");
    else if (lowered == "variation_id")
      step = read(variation_id, "variation ID");
    else if (lowered == "order_id")
      step = read(order_id, "order ID");
    else if (lowered == "dlurl" || lowered == "dlurls" || lowered == "dlurls[]")
      urls.push_back(value);
    else if (lowered == "downloadable_filename")
      filename = value;
    else
      unknown_key(key);
    // The first bad number stops the reading, yet the count of unknown keys met so far is still
    // logged before the error is returned.
    if (!step) break;
  }
  // With eight unknown keys, five are named above and this line reports three more.
  if (unknown > kUnknownKeysNamed)
    logging::warn(kTarget, "{} more unknown keys in deep link URL: {}", unknown - kUnknownKeysNamed, shown_link);
  if (!step) return std::unexpected(step.error());
  if (!item_id) return core::fail("Item ID is not specified");
  if (!variation_id) return core::fail("Variation ID is not specified");
  if (urls.empty()) return core::fail("Download URL is not specified");

  std::vector<DownloadItem> downloads;
  for (const std::string& text : urls) {
    auto parsed = url::parse(text);
    if (!parsed) return core::fail(fmt::format("Failed to parse download URL: {}", parsed.error()));
    const auto& parsed_host = parsed->host();
    // IP addresses are refused by kind, even if their text equals the configured host.
    const bool domain =
        parsed_host && (parsed_host->kind == url::HostKind::Domain || parsed_host->kind == url::HostKind::Opaque);
    // Only web downloads: the downloader speaks http and https alone, and a link must not make it
    // read any other kind of URL.
    const bool web = parsed->scheme() == "http" || parsed->scheme() == "https";
    // The host must match in full, so a subdomain does not pass. One bad URL rejects the whole
    // link, including the good ones before it.
    if (!domain || parsed_host->text != host || host.empty() || !web)
      return core::fail(fmt::format("Download URL is not a valid ZINDO download URL: {}", text));
    // Keeps the parser's normalised form, so what is downloaded is the URL that was checked.
    downloads.push_back({std::nullopt, parsed->href()});
  }
  logging::debug(kTarget, "Item ID: {}", *item_id);
  logging::debug(kTarget, "Order ID: {}", debug_optional(order_id));
  logging::debug(kTarget, "Variation ID: {}", *variation_id);
  // The link has room for one filename, so it is applied when there is a single download. With
  // several it is ignored, as it could not be told which one it names.
  if (downloads.size() == 1) downloads[0].filename = std::move(filename);
  logging::debug(kTarget, "Download items: {}", debug_form(downloads));
  return ItemImportRequest{*item_id, *variation_id, order_id, std::move(downloads)};
}

}  // namespace app::deep_link
