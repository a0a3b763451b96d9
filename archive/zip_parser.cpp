#include "archive/zip_parser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stop_token>

#include "archive/archive_source.h"
#include "core/large_pages.h"
#include "logging/log.h"
#include "runtime/blocking.h"
#include "zip/archive.h"
#include "zip/central_directory.h"
#include "zip/entry_name.h"

namespace archive::zip_parser {
namespace {

bool is_reserved_device(std::string_view piece) {
  auto is = [piece](std::size_t i, char c) {
    if (i >= piece.size()) return false;
    const char p = piece[i];
    return (p >= 'A' && p <= 'Z' ? static_cast<char>(p - 'A' + 'a') : p) == c;
  };
  auto starts = [&is](const char* three) { return is(0, three[0]) && is(1, three[1]) && is(2, three[2]); };
  std::size_t length = 0;
  if (starts("con") || starts("prn") || starts("aux") || starts("nul")) {
    length = 3;
  } else if ((starts("com") || starts("lpt")) && piece.size() >= 4 && piece[3] >= '0' && piece[3] <= '9') {
    length = 4;
  } else {
    return false;
  }
  return piece.size() == length || piece[length] == '.';
}

// Appends `piece` cleaned to `out` (the rules of `clean_piece`), without a string of its own.
void append_clean_piece(std::string& out, std::string_view piece) {
  const std::size_t mark = out.size();
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    switch (c) {
      case '/':
      case '?':
      case '<':
      case '>':
      case '\\':
      case ':':
      case '*':
      case '|':
      case '"': continue;
      default: break;
    }
    if (c < 0x20) continue;
    // U+0080 to U+009F are C2 80 .. C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < piece.size() && static_cast<unsigned char>(piece[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(piece[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  const std::string_view cleaned = std::string_view(out).substr(mark);
  if (!cleaned.empty() && cleaned.find_first_not_of('.') == std::string_view::npos) out.resize(mark);
  if (is_reserved_device(std::string_view(out).substr(mark))) out.resize(mark);
  while (out.size() > mark && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.size() - mark > 255) {
    std::size_t cut = mark + 255;
    while (cut > mark && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
}

// The bytes some cleaning rule removes or looks at: the characters no file name may hold ("\\"
// included: it becomes a separator), control characters and 0xC2 (which starts U+0080 to
// U+009F). "/" is not among them.
constexpr std::array<std::uint8_t, 256> kTouchedByte = [] {
  std::array<std::uint8_t, 256> touched{};
  for (std::size_t c = 0; c < 0x20; ++c) touched[c] = 1;
  for (unsigned char c : std::string_view("?<>\\:*|\"")) touched[c] = 1;
  touched[0xC2] = 1;
  return touched;
}();

// Whether `piece` is a name no cleaning rule changes, given that it holds no touched byte: no
// trailing dot or blank (so not dot-only either), at most 255 bytes, not a reserved device name.
bool piece_is_clean(std::string_view piece) {
  if (piece.empty()) return true;
  if (piece.size() > 255 || piece.back() == '.' || piece.back() == ' ') return false;
  switch (piece[0] | 0x20) {
    case 'a':
    case 'c':
    case 'l':
    case 'n':
    case 'p': return !is_reserved_device(piece);
    default: return true;
  }
}

// Whether the cleaned form of `name` is `name` itself (most names are, and those need no copy);
// if so, `separators` is its number of "/".
bool name_is_clean(std::string_view name, std::size_t& separators) {
  unsigned touched = 0;
  for (const char c : name) touched |= kTouchedByte[static_cast<unsigned char>(c)];
  if (touched != 0) return false;
  separators = 0;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) return piece_is_clean(name.substr(start));
    if (!piece_is_clean(name.substr(start, slash - start))) return false;
    ++separators;
    start = slash + 1;
  }
}

// Takes the directory's records into the tree: every name cleaned and inserted as it comes,
// the entries' extents kept for the overlap check. What would fail the listing (a name nested too
// deeply) or warn (an empty name) is noted and reported once the whole directory has been read,
// in the order the entries came.
class TreeListing final : public zip::central_directory::RecordVisitor {
 public:
  explicit TreeListing(std::stop_token stop) : stop_(std::move(stop)) {}

