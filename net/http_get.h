#pragma once
// One HTTPS GET with libcurl, run on the calling thread (callers put it on the blocking pool).
// TLS verification is always on; the system's authorities are trusted together with the extra
// one the hosts settings name. A transfer can never hang: it has a connect time-out, a low-speed
// abort and a total cap, follows at most ten redirects and only to https, and stops when asked.
// Nor can an answer grow without end: its body is capped as received and once decoded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.h"

namespace net {

// The body cap of an answer held in memory. An item record is tens of kilobytes (the largest seen,
// a long description with a few hundred pictures and variations, under 1 MiB); 16 MiB leaves room
// for any real one while the decoded text, the JSON tree and the records made from it stay within
// a few hundred megabytes even for a hostile host.
inline constexpr uint64_t kMaxAnswerBytes = 16ull << 20;

struct TransferLimits {
  std::chrono::milliseconds connect_timeout{30'000};
  // Aborted when fewer than `low_speed_bytes` per second arrive for `low_speed_time`.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  std::chrono::milliseconds total_timeout{120'000};
  long max_redirects = 10;
  // The most body bytes an answer may bring as received (before gzip or deflate inflation) and
  // once decoded; a longer one ends the transfer at once. 0: no cap.
  uint64_t max_received_bytes = kMaxAnswerBytes;
  uint64_t max_decoded_bytes = kMaxAnswerBytes;
};

struct HttpAnswer {
  long status = 0;
  std::string content_type;  // empty when the header was absent
  std::string body;
};

// Fails with "error sending request for url (URL): " and curl's text, or the cap that was passed
// ("the answer is larger than the limit of N bytes as received" or "… once decoded", "the answer
// announces N bytes, more than the limit of M bytes").
core::Result<HttpAnswer> http_get(const std::string& url, const std::string& user_agent, const TransferLimits& limits,
                                  std::stop_token stop = {});

// Called for each piece of a successful (2xx) answer's body with the length the server announced,
// when it announced one; answering an error text stops the transfer, which then fails with it.
using PieceHandler = std::function<std::optional<std::string>(std::string_view piece, std::optional<uint64_t> total)>;

// The same GET, handing the body over piece by piece instead of collecting it (the body of an
// answer outside 2xx is dropped, but counts against the caps). Answers the final status.
core::Result<long> http_get_stream(const std::string& url, const std::string& user_agent, const TransferLimits& limits,
                                   const PieceHandler& on_piece, std::stop_token stop = {});

// For callers that drive their own easy handle (the file downloader): curl's global set-up, and
// the verification settings, with the authorities every transfer shares (the system's and the
// extra authority of the hosts settings), read once for the process.
void init_curl_once();
void configure_tls(void* easy_handle);

}  // namespace net
