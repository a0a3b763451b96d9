#pragma once
// The item-import links among a command line.
#include <string>
#include <string_view>
#include <vector>

#include "app/deep_link/definitions.h"

namespace app::deep_link {

// One request per argument after the first (the program's path) that is a well-formed item-import
// link, in argument order; every other argument is left out, most with a warning. Never fails.
std::vector<ItemImportRequest> parse_deep_links(const std::vector<std::string>& argv, std::string_view download_host);
inline std::vector<ItemImportRequest> parse_deep_links(const std::vector<std::string>& argv) {
  return parse_deep_links(argv, deep_link::download_host());
}

}  // namespace app::deep_link
