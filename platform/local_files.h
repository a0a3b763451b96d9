#pragma once
// The local-file protocol (window: asset://localhost/<path>, serve mode: /asset/<path>): files of
// the current item directory and of the program's thumbnails folder, with byte ranges and the
// CORS header. Any other path is refused: the page must not be able to read every file of the
// user. Containment is checked on the opened file itself, after canonicalising, so a symbolic
// link cannot lead out of the allowed folders.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::local_files {

// The folders that may be served, asked anew for every request so that a moved item directory
// is followed at once.
using AllowedFolders = std::function<std::vector<std::filesystem::path>()>;

// An open file descriptor, closed when the last holder lets go.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  // Hands the descriptor over (to a stream that closes it).
  int release();

 private:
  int fd_;
};

// One piece of the answer's body: literal text (multipart headers) or a span of the file.
struct Piece {
  std::string text;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool from_file = false;
};

struct Response {
  unsigned status = 200;  // 200, 206, 400, 403, 404, 416
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // always with Access-Control-Allow-Origin
  std::shared_ptr<OpenFile> file;                            // set for 200 and 206
  std::uint64_t file_size = 0;
  std::vector<Piece> body;
  std::uint64_t content_length = 0;
  std::string error;  // why a request was refused (also logged)
};

// The file path a request names: the URL path after the protocol's prefix, percent-decoded. The
// interface encodes the whole path ("%2Fhome%2F…"); a plain "/home/…" names the same file.
std::string path_from_url(std::string_view encoded);

// `decoded_path` is the percent-decoded absolute path; `range` the Range header's value or empty.
Response serve(std::string_view decoded_path, std::string_view range,
               const std::vector<std::filesystem::path>& allowed);

// Produces a response's body in order, piece by piece, with pread (so any thread may read).
class BodyReader {
 public:
  explicit BodyReader(Response response) : response_(std::move(response)) {}
  std::uint64_t length() const { return response_.content_length; }
  // Bytes written to `buffer`; 0 at the end; -1 when the file can no longer be read.
  long long read(char* buffer, std::size_t size);
  const Response& response() const { return response_; }

 private:
  Response response_;
  std::size_t index_ = 0;
  std::uint64_t done_ = 0;
};

// The whole body in memory (tests, small answers).
std::string read_body(const Response& response);

// Byte ranges of a Range header against a file of `size` bytes; inclusive bounds.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
enum class RangeOutcome { None, Satisfiable, Unsatisfiable };
struct ParsedRange {
  RangeOutcome outcome = RangeOutcome::None;  // None: no header, or one we ignore (then 200)
  std::vector<ByteRange> ranges;
};
ParsedRange parse_range(std::string_view header, std::uint64_t size);

// Content type by file extension.
std::string_view content_type_for(const std::filesystem::path& path);

// `path` lies inside `folder` (component by component; both already canonical).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace platform::local_files
