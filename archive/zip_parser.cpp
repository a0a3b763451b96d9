#include "archive/zip_parser.h"

#include <algorithm>
#include <chrono>

#include "archive/archive_source.h"
#include "logging/log.h"
#include "runtime/blocking.h"
#include "zip/archive.h"

namespace file::zip_parser {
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

// Hands the cleaned name of every entry to `sink`, in central-directory order.
template <typename Sink>
core::Result<void> list_filenames(std::shared_ptr<const zip::byte_source::ByteSource> source,
                                  common::TreeBuilder& builder, Sink&& sink) {
  auto archive = zip::archive::ZipArchive::open(std::move(source));
  if (!archive) return core::fail("Failed to read zip file: " + archive.error());
  builder.reserve(archive->size());
  std::string cleaned;
  for (const auto& entry : archive->entries()) {
    const std::string_view name = entry.name;
    if (name.empty()) {
      logging::warn(kFilenamesLogTarget, "Ignoring empty filename");
      continue;
    }
    // "\" counts as a separator, as in the entry's normalised name.
    const auto separators = std::count_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; });
    if (static_cast<std::size_t>(separators) >= common::kMaxPathDepth) {
      return core::fail("Failed to read zip file: " + common::too_deep_text("an entry name"));
    }
    cleaned.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
      append_clean_piece(cleaned, name.substr(start, i - start));
      if (i < name.size()) cleaned.push_back('/');
      start = i + 1;
    }
    sink(std::string_view(cleaned));
  }
  return {};
}

}  // namespace

std::string clean_piece(std::string_view piece) {
  std::string out;
  append_clean_piece(out, piece);
  return out;
}

ZipParser::ZipParser() : cache_(std::make_shared<Cache>(std::chrono::seconds(10))) {}
ZipParser::ZipParser(Cache::Clock clock)
    : cache_(std::make_shared<Cache>(std::chrono::seconds(10), std::move(clock))) {}

boost::asio::awaitable<std::expected<common::FileTree, Cache::Error>> ZipParser::parse(std::filesystem::path path) {
  Cache::Compute listing =
      [](xxhash_cache::HashedFile hashed) -> boost::asio::awaitable<core::Result<common::FileTree>> {
    auto job = [file = hashed.file]() -> core::Result<common::FileTree> {
      common::TreeBuilder builder;
      auto listed = list_filenames(std::make_shared<archive_source::OpenedFileSource>(file), builder,
                                   [&builder](std::string_view name) { builder.insert(name, std::nullopt); });
      if (!listed) return std::unexpected(std::move(listed.error()));
      return builder.finish();
    };
    co_return co_await runtime::blocking(std::move(job));
  };
  co_return co_await cache_->get_or_compute(std::move(path), std::move(listing));
}

}  // namespace file::zip_parser
