// Command-line arguments as item-import links: the URL parser and the link reader take any bytes
// without a crash, a parsed URL's serialisation reads back as itself, and every request has a
// download on the download host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/deep_link/parser.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto parsed = url::parse(input)) {
    auto again = url::parse(parsed->href());
    if (!again || again->href() != parsed->href()) std::abort();
  }
  const auto requests = app::deep_link::parse_deep_links({"quorvel", input}, "dl.example");
  for (const auto& request : requests) {
    if (request.downloads.empty()) std::abort();
    for (const auto& d : request.downloads) {
      auto u = url::parse(d.url);
      if (!u || !u->host() || u->host()->text != "dl.example") std::abort();
    }
  }
  return 0;
}
