/*
 * Filters a command line down to import requests: each argument is parsed as a URL, sorted by its
 * host, and read in full only when the host matches. A rejected argument just moves the loop on,
 * so it cannot affect its neighbours.
 */
#include "app/deep_link/parser.h"

#include "logging/log.h"
#include "logging/url_text.h"

namespace app::deep_link {
namespace {

constexpr std::string_view kTarget = "quorvel_client_lib::deep_link::parser";

}  // namespace

std::vector<ItemImportRequest> parse_deep_links(const std::vector<std::string>& argv, std::string_view download_host) {
  std::vector<ItemImportRequest> requests;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    auto link = url::parse(argv[i]);
    if (!link) {
      logging::warn(kTarget, "Failed to parse URL: {}", link.error());
      continue;
    }
    const auto& host = link->host();
    // No host, an empty one, or an address: not a link of ours, and not worth a message.
    if (!host || host->text.empty() || host->kind == url::HostKind::Ipv4 || host->kind == url::HostKind::Ipv6) continue;
    if (host->text != "itemImport" && host->text != "item-import") {
      logging::warn(kTarget, "Unknown domain: {}", host->text);
      continue;
    }
    // `host` refers into the link being moved away here, so it must not be read after this call.
    auto request = parse_item_import_request(std::move(*link), download_host);
    if (!request) {
      // The error can quote the link, whose query may carry a download token, so its values are
      // masked before logging.
      logging::warn(kTarget, "Failed to parse item import deep link: {}", logging::url_text(request.error()));
      continue;
    }
    requests.push_back(std::move(*request));
  }
  return requests;
}

}  // namespace app::deep_link
