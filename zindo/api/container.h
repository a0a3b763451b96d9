#pragma once
// The item API client: GET of one item's answer, decoded, read and converted, with a five-minute
// in-memory cache. Not locked itself: every caller holds the agent's mutex for a whole call.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/datetime.h"
#include "core/result.h"
#include "net/http_get.h"
#include "zindo/api/definitions.h"

namespace zindo::api::container {

struct FetchFailed {
  std::string error;  // the HTTP client's text
};
struct ParseFailed {
  std::string body;
  std::string error;  // the reader's text
};
struct PrivateOrDeleted {
  int64_t item_id = 0;
};

struct ZindoApiError {
  std::variant<FetchFailed, ParseFailed, PrivateOrDeleted> value;
  // "Failed to fetch zindo item information: ", "Failed to parse response JSON: " or
  // "Zindo item is private or deleted: " followed by the carried value.
  std::string text() const;
};

using Clock = std::function<core::DateTime()>;

struct ContainerOptions {
  std::string api_base;  // "https://host[:port]"; the hosts setting when empty
  net::TransferLimits limits;
  Clock clock;  // core::now_local when empty
};

// The encoding of a body by its Content-Type's charset (UTF-8 when absent or unknown), with a
// leading byte-order mark overriding it and removed.
std::string decode_body(const std::string& content_type, const std::string& body);

class ZindoApiContainer {
 public:
  // Fails only when the user agent is no valid header value.
  static core::Result<ZindoApiContainer> create(const std::string& version, ContainerOptions options = {});

  boost::asio::awaitable<std::expected<definitions::ZindoItemInformation, ZindoApiError>> get_item(int64_t item_id,
                                                                                                   bool use_cache);

  std::string item_url(int64_t item_id) const;
  std::size_t cache_size() const { return cache_.size(); }

 private:
  struct Entry {
    definitions::ZindoItemInformation information;
    core::DateTime fetched_at;
  };
  ZindoApiContainer() = default;

  std::string user_agent_;
  ContainerOptions options_;
  std::unordered_map<int64_t, Entry> cache_;
};

}  // namespace zindo::api::container
