#include "archive/zip_parser.h"

#include <chrono>

#include "archive/archive_source.h"
#include "logging/log.h"
#include "runtime/blocking.h"
#include "zip/archive.h"

namespace file::zip_parser {
namespace {

bool is_reserved_device(std::string_view piece) {
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  std::string head;
  for (char c : piece.substr(0, 4)) head.push_back(lower(c));
  std::size_t length = 0;
  if (head.starts_with("con") || head.starts_with("prn") || head.starts_with("aux") || head.starts_with("nul")) {
    length = 3;
  } else if ((head.starts_with("com") || head.starts_with("lpt")) && head.size() == 4 && head[3] >= '0' && head[3] <= '9') {
    length = 4;
  } else {
    return false;
  }
  return piece.size() == length || piece[length] == '.';
}

}  // namespace

std::string clean_piece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    switch (c) {
      case '/': case '?': case '<': case '>': case '\\': case ':': case '*': case '|': case '"':
        continue;
      default:
        break;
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
  if (!out.empty() && out.find_first_not_of('.') == std::string::npos) out.clear();
  if (is_reserved_device(out)) out.clear();
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.size() > 255) {
    std::size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

core::Result<std::vector<std::string>> extract_filenames(std::shared_ptr<const zip::byte_source::ByteSource> source) {
  auto archive = zip::archive::ZipArchive::open(std::move(source));
  if (!archive) return core::fail("Failed to read zip file: " + archive.error());
  std::vector<std::string> names;
  names.reserve(archive->size());
  for (const auto& entry : archive->entries()) {
    if (entry.name.empty()) {
      logging::warn(kFilenamesLogTarget, "Ignoring empty filename");
      continue;
    }
    const std::string normalized = entry.normalized_name();
    if (common::nests_too_deep(normalized)) return core::fail("Failed to read zip file: " + common::too_deep_text("an entry name"));
    std::string cleaned;
    cleaned.reserve(normalized.size());
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = normalized.find('/', start);
      cleaned += clean_piece(std::string_view(normalized).substr(start, slash == std::string::npos ? slash : slash - start));
      if (slash == std::string::npos) break;
      cleaned.push_back('/');
      start = slash + 1;
    }
    names.push_back(std::move(cleaned));
  }
  return names;
}

ZipParser::ZipParser() : cache_(std::make_shared<Cache>(std::chrono::seconds(10))) {}
ZipParser::ZipParser(Cache::Clock clock) : cache_(std::make_shared<Cache>(std::chrono::seconds(10), std::move(clock))) {}

boost::asio::awaitable<std::expected<common::FileTree, Cache::Error>> ZipParser::parse(std::filesystem::path path) {
  Cache::Compute listing = [](xxhash_cache::HashedFile hashed) -> boost::asio::awaitable<core::Result<common::FileTree>> {
    auto job = [file = hashed.file]() -> core::Result<common::FileTree> {
      auto names = extract_filenames(std::make_shared<archive_source::OpenedFileSource>(file));
      if (!names) return std::unexpected(std::move(names.error()));
      common::TreeBuilder builder;
      for (const auto& name : *names) builder.insert(name, std::nullopt);
      return builder.finish();
    };
    co_return co_await runtime::blocking(std::move(job));
  };
  co_return co_await cache_->get_or_compute(std::move(path), std::move(listing));
}

}  // namespace file::zip_parser
