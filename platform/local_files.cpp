/*
 * Answers a request for a local file in two stages. First the decoded path is checked against the
 * allowed folders, the file is opened and checked again through its descriptor, and the body is
 * described as a list of pieces, either literal text or spans of the file. BodyReader then walks
 * that list and reads the spans through the shared descriptor, so building a response loads no
 * file contents. Refusals are logged and carry their reason as the body. The content length is
 * summed while pieces are added and must equal what the reader delivers.
 */
#include "platform/local_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>

#include <fmt/format.h>

#include "core/os_error.h"
#include "logging/log.h"
#include "platform/ipc.h"

namespace platform::local_files {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "platform::local_files";
// More ranges than this are answered with the whole file, which the protocol allows.
constexpr std::size_t kMaxRanges = 32;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The number must fill the whole text: from_chars takes no leading space or plus sign, and no
// minus sign for an unsigned type. Overflow is reported through ec.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

Response refuse(unsigned status, std::string error) {
  // The text echoes the request's bytes; the answer and the log stay valid UTF-8.
  error = ipc::lossy_utf8(error);
  logging::warn(kTarget, "Refused local file request: {}", error);
  Response r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.error = std::move(error);
  r.body.push_back(Piece{r.error});
  r.content_length = r.error.size();
  return r;
}

// Twelve random bytes, written as 24 hex digits, make it practically impossible for the file's own
// contents to hold the delimiter.
std::string boundary() {
  unsigned char bytes[12];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string out = "quorvel-";
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The destructor skips a negative descriptor, so from here on the caller must close it. Others who
// share this object then get -1 from fd().
int OpenFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// One malformed spec discards the whole header, and the caller then sends the full file. For 1000
// bytes, "bytes=0-99,-50" gives 0-99 and 950-999, while "bytes=2000-" is well formed but covers
// nothing and so is Unsatisfiable.
ParsedRange parse_range(std::string_view header, std::uint64_t size) {
  ParsedRange none;
  header = trim(header);
  if (header.size() < 6) return none;
  std::string unit(header.substr(0, 6));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "bytes=") return none;
  std::string_view list = header.substr(6);
  ParsedRange out;
  std::size_t specs = 0;
  while (true) {
    // Without a comma the length is npos, which takes the rest of the list. Empty entries, as in
    // "0-1,,5-6", are skipped and not counted.
    const auto comma = list.find(',');
    const std::string_view spec = trim(list.substr(0, comma));
    if (!spec.empty()) {
      if (++specs > kMaxRanges) return none;
      const auto dash = spec.find('-');
      if (dash == std::string_view::npos) return none;
      const std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
      std::uint64_t first = 0, last = 0;
      if (a.empty()) {  // the last N bytes
        if (!parse_number(b, last)) return none;
        // A suffix longer than the file means the whole file. "-0" and an empty file add no range,
        // which also keeps size - 1 from wrapping.
        if (last > 0 && size > 0) out.ranges.push_back({size > last ? size - last : 0, size - 1});
      } else {
        if (!parse_number(a, first)) return none;
        if (b.empty()) {
          // An open end is cut to the last byte below.
          last = UINT64_MAX;
        } else if (!parse_number(b, last) || last < first) {
          return none;
        }
        // A start inside the file implies size is at least 1, so size - 1 cannot wrap. A start
        // beyond the end is dropped without spoiling the other ranges.
        if (first < size) out.ranges.push_back({first, std::min(last, size - 1)});
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (specs == 0) return none;
  out.outcome = out.ranges.empty() ? RangeOutcome::Unsatisfiable : RangeOutcome::Satisfiable;
  return out;
}

std::string_view content_type_for(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Type {
    std::string_view ext, type;
  };
  // Entries must be lower case and include the dot, since they are compared with the lowered
  // extension.
  static constexpr Type kTypes[] = {
      {".png", "image/png"},       {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},       {".webp", "image/webp"},       {".avif", "image/avif"},
      {".bmp", "image/bmp"},       {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
      {".mp3", "audio/mpeg"},      {".wav", "audio/wav"},         {".ogg", "audio/ogg"},
      {".flac", "audio/flac"},     {".m4a", "audio/mp4"},         {".aac", "audio/aac"},
      {".mp4", "video/mp4"},       {".webm", "video/webm"},       {".mov", "video/quicktime"},
      {".txt", "text/plain"},      {".md", "text/markdown"},      {".json", "application/json"},
      {".pdf", "application/pdf"}, {".glb", "model/gltf-binary"}, {".gltf", "model/gltf+json"},
  };
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return "application/octet-stream";
}

// Whole components are compared, so /data/items2 is not inside /data/items although the text
// begins the same. The folder itself counts as inside.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Decodes exactly once, so "%252F" becomes "%2F" and not a slash. An incomplete or invalid escape
// such as "%zz" is kept as written, and '+' stays a plus.
std::string path_from_url(std::string_view encoded) {
  while (encoded.starts_with('/')) encoded.remove_prefix(1);
  std::string out = "/";
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 && hex(encoded[i + 2]) >= 0) {
      out += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  // "%2Fhome" decoded after the "/" added above gives "//home"; one slash is enough.
  if (out.starts_with("//")) out.erase(0, 1);
  return out;
}

Response serve(std::string_view decoded_path, std::string_view range, const std::vector<fs::path>& allowed) {
  // A NUL would end the name early in open(), so the file opened could differ from the path that
  // was checked.
  if (decoded_path.find('\0') != std::string_view::npos || decoded_path.empty() || decoded_path.front() != '/')
    return refuse(400, fmt::format("not an absolute path: {}", decoded_path));
  const fs::path requested(decoded_path);
  // Parent steps are refused outright, even where the result would still lie inside an allowed
  // folder.
  for (const auto& part : requested)
    if (part == "..") return refuse(403, fmt::format("path climbs with a parent step: {}", decoded_path));

  std::vector<fs::path> roots;
  for (const auto& folder : allowed) {
    std::error_code fec;
    // A folder that cannot be resolved, for instance because it does not exist, is left out. With
    // no roots left, every path is outside.
    auto root = fs::canonical(folder, fec);
    if (!fec) roots.push_back(std::move(root));
  }
  auto inside = [&](const fs::path& p) {
    for (const auto& root : roots)
      if (is_within(p, root)) return true;
    return false;
  };
  // Scope comes first, on the path with its existing links resolved, so that a path outside gets
  // the same answer whether a file is there or not.
  std::error_code wec;
  const fs::path resolved = fs::weakly_canonical(requested, wec);
  if (wec || !inside(resolved)) return refuse(403, fmt::format("outside the allowed folders: {}", decoded_path));

  std::error_code ec;
  // Unlike weakly_canonical, this needs the whole path to exist, so a missing file inside the
  // folders becomes a 404 here.
  const fs::path canonical = fs::canonical(requested, ec);
  if (ec) return refuse(404, fmt::format("{}: {}", decoded_path, core::os_error_text(ec.value())));
  if (!inside(canonical)) return refuse(403, fmt::format("outside the allowed folders: {}", decoded_path));

  // O_NONBLOCK: opening a FIFO must not hang; the type is checked right after.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return refuse(errno == ENOENT ? 404 : 403, fmt::format("{}: {}", decoded_path, core::os_error_text(errno)));
  auto file = std::make_shared<OpenFile>(fd);
  // Checked again on what was opened: a component swapped for a link since canonicalising would
  // show here.
  std::error_code lec;
  const fs::path opened = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), lec);
  if (lec || !inside(opened)) return refuse(403, fmt::format("outside the allowed folders: {}", decoded_path));
  // Asking the descriptor and not the path ties the type and size to the file that will be sent.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return refuse(403, fmt::format("not a regular file: {}", decoded_path));
  // The flag was needed only for opening; whoever reads the descriptor later gets ordinary
  // blocking behaviour.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string type(content_type_for(canonical));
  Response r;
  r.file = file;
  r.file_size = size;
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Accept-Ranges", "bytes");
  const ParsedRange parsed = parse_range(range, size);
  if (parsed.outcome == RangeOutcome::Unsatisfiable) {
    Response u = refuse(416, fmt::format("range not satisfiable: {} for {} bytes", range, size));
    u.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    return u;
  }
  if (parsed.outcome == RangeOutcome::None) {
    r.status = 200;
    r.content_type = type;
    r.body.push_back(Piece{{}, 0, size, true});
    r.content_length = size;
    return r;
  }
  r.status = 206;
  if (parsed.ranges.size() == 1) {
    const auto& one = parsed.ranges.front();
    r.content_type = type;
    r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", one.first, one.last, size));
    // Both bounds are inclusive, so 0-99 is 100 bytes.
    r.body.push_back(Piece{{}, one.first, one.last - one.first + 1, true});
    r.content_length = one.last - one.first + 1;
    return r;
  }
  const std::string mark = boundary();
  r.content_type = "multipart/byteranges; boundary=" + mark;
  bool first_part = true;
  // Each range becomes a text piece with the delimiter and part headers, then a span of the file.
  // The line break before a delimiter belongs to the delimiter and not to the data, so the first
  // part goes without. Ranges keep the order of the request and are not merged.
  for (const auto& part : parsed.ranges) {
    std::string head = fmt::format("{}--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n",
                                   first_part ? "" : "\r\n", mark, type, part.first, part.last, size);
    first_part = false;
    r.content_length += head.size();
    r.body.push_back(Piece{std::move(head)});
    r.body.push_back(Piece{{}, part.first, part.last - part.first + 1, true});
    r.content_length += part.last - part.first + 1;
  }
  std::string tail = fmt::format("\r\n--{}--\r\n", mark);
  r.content_length += tail.size();
  r.body.push_back(Piece{std::move(tail)});
  return r;
}

// A call delivers bytes from one piece at most, so a short count does not mean the end. index_ is
// the current piece and done_ the bytes already delivered from it. The size must be above 0, or
// the result would look like the end or a failure.
long long BodyReader::read(char* buffer, std::size_t size) {
  while (index_ < response_.body.size()) {
    const auto& piece = response_.body[index_];
    const std::uint64_t piece_length = piece.from_file ? piece.length : piece.text.size();
    // Empty pieces are passed over here, so the zero-length span of an empty file leads to a
    // proper end.
    if (done_ >= piece_length) {
      ++index_;
      done_ = 0;
      continue;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, piece_length - done_));
    if (!piece.from_file) {
      piece.text.copy(buffer, want, static_cast<std::size_t>(done_));
      done_ += want;
      return static_cast<long long>(want);
    }
    ssize_t n;
    do {
      // pread leaves the descriptor's own position alone, so readers that share the file do not
      // disturb each other.
      n = ::pread(response_.file->fd(), buffer, want, static_cast<off_t>(piece.offset + done_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;  // the file shrank or failed: the promised length cannot be kept
    done_ += static_cast<std::uint64_t>(n);
    return n;
  }
  return 0;
}

// The reader's copy of the response shares the open file. A failed read stops the loop as the end
// does, so only a comparison with content_length tells the two apart.
std::string read_body(const Response& response) {
  BodyReader reader(response);
  std::string out;
  char buffer[65536];
  for (long long n; (n = reader.read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

}  // namespace platform::local_files
