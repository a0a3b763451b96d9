/*
 * Turns a Unity package into a tree of its asset paths, with previews where the package has them.
 * parse checks the extension and asks the cache, which calls the listing step only when it has no
 * tree for the file's contents. That step runs on the blocking pool: read_package goes through the
 * gzip and tar layers once and gathers paths and previews by asset id, then
 * build_unitypackage_tree joins them. The join waits for the end of the archive because a preview
 * may come before or after its path.
 */
#include "archive/unitypackage.h"

#include <fmt/format.h>

#include <chrono>
#include <string_view>

#include "archive/archive_source.h"
#include "archive/tar/gzip.h"
#include "archive/tar/reader.h"
#include "core/utf8.h"
#include "file/names.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"
#include "zip/encoding.h"

namespace archive::unitypackage {
namespace {

namespace stdfs = std::filesystem;

UnityPackageError error_of(UnityPackageError::Kind kind, std::string cause) { return {kind, std::move(cause)}; }

// Only A to Z change, whatever the locale; bytes of multi-byte characters pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_unitypackage(const stdfs::path& path) {
  auto name = file::names::file_name(path);
  if (!name) return false;
  auto extension = file::names::extension(*name);
  return extension && ascii_lower(*extension) == "unitypackage";
}

// The asset id and the entry kind: the last two ordinary components of the name, lower-cased.
// "." and empty pieces do not count, as the usual path rules drop them; a ".." in either place
// leaves the entry without them.
std::optional<std::pair<std::string, std::string>> asset_and_kind(std::string_view name) {
  // A window over the last two pieces that count. For "./AB12//Pathname" the "." and the empty
  // piece are skipped, which gives "ab12" and "pathname".
  std::string_view pieces[2];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    // After a trailing slash start equals the length of the name; substr allows that and gives an
    // empty piece, which is then skipped.
    const std::string_view piece = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!piece.empty() && piece != ".") {
      pieces[0] = pieces[1];
      pieces[1] = piece;
      ++count;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (count < 2 || pieces[0] == ".." || pieces[1] == "..") return std::nullopt;
  return std::pair{ascii_lower(pieces[0]), ascii_lower(pieces[1])};
}

}  // namespace

std::string UnityPackageError::text() const {
  switch (kind) {
    case Kind::NotAPackage: return "File is not a Unity package: " + cause;
    case Kind::Cache: return "Failed to handle cache: " + cause;
    case Kind::Read: return "Failed to read or process Unitypackage: " + cause;
    case Kind::Decode: return "Failed to decode Unitypackage: " + cause;
  }
  return cause;
}

std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const core::Utf8Sequence sequence = core::utf8_sequence_at(bytes, i);
    // Tested before validity, so that bytes which merely end too early get the "incomplete"
    // wording.
    if (sequence.truncated) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    if (!sequence.valid) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", sequence.length, i);
    i += sequence.length;
  }
  return std::nullopt;
}

