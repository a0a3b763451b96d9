/*
 * Downloads files over HTTP with curl, each into a hidden temporary file that is renamed to its
 * destination once complete. Downloader spawns and counts the tasks; each task runs download_file,
 * which waits for a semaphore permit and then runs transfer on the blocking pool. There curl's
 * callbacks work on one shared Transfer: headers decide whether the response is acceptable, body
 * pieces are buffered and written, and the progress callback ends stopped or slow transfers. A
 * callback can only tell curl to abort, so the reason is left in Transfer::error, which transfer
 * reads before curl's own result. Progress, completion and failure go out through the StateSender.
 */
#include "zindo/import_handler/downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/os_error.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "net/hosts.h"
#include "net/http_get.h"
#include "runtime/blocking.h"
#include "runtime/sleep.h"
#include "zindo/import_handler/destination.h"

namespace zindo::import_handler::downloader {
namespace {

using common::CompletedMessage;
using common::FailedMessage;
using common::ProgressMessage;
using definitions::ImportPhase;

// Body bytes are gathered up to this size (1 MiB) before they go to disk, which keeps the number
// of writes low.
constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr long kCurlBuffer = 256 * 1024;

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Only the line's letters are lowered, so `name` must be given in lower case: "Content-Length: 5"
// matches "content-length:".
bool iequals_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// Header lines arrive with their line ending; with that cut off too, the blank line that ends a
// head becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The host and path of a URL as curl reads it; none when it does not parse.
std::optional<std::pair<std::string, std::string>> host_and_path(const std::string& url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  char* path = nullptr;
  std::optional<std::pair<std::string, std::string>> out;
  // The host is lowered because host names ignore case; the path keeps its case.
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_PATH, &path, 0) == CURLUE_OK)
    out.emplace(ascii_lower(host), path);
  // Both strings are curl's to free; a pointer still null after a failed get is harmless here.
  curl_free(host);
  curl_free(path);
  return out;
}

// An empty result, from a base that does not parse, switches off the sign-in check in on_head.
std::string web_host_of(const DownloaderOptions& options) {
  const std::string& base = options.web_base.empty() ? net::hosts().zindo_web_base : options.web_base;
  auto parts = host_and_path(base);
  return parts ? parts->first : std::string();
}

// The standard phrase of an error status (servers' own phrases vary, and HTTP/2 sends none).
std::string_view reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    // For a status not listed, on_head shows the bare number, as in "HTTP status 418".
    default: return {};
  }
}

// One transfer's state, shared with curl's callbacks on the blocking thread.
struct Transfer {
  // Client and sender are borrowed and must outlive the transfer; download_file holds both while
  // it waits for the job.
  const Client& client;
  StateSender& sender;
  int64_t import_id;
  std::stop_token stop;
  std::filesystem::path destination;
  std::filesystem::path temp;
  CURL* curl = nullptr;

  // The response being read (a redirect's head is read and left behind).
  long status = 0;
  bool has_location = false;
  // Kept as text and parsed only for the final response, since each new status line resets it.
  std::optional<std::string> content_length;

  // Set once the final response's head is being handled; it also picks between the "download" and
  // "read chunk" wording of errors.
  bool head_done = false;
  // 0 stands for an unknown size, and then no percentages are reported.
  std::uint64_t total = 0;
  // Bytes taken from curl, including those still waiting in the buffer.
  std::uint64_t written = 0;
  int fd = -1;
  std::vector<char> buffer;
  std::optional<std::string> error;  // our own failure, which wins over curl's text

  // The window of the mean-rate rule now running: when it began and what had arrived then.
  std::chrono::steady_clock::time_point window_start = std::chrono::steady_clock::now();
  std::uint64_t window_written = 0;

