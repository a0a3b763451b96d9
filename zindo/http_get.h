#pragma once
// One HTTPS GET with libcurl, run on the calling thread (callers put it on the blocking pool).
// TLS verification is always on; the system's authorities are trusted together with the extra
// one the hosts settings name. A transfer can never hang: it has a connect time-out, a low-speed
// abort and a total cap, follows at most ten redirects and only to https, and stops when asked.
#include <chrono>
#include <stop_token>
#include <string>

#include "core/result.h"

namespace zindo::http {

struct TransferLimits {
  std::chrono::milliseconds connect_timeout{30'000};
  // Aborted when fewer than `low_speed_bytes` per second arrive for `low_speed_time`.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  std::chrono::milliseconds total_timeout{120'000};
  long max_redirects = 10;
};

struct HttpAnswer {
  long status = 0;
  std::string content_type;  // empty when the header was absent
  std::string body;
};

// Fails with "error sending request for url (URL): " and curl's text.
core::Result<HttpAnswer> http_get(const std::string& url, const std::string& user_agent, const TransferLimits& limits,
                                  std::stop_token stop = {});

// For callers that drive their own easy handle (the file downloader): curl's global set-up, and
// the verification settings with the extra authority of the hosts settings.
void init_curl_once();
void configure_tls(void* easy_handle);

}  // namespace zindo::http