std::expected<PackageAssets, UnityPackageError> read_package(std::shared_ptr<const zip::byte_source::ByteSource> source,
                                                             std::stop_token stop) {
  using Kind = UnityPackageError::Kind;
  tar::GzipStream stream(std::move(source));
  tar::TarReader reader(stream);
  PackageAssets assets;
  for (;;) {
    // A stop is reported as an error, never as a partial result, so the cache cannot store a
    // half-read package.
    if (stop.stop_requested()) return std::unexpected(error_of(Kind::Read, "background task failed"));
    auto entry = reader.next();
    if (!entry) return std::unexpected(error_of(Kind::Read, entry.error()));
    // The outer result tells failure from success; an empty inner one marks the end of the
    // archive.
    if (!*entry) break;
    // Checked before the entry is sorted out, so a bad name fails the package even on an entry
    // that would be ignored.
    if (!zip::encoding::is_valid_utf8(zip::encoding::as_bytes((*entry)->name))) {
      return std::unexpected(error_of(Kind::Read, "invalid unicode in entry name"));
    }
    auto ids = asset_and_kind((*entry)->name);
    if (!ids) continue;
    auto& [asset_id, kind] = *ids;
    if (kind == "preview.png") {
      auto content = reader.read_all();
      if (!content) return std::unexpected(error_of(Kind::Read, content.error()));
      assets.previews.insert_or_assign(asset_id, std::move(*content));
    } else if (kind == "pathname") {
      auto content = reader.read_all();
      if (!content) return std::unexpected(error_of(Kind::Read, content.error()));
      // Only the path must be text, so this check and the depth limit below do not apply to
      // previews.
      if (auto bad = utf8_error(*content)) return std::unexpected(error_of(Kind::Decode, std::move(*bad)));
      std::string text(content->begin(), content->end());
      if (file::common::nests_too_deep(text))
        return std::unexpected(error_of(Kind::Read, file::common::too_deep_text("an asset path")));
      auto [it, inserted] = assets.pathnames.insert_or_assign(asset_id, std::move(text));
      // A repeated pathname replaces the path but keeps the first position. With A at "x", B at
      // "y", then A at "z", the order is A, B and A's path is "z".
      if (inserted) assets.order.push_back(it->first);
    }
  }
  return assets;
}

file::common::FileTree build_unitypackage_tree(PackageAssets assets) {
  file::common::TreeBuilder builder;
  for (const auto& asset_id : assets.order) {
    // at throws for an unknown id, so each id in order needs a path; read_package ensures this by
    // adding an id only along with its path.
    const std::string& path = assets.pathnames.at(asset_id);
    auto preview = assets.previews.find(asset_id);
    if (preview != assets.previews.end()) {
      // The span points into assets, which this function owns, so the bytes outlive the builder's
      // work.
      builder.insert(path, std::span<const std::uint8_t>(preview->second));
    } else {
      builder.insert(path, std::nullopt);
    }
  }
  return builder.finish();
}

// Copies of a parser share one cache through the pointer. parse takes no handle of its own, so a
// parser must outlive its running calls.
UnityPackageParser::UnityPackageParser() : cache_(std::make_shared<Cache>(std::chrono::seconds(10))) {}
UnityPackageParser::UnityPackageParser(Cache::Clock clock)
    : cache_(std::make_shared<Cache>(std::chrono::seconds(10), std::move(clock))) {}

boost::asio::awaitable<std::expected<file::common::FileTree, UnityPackageError>> UnityPackageParser::parse(
    stdfs::path path) {
  if (!is_unitypackage(path))
    co_return std::unexpected(error_of(UnityPackageError::Kind::NotAPackage, logging::path_text(path)));
  Cache::Compute listing = [](xxhash_cache::HashedFile hashed)
      -> boost::asio::awaitable<std::expected<file::common::FileTree, UnityPackageError>> {
    // The job holds the open file itself and does not go back to the path, so the tree comes from
    // the file that was hashed even if another one takes its name meanwhile.
    auto job = [file = hashed.file](std::stop_token stop) -> std::expected<file::common::FileTree, UnityPackageError> {
      auto assets = read_package(std::make_shared<archive_source::OpenedFileSource>(file), std::move(stop));
      if (!assets) return std::unexpected(std::move(assets.error()));
      return build_unitypackage_tree(std::move(*assets));
    };
    co_return co_await runtime::blocking(std::move(job));
  };
  auto tree = co_await cache_->get_or_compute(std::move(path), std::move(listing));
  if (tree) co_return std::move(*tree);
  // Errors of the listing step keep their own kind; a failure to resolve, open or hash the file
  // becomes the Cache kind.
  if (tree.error().kind() == Cache::Error::Kind::Compute) co_return std::unexpected(tree.error().compute_error());
  co_return std::unexpected(error_of(UnityPackageError::Kind::Cache, tree.error().io_error()));
}

}  // namespace archive::unitypackage
