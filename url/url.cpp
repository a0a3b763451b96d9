/*
 * Turns text into a Url and writes a Url back as text. parse() trims and repairs the input, then a
 * one-pass state machine moves over it byte by byte, collecting the current component in a buffer
 * and storing it in the Url at its delimiter. Hosts go to the host parser and other components are
 * percent-encoded with the set that fits them. The accessors at the end join the stored parts; an
 * absent host, port, query or fragment is kept apart from an empty one, and href() depends on
 * that.
 */
#include "url/url.h"

#include <limits>

#include "url/host.h"
#include "url/percent.h"

namespace url {
namespace {

using detail::EncodeSet;

// Used both to drop a port that says nothing new and, in is_special_scheme(), to recognise the
// special schemes. "file" is special but has no default port, hence its separate test there.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

// These take an int so that the parser can pass its end marker, -1, which lies in none of the
// ranges.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// "|" is accepted beside ":" because the path encode set leaves it alone, so "C|" arrives here
// still two bytes long. The parser rewrites it to "C:" when it stores the segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// The escaped spellings have to be tested as text: escapes in the input are neither decoded nor
// encoded again on their way into a segment.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequal(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") || ascii_iequal(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and every tab and newline inside.
std::string clean_input(std::string_view input) {
  // The casts matter where char is signed: a byte of 0x80 or more would be negative and be trimmed
  // as if it were a control.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  // Runs after the tabs and newlines are gone, so the bytes of a character that one of them had
  // split are joined before validity is checked.
  return utf8_lossy(out);
}

}  // namespace

// The basic URL parser's state machine, for input without a base and without a state override.
class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  // Good for one call, since it moves the finished Url out of the parser. On failure it returns
  // the reason and the partly filled Url is not handed out.
  core::Result<Url> run() {
    enum class State {
      SchemeStart,
      Scheme,
      SpecialAuthoritySlashes,
      SpecialAuthorityIgnoreSlashes,
      PathOrAuthority,
      Authority,
      Host,
      Port,
      File,
      FileSlash,
      FileHost,
      PathStart,
      Path,
      OpaquePath,
      Query,
      Fragment,
    };
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    // Signed: a state steps back by one (or over its buffer) at the end to be read again.
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    for (std::ptrdiff_t p = 0; p <= n; ++p) {
      const int c = p < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p)]) : -1;  // -1: the end
      // A backslash counts as a slash only for special schemes; elsewhere it is an ordinary
      // character.
      const bool special_slash = url_.special_ && c == '\\';
      switch (state) {
        case State::SchemeStart:
          if (is_alpha(c)) {
            buffer.push_back(lower(static_cast<char>(c)));
            state = State::Scheme;
          } else {
            return core::fail(std::string(reason::kRelativeWithoutBase));
          }
          break;
        case State::Scheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer.push_back(lower(static_cast<char>(c)));
          } else if (c == ':') {
            url_.scheme_ = std::move(buffer);
            // The moved-from string holds an unspecified value, and the next states expect an
            // empty buffer.
            buffer.clear();
            url_.special_ = is_special_scheme(url_.scheme_);
            if (url_.scheme_ == "file") {
              state = State::File;
            } else if (url_.special_) {
              state = State::SpecialAuthoritySlashes;
            } else if (p + 1 < n && input_[static_cast<std::size_t>(p) + 1] == '/') {
              state = State::PathOrAuthority;
              ++p;
            } else {
              // Setting the optional, even to an empty string, marks the path as opaque;
              // pathname() then ignores the segment list.
              url_.opaque_path_ = std::string();
              state = State::OpaquePath;
            }
          } else {
            return core::fail(std::string(reason::kRelativeWithoutBase));
          }
          break;
        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && p + 1 < n && input_[static_cast<std::size_t>(p) + 1] == '/')
            ++p;
          else
            --p;
          break;
        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p;
          }
          break;
        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            // The single slash is already consumed, so this character starts the first segment.
            state = State::Path;
            --p;
          }
          break;
        case State::Authority:
          if (c == '@') {
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (std::size_t i = 0; i < buffer.size(); ++i) {
              // Only the first ":" divides name from password. Later ones are encoded, so
              // "u:p:q@h" gives the password "p%3Aq".
              if (buffer[i] == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              detail::percent_encode_into(password_token_seen ? url_.password_ : url_.username_,
                                          std::string_view(buffer).substr(i, 1), EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (c == -1 || c == '/' || c == '?' || c == '#' || special_slash) {
            if (at_sign_seen && buffer.empty()) return core::fail(std::string(reason::kEmptyHost));
            // Returns to the first byte after the last "@", or to the start of the authority,
            // counting the loop's own ++p. This works because the buffer holds the raw input bytes
            // since then, one for one.
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::Host:
          // Inside brackets a colon is part of an IPv6 address, so in "[::1]:80" only the last one
          // starts the port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return core::fail(std::string(reason::kEmptyHost));
            auto host = detail::parse_host(buffer, !url_.special_);
            if (!host) return std::unexpected(host.error());
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::Port;
          } else if (c == -1 || c == '/' || c == '?' || c == '#' || special_slash) {
            --p;
            if (url_.special_ && buffer.empty()) return core::fail(std::string(reason::kEmptyHost));
            if (buffer.empty()) {
              // A non-special URL may have an empty host. It is stored as present so that href()
              // still writes the "//".
              url_.host_ = Host{HostKind::Opaque, ""};
            } else {
              auto host = detail::parse_host(buffer, !url_.special_);
              if (!host) return std::unexpected(host.error());
              url_.host_ = std::move(*host);
            }
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::Port:
          if (is_digit(c)) {
            buffer.push_back(static_cast<char>(c));
          } else if (c == -1 || c == '/' || c == '?' || c == '#' || special_slash) {
            if (!buffer.empty()) {
              uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<uint32_t>(d - '0');
                // Checked after each digit, so the value stays below 655360 and cannot wrap
                // however many digits follow.
                if (port > 65535) return core::fail(std::string(reason::kInvalidPort));
              }
              if (default_port(url_.scheme_) != port) url_.port_ = static_cast<uint16_t>(port);
              buffer.clear();
            }
            state = State::PathStart;
            --p;
          } else {
            return core::fail(std::string(reason::kInvalidPort));
          }
          break;
        case State::File:
          url_.host_ = Host{HostKind::Domain, ""};
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else {
            state = State::Path;
            --p;
          }
          break;
        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            state = State::Path;
            --p;
          }
          break;
        case State::FileHost:
          if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
              state = State::Path;  // the buffer is kept: it is the path's first segment
            } else if (buffer.empty()) {
              url_.host_ = Host{HostKind::Domain, ""};
              state = State::PathStart;
            } else {
              auto host = detail::parse_host(buffer, false);
              if (!host) return std::unexpected(host.error());
              // Compared after the host is parsed, so other spellings that map to "localhost" are
              // emptied as well.
              if (host->kind == HostKind::Domain && host->text == "localhost") host->text.clear();
              url_.host_ = std::move(*host);
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::PathStart:
          if (url_.special_) {
            state = State::Path;
            if (c != '/' && c != '\\') --p;
          } else if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != -1) {
            state = State::Path;
            if (c != '/') --p;
          }
          break;
        case State::Path:
          if (c == -1 || c == '/' || special_slash || c == '?' || c == '#') {
            // A dot segment at the end leaves an empty segment, which becomes a trailing slash:
            // "/a/." gives "/a/" and "/a/.." gives "/". Before another slash it leaves nothing, so
            // "/a/./b" gives "/a/b".
            const bool slash = c == '/' || special_slash;
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) url_.path_.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              url_.path_.emplace_back();
            } else if (!is_single_dot(buffer)) {
              // Applies to the first segment only; further on, "C|" is an ordinary name.
              if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
              url_.path_.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url_.query_ = std::string();
              state = State::Query;
            } else if (c == '#') {
              url_.fragment_ = std::string();
              state = State::Fragment;
            }
          } else {
            detail::percent_encode_into(buffer, std::string_view(input_).substr(static_cast<std::size_t>(p), 1),
                                        EncodeSet::Path);
          }
          break;
        case State::OpaquePath:
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c == ' ' && p + 1 < n &&
                     (input_[static_cast<std::size_t>(p) + 1] == '?' ||
                      input_[static_cast<std::size_t>(p) + 1] == '#')) {
            // Encoded so that the path keeps its last space when the query or fragment is taken away.
            *url_.opaque_path_ += "%20";
          } else if (c != -1) {
            detail::percent_encode_into(*url_.opaque_path_,
                                        std::string_view(input_).substr(static_cast<std::size_t>(p), 1),
                                        EncodeSet::C0Control);
          }
          break;
        case State::Query:
          if (c == -1 || c == '#') {
            // The query is encoded once it is complete. Special schemes also encode the
            // apostrophe, so "?it's" becomes "?it%27s" for http and stays as it is for other
            // schemes.
            detail::percent_encode_into(*url_.query_, buffer,
                                        url_.special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
            buffer.clear();
            if (c == '#') {
              url_.fragment_ = std::string();
              state = State::Fragment;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::Fragment:
          if (c != -1)
            detail::percent_encode_into(
                *url_.fragment_, std::string_view(input_).substr(static_cast<std::size_t>(p), 1), EncodeSet::Fragment);
          break;
      }
    }
    return std::move(url_);
  }

 private:
  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 && is_normalized_windows_drive_letter(url_.path_[0])) return;
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  std::string input_;
  Url url_;
};

