// Serve mode's reading of a request around the HTTP parser: any bytes parsed as a request with
// the server's limits, then its target split, the token looked up in the query and the Cookie
// header, an IPC command's name percent-decoded, an /asset/ path turned into a file path and its
// Range header read against files of several sizes. The same pieces also read the raw bytes.
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_files.h"
#include "platform/serve.h"

namespace {

namespace http = boost::beast::http;
namespace lf = platform::local_files;

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_decode(std::string_view text) {
  const auto decoded = platform::serve::percent_decode(text);
  if (!decoded) {
    if (text.find('%') == std::string_view::npos) __builtin_trap();
    return;
  }
  if (decoded->size() > text.size()) __builtin_trap();
  if (text.find('%') == std::string_view::npos && *decoded != text) __builtin_trap();
  // Every byte escaped reads back as itself.
  std::string escaped;
  for (const char c : *decoded) {
    constexpr char kHex[] = "0123456789ABCDEF";
    escaped += '%';
    escaped += kHex[static_cast<unsigned char>(c) >> 4];
    escaped += kHex[static_cast<unsigned char>(c) & 15];
  }
  if (platform::serve::percent_decode(escaped) != *decoded) __builtin_trap();
}

void check_range(std::string_view header) {
  for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, UINT64_MAX}) {
    const lf::ParsedRange parsed = lf::parse_range(header, size);
    if (parsed.ranges.size() > 32) __builtin_trap();
    if ((parsed.outcome == lf::RangeOutcome::Satisfiable) != !parsed.ranges.empty()) __builtin_trap();
    for (const auto& r : parsed.ranges)
      if (r.first > r.last || r.last >= size) __builtin_trap();
  }
}

void check_path(std::string_view encoded) {
  const std::string path = lf::path_from_url(encoded);
  if (path.empty() || path.front() != '/' || path.size() > encoded.size() + 1) __builtin_trap();
}

// What the server does with a request's target and headers before a handler sees them.
void check_request(std::string_view target, std::string_view cookie, std::string_view range) {
  const auto qpos = target.find('?');
  const std::string_view path = target.substr(0, qpos);
  const std::string_view query = qpos == std::string_view::npos ? std::string_view{} : target.substr(qpos + 1);
  if (auto token = platform::serve::query_value(query, "token");
      token && (!within(*token, query) || token->find('&') != std::string_view::npos))
    __builtin_trap();
  if (auto token = platform::serve::cookie_value(cookie, "quorvel_token");
      token && (!within(*token, cookie) || token->find(';') != std::string_view::npos))
    __builtin_trap();
  if (path.starts_with("/ipc/")) check_decode(path.substr(5));
  if (path.starts_with("/asset/")) {
    check_path(path.substr(7));
    check_range(range);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_decode(text);
  check_range(text);
  check_path(text);
  check_request(text, text, text);

  http::request_parser<http::string_body> parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(1u << 20);
  parser.eager(true);
  boost::beast::error_code ec;
  std::string_view rest = text;
  while (!rest.empty() && !parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    if (ec == http::error::need_more) break;
    if (ec) return 0;
    if (used == 0) break;
    rest.remove_prefix(used);
  }
  if (!parser.is_header_done()) return 0;
  const auto& req = parser.get();
  check_request(req.target(), req[http::field::cookie], req[http::field::range]);
  return 0;
}