  // Closes the file if the transfer is left early. Whoever closes it sooner must set fd to -1, or
  // a second close could hit a descriptor another thread has just been given.
  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  // A write may take only part of the data, so it goes on from `done` until the buffer is through,
  // and an interrupted call is repeated. Clearing the buffer keeps its reserved memory for the
  // next round.
  bool flush() {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = "Failed to write file: " + core::os_error_text(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    buffer.clear();
    return true;
  }

  // The final response's head: status, expired link, size, then the file beside the destination.
  bool on_head() {
    // Set before the checks so that the head is handled once, though on_header, on_body and
    // transfer can each be the one to call this.
    head_done = true;
    if (status >= 400 && status <= 599) {
      const std::string_view phrase = reason_phrase(status);
      error = "Server returned error: " + (phrase.empty() ? fmt::format("HTTP status {}", status)
                                                          : fmt::format("HTTP status {} {}", status, phrase));
      return false;
    }
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr && !client.web_host.empty()) {
      // The effective URL is the one reached after redirects. Landing on the web host's sign-in
      // page means the link gave no file, even when that page answers with a success status.
      auto parts = host_and_path(effective);
      if (parts && parts->first == client.web_host && parts->second == "/users/sign_in") {
        error = "Download URL is expired or corrupted";
        return false;
      }
    }
    // A missing or unreadable length does not fail the download; it only leaves the size unknown.
    total = content_length ? parse_content_length(*content_length).value_or(0) : 0;
    std::error_code ec;
    if (destination.has_parent_path()) {
      std::filesystem::create_directories(destination.parent_path(), ec);
      if (ec) {
        error = "Failed to create parent directory: " + core::os_error_text(ec.value());
        return false;
      }
    }
    // A name of its own beside the destination: a cancelled or failed transfer never leaves a
    // partial file under the final name, and two transfers never share one.
    const std::string name = destination.filename().string();
    // For "a.zip" and import 7 this tries ".a.zip.7.part", then ".a.zip.7-1.part" and so on.
    // O_EXCL makes the open fail on an existing file instead of writing into it. Any error other
    // than "exists" ends the search at once.
    for (unsigned n = 0;; ++n) {
      temp = destination.parent_path() / destination::part_name(name, import_id, n);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) break;
      if (errno != EEXIST || n > 1000) {
        // The name is forgotten because this transfer did not create that file; otherwise the
        // cleanup in transfer would delete someone else's.
        temp.clear();
        error = "Failed to create destination file: " + core::os_error_text(errno);
        return false;
      }
    }
    buffer.reserve(kWriteBuffer);
    return true;
  }

  void report() {
    if (total == 0) return;
    // 5 MB of 20 MB gives 25; the cap holds the figure at 100 should more arrive than was
    // announced.
    const double percentage = std::min(100.0, static_cast<double>(written) / static_cast<double>(total) * 100.0);
    sender.send(ProgressMessage{import_id, percentage, ImportPhase::Downloading});
  }

  // Whether the window that just passed had too low a mean rate to go on; a window that passed
  // well starts the next one.
  bool too_slow() {
    const auto window = client.options.min_average_window;
    const long rate = client.options.min_average_bytes;
    // A window or rate of zero or less turns the rule off.
    if (window.count() <= 0 || rate <= 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start < window) return false;
    std::uint64_t wanted = 0;
    // A product too large for 64 bits is held at the maximum instead of wrapping round to a small,
    // easily met demand.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(rate), static_cast<std::uint64_t>(window.count()), &wanted))
      wanted = UINT64_MAX;
    // With a rate of 1000 and a window of 30 seconds, fewer than 30000 new bytes end the transfer.
    // The first window starts when the Transfer is built, so time spent connecting counts as well.
    if (written - window_written < wanted) {
      error = fmt::format("{}Operation too slow. Less than {} bytes/sec on average transferred the last {} seconds",
                          head_done ? "Failed to read chunk: " : "Failed to download file: ", rate, window.count());
      return true;
    }
    window_start = now;
    window_written = written;
    return false;
  }
};

// curl hands over one header line per call, for every response on the way, redirects included.
// Returning anything but the line's size makes it abort.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  // A status line begins a new response, so what the previous one said is wiped; a redirect's
  // length must not be taken for the file's.
  if (line.starts_with("HTTP/")) {
    t.status = 0;
    t.has_location = false;
    t.content_length.reset();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view rest = line.substr(space + 1);
      // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" gives 404.
      // Without digits the status stays 0.
      std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), t.status);
    }
  } else if (iequals_prefix(line, "location:")) {
    t.has_location = true;
  } else if (iequals_prefix(line, "content-length:")) {
    // 15 is the length of "content-length:".
    t.content_length = std::string(trim(line.substr(15)));
  } else if (trim(line).empty()) {
    // A blank line ends a head. Interim 1xx answers and redirects that curl will follow are passed
    // over, so the checks and the file creation wait for the final response.
    const bool informational = t.status >= 100 && t.status < 200;
    const bool followed = t.status >= 300 && t.status < 400 && t.has_location;
    if (!informational && !followed && !t.head_done && !t.on_head()) return 0;
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * n;
  // Makes sure the file is open before the first byte is stored, in case no blank line has
  // triggered it.
  if (!t.head_done && !t.on_head()) return 0;
  // Flushes before adding: with 1,000,000 bytes held and 100,000 arriving, the held ones are
  // written first and the new ones start an empty buffer.
  if (t.buffer.size() + length > kWriteBuffer && !t.flush()) return 0;
  t.buffer.insert(t.buffer.end(), data, data + length);
  t.written += length;
  t.report();
  return length;
}

