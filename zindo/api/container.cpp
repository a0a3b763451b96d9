/*
 * Fetches one item's answer over HTTP, decodes its body by the declared charset, and has it
 * parsed, converted and cached by item id. `create` must run first, since it fills in the user
 * agent, the base address and the clock that `get_item` uses without further checks. In `get_item`
 * a fresh cache entry ends the call early; otherwise the blocking request runs through
 * `runtime::blocking` while the coroutine waits. Each failure returns before the cache is touched,
 * so an older entry stays as it was.
 */
#include "zindo/api/container.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "logging/log.h"
#include "logging/url_text.h"
#include "net/hosts.h"
#include "runtime/blocking.h"
#include "zip/encoding.h"

namespace zindo::api::container {
namespace {

constexpr std::string_view kLogTarget = "zindo::api::container";
constexpr int64_t kCacheSeconds = 300;

std::string lower_trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  std::string out(s);
  // The cast to unsigned char is needed because `std::tolower` is undefined for negative values,
  // which bytes above 0x7F have where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The WHATWG labels of the encodings we decode; anything else falls back to UTF-8.
zip::encoding::Encoding encoding_of_label(std::string_view label) {
  using zip::encoding::Encoding;
  const std::string l = lower_trimmed(label);
  // Entries in these tables must be in lower case, because the label is lower-cased before an
  // exact comparison.
  static constexpr std::string_view kSjis[] = {"csshiftjis", "ms932", "ms_kanji",    "shift-jis",
                                               "shift_jis",  "sjis",  "windows-31j", "x-sjis"};
  static constexpr std::string_view kLe[] = {"csunicode",   "iso-10646-ucs-2", "ucs-2",   "unicode",
                                             "unicodefeff", "utf-16",          "utf-16le"};
  static constexpr std::string_view kBe[] = {"unicodefffe", "utf-16be"};
  if (std::ranges::find(kSjis, l) != std::end(kSjis)) return Encoding::ShiftJis;
  if (std::ranges::find(kLe, l) != std::end(kLe)) return Encoding::Utf16Le;
  if (std::ranges::find(kBe, l) != std::end(kBe)) return Encoding::Utf16Be;
  return Encoding::Utf8;
}

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The charset parameter of a media type, or nothing when the header does not parse.
std::optional<std::string> charset_of(std::string_view header) {
  // A control character other than tab, or a byte outside ASCII, makes the whole header unusable,
  // and `decode_body` then stays with UTF-8.
  for (char c : header)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      if (c != '\t') return std::nullopt;
    }
  const auto semicolon = header.find(';');
  const std::string_view essence = header.substr(0, semicolon);
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string type = lower_trimmed(essence.substr(0, slash));
  std::string subtype = lower_trimmed(essence.substr(slash + 1));
  if (type.empty() || subtype.empty() || !std::ranges::all_of(type, is_token_char) ||
      !std::ranges::all_of(subtype, is_token_char))
    return std::nullopt;
  // Walks the parameters in order and stops at the first one named charset; pieces without "=" are
  // skipped. For `text/html; charset="Shift_JIS"` the essence is `text/html`, the trimmed name is
  // `charset`, and the value becomes `shift_jis` once it is lower-cased and its quotes are
  // removed.
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view param = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (lower_trimmed(param.substr(0, eq)) != "charset") continue;
    std::string value = lower_trimmed(param.substr(eq + 1));
    // The size test keeps a value that is a single quote from matching as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::string ZindoApiError::text() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // The last branch takes whatever is neither of the first two types and reads `item_id`, so
        // a new alternative in the variant needs its own branch here.
        if constexpr (std::is_same_v<E, FetchFailed>)
          return "Failed to fetch zindo item information: " + e.error;
        else if constexpr (std::is_same_v<E, ParseFailed>)
          return "Failed to parse response JSON: " + e.error;
        else
          return fmt::format("Zindo item is private or deleted: {}", e.item_id);
      },
      value);
}

std::string decode_body(const std::string& content_type, const std::string& body) {
  auto encoding = zip::encoding::Encoding::Utf8;
  if (auto charset = charset_of(content_type)) encoding = encoding_of_label(*charset);
  return zip::encoding::decode(zip::encoding::as_bytes(body), encoding);
}

