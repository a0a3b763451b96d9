#include "net/http_get.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "logging/log.h"
#include "net/hosts.h"

namespace net {
namespace {

constexpr std::string_view kLogTarget = "zindo::http";

// The extra authority's PEM text, read once; empty when none is set or it cannot be read.
const std::string& extra_ca_pem() {
  static const std::string pem = [] {
    const auto& file = hosts().extra_ca_file;
    if (!file) return std::string();
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
      logging::error(kLogTarget, "Failed to read QUORVEL_EXTRA_CA_FILE: {}", file->string());
      return std::string();
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  return pem;
}

// The authorities every transfer trusts, read once for the process: curl's own default bundle and
// folder (the system's), then the extra authority. Left to curl, each transfer read the whole bundle
// again (~40 ms), and OpenSSL's locks make several transfers starting at once wait on each other.
X509_STORE* trusted_store() {
  static X509_STORE* const store = [] {
    X509_STORE* made = X509_STORE_new();
    if (made == nullptr) return made;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info->cainfo != nullptr && X509_STORE_load_file(made, info->cainfo) != 1)
      logging::error(kLogTarget, "Failed to read the system's certificate authorities: {}", info->cainfo);
    if (info->capath != nullptr) X509_STORE_load_path(made, info->capath);
    const std::string& pem = extra_ca_pem();
    if (!pem.empty()) {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(made, cert);
        X509_free(cert);
      }
      BIO_free(bio);
    }
    return made;
  }();
  return store;
}

// Gives the connection the shared store in place of the one curl made (which, with no bundle or
// folder set, holds nothing).
CURLcode use_trusted_store(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = trusted_store();
  if (store == nullptr) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

// What ends a transfer early besides curl's own limits: a stop, or an answer over its caps.
struct Guard {
  std::stop_token* stop;
  const TransferLimits* limits;
  uint64_t decoded = 0;                // body bytes handed over so far, after any inflation
  std::optional<std::string> refusal;  // why the guard ended the transfer

  // Counts `length` more decoded bytes; false (with the refusal set) once a cap is passed. The
  // announced length is looked at first, so that a too long answer is refused by what it says.
  bool admit(CURL* c, std::size_t length) {
    curl_off_t announced = -1;
    curl_off_t received = 0;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &received);
    if (!within_received(announced, received)) return false;
    decoded += length;
    if (limits->max_decoded_bytes != 0 && decoded > limits->max_decoded_bytes) {
      refusal = fmt::format("the answer is larger than the limit of {} bytes once decoded", limits->max_decoded_bytes);
      return false;
    }
    return true;
  }

  // The wire's count: what the host announced and what has come, before any inflation.
  bool within_received(curl_off_t announced, curl_off_t received) {
    const uint64_t cap = limits->max_received_bytes;
    if (cap == 0) return true;
    if (announced > 0 && static_cast<uint64_t>(announced) > cap) {
      refusal = fmt::format("the answer announces {} bytes, more than the limit of {} bytes", announced, cap);
      return false;
    }
    if (received > 0 && static_cast<uint64_t>(received) > cap) {
      refusal = fmt::format("the answer is larger than the limit of {} bytes as received", cap);
      return false;
    }
    return true;
  }
};

struct Collector {
  CURL* curl;
  Guard* guard;
  std::string body;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  auto* collector = static_cast<Collector*>(out);
  const size_t length = size * n;
  if (!collector->guard->admit(collector->curl, length)) return CURL_WRITEFUNC_ERROR;
  collector->body.append(data, length);
  return length;
}

// Also called while no body byte is handed over (an endless run of empty deflate blocks), so the
// count on the wire is checked here too.
int progress(void* guard_ptr, curl_off_t announced, curl_off_t received, curl_off_t, curl_off_t) {
  auto* guard = static_cast<Guard*>(guard_ptr);
  if (guard->stop->stop_requested()) return 1;
  if (guard->refusal) return 1;
  return guard->within_received(announced, received) ? 0 : 1;
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void configure_tls(void* easy_handle) {
  CURL* c = static_cast<CURL*>(easy_handle);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // curl reads no authorities of its own: the shared store holds them.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, use_trusted_store);
}

namespace {

// The options every transfer shares: TLS always verified, https only, the limits, the stop.
void configure(CURL* c, const std::string& url, const std::string& user_agent, const TransferLimits& limits,
               Guard* guard, char* error_buffer) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  configure_tls(c);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, guard);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
}

std::string refusal_text(const std::string& url, const std::string& refusal) {
  return fmt::format("error sending request for url ({}): {}", url, refusal);
}

std::string failure_text(const std::string& url, CURLcode code, const char* error_buffer) {
  const std::string detail = error_buffer[0] != '\0' ? fmt::format("{} ({})", curl_easy_strerror(code), error_buffer)
                                                     : std::string(curl_easy_strerror(code));
  return fmt::format("error sending request for url ({}): {}", url, detail);
}

}  // namespace

core::Result<HttpAnswer> http_get(const std::string& url, const std::string& user_agent, const TransferLimits& limits,
                                  std::stop_token stop) {
  init_curl_once();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl)
    return core::fail(fmt::format("error sending request for url ({}): failed to create the HTTP client", url));
  CURL* c = curl.get();
  HttpAnswer answer;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Guard guard{&stop, &limits};
  configure(c, url, user_agent, limits, &guard, error_buffer);
  Collector collector{c, &guard, {}};
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &collector);

  const CURLcode code = curl_easy_perform(c);
  if (guard.refusal) return core::fail(refusal_text(url, *guard.refusal));
  if (code != CURLE_OK) return core::fail(failure_text(url, code, error_buffer));
  answer.body = std::move(collector.body);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  struct curl_header* header = nullptr;
  if (curl_easy_header(c, "Content-Type", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header != nullptr)
    answer.content_type = header->value;
  return answer;
}

namespace {

struct StreamState {
  CURL* curl;
  const PieceHandler* on_piece;
  Guard* guard;
  long status = 0;
  std::optional<std::string> refusal;  // set when the handler stopped the transfer
};

size_t stream_piece(char* data, size_t size, size_t n, void* out) {
  auto* state = static_cast<StreamState*>(out);
  const size_t length = size * n;
  if (!state->guard->admit(state->curl, length)) return CURL_WRITEFUNC_ERROR;
  if (state->status == 0) curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &state->status);
  // The body of a failed answer is not the resource: it is read and dropped.
  if (state->status < 200 || state->status > 299) return length;
  curl_off_t announced = -1;
  curl_easy_getinfo(state->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::optional<uint64_t> total;
  if (announced >= 0) total = static_cast<uint64_t>(announced);
  if (auto refused = (*state->on_piece)(std::string_view(data, length), total)) {
    state->refusal = std::move(*refused);
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

}  // namespace

core::Result<long> http_get_stream(const std::string& url, const std::string& user_agent, const TransferLimits& limits,
                                   const PieceHandler& on_piece, std::stop_token stop) {
  init_curl_once();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl)
    return core::fail(fmt::format("error sending request for url ({}): failed to create the HTTP client", url));
  CURL* c = curl.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Guard guard{&stop, &limits};
  configure(c, url, user_agent, limits, &guard, error_buffer);
  StreamState state{c, &on_piece, &guard};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, stream_piece);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
  const CURLcode code = curl_easy_perform(c);
  if (state.refusal) return core::fail(std::move(*state.refusal));
  if (guard.refusal) return core::fail(refusal_text(url, *guard.refusal));
  if (code != CURLE_OK) return core::fail(failure_text(url, code, error_buffer));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace net