// curl calls this at least once a second, also while nothing arrives, so a stop and the rate rule
// take effect within about a second.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // A stop leaves Transfer::error unset, so the failure carries curl's text; too_slow sets its
  // own.
  if (t.stop.stop_requested()) return 1;
  return t.too_slow() ? 1 : 0;
}

// The whole request and body, on the blocking pool. Leaves the complete file under the
// destination's name, or nothing of its own.
core::Result<void> transfer(const std::string& url, const std::filesystem::path& destination, StateSender& sender,
                            const Client& client, int64_t import_id, std::stop_token stop) {
  net::init_curl_once();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return core::fail(std::string("Failed to download file: failed to create the HTTP client"));
  Transfer t{client, sender, import_id, std::move(stop), destination};
  t.curl = curl.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  // The string that was checked goes to curl unchanged; only http and https are spoken, also
  // after a redirect.
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, client.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  net::configure_tls(c);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.options.connect_timeout.count()));
  // curl's rule needs the speed to stay low for the whole time, so a short burst restarts it;
  // too_slow judges the mean and catches a trickle with bursts.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, client.options.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(client.options.low_speed_time.count()));
  // Keeps curl from using signals for its timeouts, which does not go with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kCurlBuffer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress is off by default in curl, and on_progress would then not be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode code = curl_easy_perform(c);
  // The failure path for everything after the request: closes the file, deletes the temporary one
  // if this transfer made it, and hands the text back. The destination itself is not touched.
  auto fail = [&t](std::string text) -> core::Result<void> {
    if (t.fd >= 0) {
      ::close(t.fd);
      t.fd = -1;
    }
    if (!t.temp.empty()) ::unlink(t.temp.c_str());
    return core::fail(std::move(text));
  };
  // Comes before curl's code, because a refusal by a callback reaches curl only as a generic write
  // or abort error.
  if (t.error) return fail(*t.error);
  if (code != CURLE_OK) {
    // curl does not fill the buffer for every error, so the code's general text stands in.
    const std::string cause = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
    return fail((t.head_done ? "Failed to read chunk: " : "Failed to download file: ") + cause);
  }
  // Covers a successful request for which neither callback handled a head; flush and close below
  // need the open file.
  if (!t.head_done && !t.on_head()) return fail(*t.error);
  // The end of the body is still in the buffer, and for a small file that is the whole of it.
  if (!t.flush()) return fail(*t.error);
  // Some file systems report a failed write only on close, so the result counts. fd is reset
  // before the check so that `fail` does not close it again.
  const int closed = ::close(t.fd);
  t.fd = -1;
  if (closed != 0) return fail("Failed to write file: " + core::os_error_text(errno));
  // Without its import job nobody holds the destination's claim any more: another import may own
  // that name now, so the finished body is not put there.
  if (!sender.has_receivers()) return fail("Failed to send completed message: channel closed");
  // Both names are in one folder, so the rename is a single step that replaces the empty file a
  // reservation left there; nobody sees a half-written file under the final name.
  if (::rename(t.temp.c_str(), destination.c_str()) != 0)
    return fail("Failed to write file: " + core::os_error_text(errno));
  return {};
}

}  // namespace

// Takes digits with at most one leading plus: "42" and "+42" give 42, while "", "+", "-5", "4 2"
// and a number beyond 64 bits give none.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char c : value)
    if (!((c >= 0x21 && c <= 0x7e) || c == '\t')) return std::nullopt;
  // from_chars does not accept a plus sign itself.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return out;
}

Downloader::Downloader(runtime::Runtime& runtime, std::string version, DownloaderOptions options)
    : download_tasks_(runtime, nullptr),
      semaphore_(std::make_shared<runtime::AsyncSemaphore>(MAX_CONCURRENT_DOWNLOADS)) {
  auto client = std::make_shared<Client>();
  client->user_agent = "Quorvel/" + version;
  // Must be worked out before the options are moved away below.
  client->web_host = web_host_of(options);
  client->options = std::move(options);
  // From here on the client is shared by the downloads and no longer changed.
  client_ = std::move(client);
}

boost::asio::awaitable<std::size_t> Downloader::remaining_slots() {
  const std::size_t running = co_await count_active_downloads();
  // The count is unsigned, so a full queue is answered with 0 rather than a subtraction that could
  // wrap.
  co_return running >= DOWNLOAD_QUEUE_LIMIT ? 0 : DOWNLOAD_QUEUE_LIMIT - running;
}

