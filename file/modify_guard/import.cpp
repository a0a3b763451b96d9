#include "file/modify_guard/import.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "file/common.h"
#include "file/fs.h"
#include "file/modify_guard/copy.h"
#include "file/names.h"
#include "logging/log.h"

namespace file::modify_guard {
namespace {

namespace stdfs = std::filesystem;

struct Naming {
  std::string first;
  std::string stem;
  std::optional<std::string> extension;
};

std::optional<Naming> naming(const stdfs::path& source, bool is_zip) {
  auto name = names::file_name(source);
  if (!name) return std::nullopt;
  Naming n;
  n.stem = names::file_stem(*name);
  n.first = is_zip ? n.stem : *name;
  if (!is_zip) n.extension = names::extension(*name);
  return n;
}

core::Result<void> logged(std::string text) {
  logging::error(kImporterLogTarget, "{}", text);
  return core::fail(std::move(text));
}

}  // namespace

bool has_zip_extension(const stdfs::path& source) {
  auto name = names::file_name(source);
  if (!name) return false;
  auto ext = names::extension(*name);
  if (!ext || ext->size() != 3) return false;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  return lower((*ext)[0]) == 'z' && lower((*ext)[1]) == 'i' && lower((*ext)[2]) == 'p';
}

stdfs::path unique_destination_path(const stdfs::path& target_folder, const stdfs::path& source, bool is_zip) {
  auto n = naming(source, is_zip);
  if (!n) return target_folder;
  stdfs::path path = target_folder / n->first;
  for (unsigned long long i = 1; fs::exists(path, false); ++i) {
    path = target_folder / names::numbered_name(n->stem, n->extension, i);
  }
  return path;
}

std::vector<ImportTarget> prepare_import_targets(const std::vector<stdfs::path>& sources,
                                                 const stdfs::path& target_folder, bool extract_archives) {
  std::vector<ImportTarget> targets;
  targets.reserve(sources.size());
  std::error_code ignored;
  stdfs::create_directories(target_folder, ignored);
  for (const auto& source : sources) {
    ImportTarget target{source, target_folder, extract_archives && has_zip_extension(source)};
    auto n = naming(source, target.is_zip);
    auto st = fs::metadata(source, true);
    std::optional<common::Reserve> reserve;
    if (target.is_zip || (st && S_ISDIR(st->st_mode))) reserve = common::Reserve::Directory;
    else if (st && S_ISREG(st->st_mode)) reserve = common::Reserve::File;

    if (n && reserve) {
      auto candidate = [&](unsigned long long i) { return names::numbered_name(n->stem, n->extension, i); };
      auto reserved = common::reserve_first_free(target_folder, n->first, candidate, *reserve);
      target.destination = reserved ? *reserved : unique_destination_path(target_folder, source, target.is_zip);
    } else if (n) {
      target.destination = unique_destination_path(target_folder, source, target.is_zip);
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

boost::asio::awaitable<core::Result<void>> import_path_task(ImportTarget target, ZipExtractor extract_zip,
                                                            std::optional<stdfs::path> destination_root) {
  if (target.is_zip && extract_zip) {
    core::Result<void> extracted = co_await extract_zip(target.source, target.destination);
    if (!extracted) co_return logged("Failed to extract zip: " + extracted.error());
    co_return core::Result<void>{};
  }
  auto st = fs::metadata(target.source, true);
  if (st && S_ISDIR(st->st_mode)) {
    ModifyGuard guard{std::nullopt, std::move(destination_root)};
    ProgressCallback ignore = [](const std::string&, double) {};
    core::Result<void> copied =
        co_await copy_directory_with_progress(std::move(guard), target.source, target.destination, false, std::move(ignore));
    if (!copied) co_return logged("Failed to copy directory: " + copied.error());
    co_return core::Result<void>{};
  }
  if (st && S_ISREG(st->st_mode)) {
    core::Result<void> copied = co_await modify_guard::copy_file(target.source, target.destination);
    if (!copied) co_return logged("Failed to copy file: " + copied.error());
  }
  co_return core::Result<void>{};
}

}  // namespace file::modify_guard