core::Result<ZindoApiContainer> ZindoApiContainer::create(const std::string& version, ContainerOptions options) {
  ZindoApiContainer c;
  c.user_agent_ = "Quorvel/" + version;
  // A control character in the version, such as a line break, would end the header line early, so
  // it is refused here, once, rather than at each request.
  for (char ch : c.user_agent_)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
      return core::fail(std::string("failed to build the HTTP client: invalid user agent header value"));
  if (options.api_base.empty()) options.api_base = net::hosts().zindo_api_base;
  // An empty `std::function` throws when called, so the default is set here and `get_item` can
  // call the clock directly.
  if (!options.clock) options.clock = [] { return core::now_local(); };
  c.options_ = std::move(options);
  return c;
}

std::string ZindoApiContainer::item_url(int64_t item_id) const {
  return fmt::format("{}/plimo/items/{}", options_.api_base, item_id);
}

// A stale entry is not erased; it stays in the map until a later successful fetch of the same id
// overwrites it, so `cache_size` counts stale entries too.
boost::asio::awaitable<std::expected<definitions::ZindoItemInformation, ZindoApiError>> ZindoApiContainer::get_item(
    int64_t item_id, bool use_cache) {
  using Out = std::expected<definitions::ZindoItemInformation, ZindoApiError>;
  if (use_cache && !cache_.empty()) {
    if (auto it = cache_.find(item_id); it != cache_.end()) {
      // Strictly under 300 s is fresh; a negative age (the clock was set back) counts as fresh.
      const core::DateTime now = options_.clock();
      int64_t age_seconds = now.unix_seconds - it->second.fetched_at.unix_seconds;
      // Borrows a second when the nanoseconds run backwards. Fetched at 100.9 s and asked for at
      // 400.1 s, the difference of 300 becomes 299 and the entry is still fresh; at 400.9 s it is
      // 300 and stale.
      if (now.nanos < it->second.fetched_at.nanos) --age_seconds;  // whole seconds of the age, rounded down
      if (age_seconds < kCacheSeconds) {
        // The caller gets a clone, so it may change or move from its answer while the cached entry
        // stays whole.
        Out hit = definitions::clone_zindo_item_information(it->second.information);
        co_return hit;
      }
    }
  }

  const std::string url = item_url(item_id);
  const std::string agent = user_agent_;
  const net::TransferLimits limits = options_.limits;
  // The job holds references to the three locals above. They live in the coroutine's frame, which
  // must last until the job has finished.
  auto job = [&url, &agent, &limits](std::stop_token stop) { return net::http_get(url, agent, limits, stop); };
  core::Result<net::HttpAnswer> answer = co_await runtime::blocking(std::move(job));
  if (!answer) {
    Out failed = std::unexpected(ZindoApiError{FetchFailed{std::move(answer.error())}});
    co_return failed;
  }

  std::string text = decode_body(answer->content_type, answer->body);
  // Tested before parsing so that an empty body is reported as a private or deleted item and not
  // as broken JSON. A body holding nothing but a byte-order mark counts as empty too, since
  // decoding removes the mark.
  if (text.empty()) {
    Out gone = std::unexpected(ZindoApiError{PrivateOrDeleted{item_id}});
    co_return gone;
  }

  auto raw = definitions::parse_raw_zindo_response(text);
  if (!raw) {
    logging::error(kLogTarget, "Failed to parse response JSON: {}", raw.error());
    logging::error(kLogTarget, "Response body: {}", logging::url_text(text));
    // The text is moved into the error, so it has to be logged before this line.
    Out failed = std::unexpected(ZindoApiError{ParseFailed{std::move(text), std::move(raw.error())}});
    co_return failed;
  }
  definitions::ZindoItemInformation info = definitions::convert_raw_zindo_response(std::move(*raw));
  // Cloned before `info` is moved into the answer below. The clock is read again here, so the age
  // counts from the arrival of the data and not from the start of the request.
  cache_[item_id] = Entry{definitions::clone_zindo_item_information(info), options_.clock()};
  Out out = std::move(info);
  co_return out;
}

}  // namespace zindo::api::container