core::Result<Url> parse(std::string_view input) {
  if (input.size() > std::numeric_limits<uint32_t>::max()) return core::fail(std::string(reason::kOverflow));
  return Parser(clean_input(input)).run();
}

// Refuses characters that parse() would quietly drop, replace or encode, such as spaces, newlines,
// backslashes and non-ASCII bytes. What passes is still normalised by parse(), for instance in the
// case of its scheme.
core::Result<Url> parse_as_written(std::string_view input) {
  constexpr std::string_view kPunctuation = "-._~:/?#[]@!$&'()*+,;=";
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (is_alpha(c) || is_digit(c) || kPunctuation.find(c) != std::string_view::npos) continue;
    // Only the "%" is stepped over here; its two digits pass as letters or digits in the next
    // rounds.
    if (c == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) continue;
    return core::fail(std::string(reason::kInvalidCharacter));
  }
  return parse(input);
}

std::string Url::host_and_port() const {
  if (!host_) return "";
  if (!port_) return host_->text;
  return host_->text + ":" + std::to_string(*port_);
}

std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  // Each segment brings its own leading slash, so the segments "a" and "" give "/a/" and an empty
  // list gives an empty string.
  for (const std::string& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  // A bare "?" counts as no search here, although href() still writes it.
  if (!query_ || query_->empty()) return "";
  return "?" + *query_;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out.push_back('@');
    }
    out += host_and_port();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, a path whose first segment is empty would begin with "//" and be read back
    // as an authority. The "/." prevents that, and it vanishes as a dot segment on the next parse:
    // "quorvel:/.//x" stays itself.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace url