// Counting also tidies up: entries whose task is gone or no longer running are dropped on the way.
// The map stays locked throughout, so no download is registered in the middle of a count.
boost::asio::awaitable<std::size_t> Downloader::count_active_downloads() {
  auto active = co_await active_downloads_.lock();
  std::size_t count = 0;
  std::vector<int64_t> finished;
  for (const auto& [import_id, task_id] : *active) {
    auto tasks = co_await download_tasks_.lock();
    auto handle = tasks->get(task_id);
    // Released before waiting for the record, so that a busy record does not block the whole task
    // list.
    tasks.unlock();
    if (!handle) {
      finished.push_back(import_id);
      continue;
    }
    auto record = co_await handle->lock();
    const task::TaskStatus status = co_await record->status();
    if (status == task::TaskStatus::Running) {
      ++count;
      continue;
    }
    if (status == task::TaskStatus::Failed) {
      // Logged once per failure, since the entry is dropped at the end of this same call.
      if (auto error = co_await record->error())
        logging::error(kLogTarget, "Download task failed: {}", logging::url_text(*error));
    }
    finished.push_back(import_id);
  }
  // Erased after the walk, because erasing inside the loop would invalidate its iterator.
  for (int64_t id : finished) active->erase(id);
  co_return count;
}

// Gives an object holding the task's abort handle, or an empty one when the id is unknown.
boost::asio::awaitable<DownloadStop> Downloader::stop_on_drop(task::TaskId id) {
  auto tasks = co_await download_tasks_.lock();
  auto handle = tasks->get(id);
  tasks.unlock();
  if (!handle) co_return DownloadStop();
  auto record = co_await handle->lock();
  co_return DownloadStop(record->abort_handle());
}

boost::asio::awaitable<core::Result<task::TaskId>> Downloader::start_download(std::string url,
                                                                              std::filesystem::path destination,
                                                                              StateSender sender, int64_t import_id) {
  using Out = core::Result<task::TaskId>;
  if (co_await count_active_downloads() >= DOWNLOAD_QUEUE_LIMIT) {
    Out full = core::fail(std::string("Download queue is full"));
    co_return full;
  }
  logging::debug(kLogTarget, "Downloading: {}", logging::url_text(url));
  auto tasks = co_await download_tasks_.lock();
  const task::TaskId id = tasks->spawn(
      download_file(std::move(url), std::move(destination), std::move(sender), semaphore_, client_, import_id));
  // Must be released before the next lock is awaited: count_active_downloads takes
  // active_downloads_ first and the task list second, so holding both in the opposite order could
  // deadlock.
  tasks.unlock();
  auto active = co_await active_downloads_.lock();
  // An import started again under the same id replaces its old task here.
  active->insert_or_assign(import_id, id);
  Out started = id;
  co_return started;
}

boost::asio::awaitable<core::Result<void>> download_file(std::string url, std::filesystem::path destination,
                                                         StateSender sender,
                                                         std::shared_ptr<runtime::AsyncSemaphore> semaphore,
                                                         std::shared_ptr<const Client> client, int64_t import_id) {
  co_await runtime::sleep(std::chrono::milliseconds(10));
  // Sent before the permit is awaited, so that a waiting download already shows as queued.
  sender.send(ProgressMessage{import_id, 0.0, ImportPhase::Queue});
  core::Result<void> outcome;
  {
    // Held for the whole transfer and given back at the end of this block, which is what limits
    // how many run at once.
    auto permit = co_await semaphore->acquire();
    StateSender* s = &sender;
    const Client* cl = client.get();
    // The job borrows the url, destination, sender and client from this coroutine's frame, which
    // must therefore stay until the job has returned.
    auto job = [&url, &destination, s, cl, import_id](std::stop_token stop) {
      return transfer(url, destination, *s, *cl, import_id, std::move(stop));
    };
    outcome = co_await runtime::blocking(std::move(job));
    if (outcome) {
      // The receivers can also go between transfer's check and this one; the outcome is then a
      // failure although the file already has its final name.
      if (!sender.has_receivers()) {
        outcome = core::fail(std::string("Failed to send completed message: channel closed"));
      } else {
        sender.send(CompletedMessage{import_id});
      }
    }
  }
  // A failure goes out twice: as a message to those watching the import, and as the task's own
  // result.
  if (!outcome) sender.send(FailedMessage{outcome.error(), import_id});
  co_return outcome;
}

}  // namespace zindo::import_handler::downloader