  void start(std::size_t records) override {
    builder_.reserve(records);
    extents_.reserve(records);
  }

  void record(zip::central_directory::Entry& entry, const zip::central_directory::RecordName& record) override {
    extents_.push_back({entry.local_header_offset, entry.compressed_size});
    // Once stopped, the rest of the directory is only read through.
    if ((extents_.size() & 1023) == 0 && stop_.stop_requested()) stopped_ = true;
    if (too_deep_ || stopped_) return;
    const std::string_view name =
        zip::entry_name::decode_view(record.stored, entry.flags, record.unicode_path, decoded_);
    if (name.empty()) {
      ++empty_names_;
      return;
    }
    std::size_t separators = 0;
    if (name_is_clean(name, separators)) {
      if (separators >= file::common::kMaxPathDepth) {
        too_deep_ = true;
        return;
      }
      builder_.insert(name, std::nullopt);
      return;
    }
    // "\" counts as a separator, as in the entry's normalised name.
    separators =
        static_cast<std::size_t>(std::count_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }));
    if (separators >= file::common::kMaxPathDepth) {
      too_deep_ = true;
      return;
    }
    cleaned_.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
      append_clean_piece(cleaned_, name.substr(start, i - start));
      if (i < name.size()) cleaned_.push_back('/');
      start = i + 1;
    }
    builder_.insert(cleaned_, std::nullopt);
  }

  // The tree, after the directory has been read whole.
  core::Result<file::common::PackedTree> finish(std::uint64_t directory_start) {
    if (stopped_ || stop_.stop_requested()) return core::fail("background task failed");
    if (auto checked = zip::archive::check_no_overlap(extents_, directory_start); !checked) {
      return core::fail("Failed to read zip file: " + checked.error());
    }
    for (std::size_t i = 0; i < empty_names_; ++i) logging::warn(kFilenamesLogTarget, "Ignoring empty filename");
    if (too_deep_) return core::fail("Failed to read zip file: " + file::common::too_deep_text("an entry name"));
    return builder_.pack();
  }

 private:
  file::common::TreeBuilder builder_;
  // 16 bytes an entry, filled once: in large pages, whose first touch costs far less.
  std::vector<zip::archive::Extent, core::large_pages::Allocator<zip::archive::Extent>> extents_;
  std::string decoded_;
  std::string cleaned_;
  std::size_t empty_names_ = 0;  // before the first name nested too deeply
  bool too_deep_ = false;
  std::stop_token stop_;
  bool stopped_ = false;
};

}  // namespace

core::Result<file::common::PackedTree> list_tree(const zip::byte_source::ByteSource& source, std::stop_token stop) {
  TreeListing listing(std::move(stop));
  auto directory = zip::central_directory::walk(source, listing);
  if (!directory) return core::fail("Failed to read zip file: " + directory.error());
  return listing.finish(directory->start);
}

std::string clean_piece(std::string_view piece) {
  std::string out;
  append_clean_piece(out, piece);
  return out;
}

ZipParser::ZipParser() : cache_(std::make_shared<Cache>(std::chrono::seconds(10))) {}
ZipParser::ZipParser(Cache::Clock clock)
    : cache_(std::make_shared<Cache>(std::chrono::seconds(10), std::move(clock))) {}

boost::asio::awaitable<std::expected<Tree, Cache::Error>> ZipParser::parse(std::filesystem::path path) {
  Cache::BlockingCompute listing = [](std::shared_ptr<const xxhash_cache::OpenedFile> file,
                                      std::stop_token stop) -> core::Result<Tree> {
    auto tree = list_tree(archive_source::OpenedFileSource(std::move(file)), std::move(stop));
    if (!tree) return std::unexpected(std::move(tree.error()));
    return std::make_shared<const file::common::PackedTree>(std::move(*tree));
  };
  co_return co_await cache_->get_or_compute_blocking(std::move(path), std::move(listing));
}

}  // namespace archive::zip_parser
