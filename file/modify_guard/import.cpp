/*
 * Brings a list of sources into one folder in two phases. Preparation walks the list in order,
 * picks a name for each source and tries to create the destination at once for a file, folder or
 * archive; the outcome travels in the target as a flag or an error text. The task made from that
 * target later looks at the source again, chooses how to bring it in, and fills only a destination
 * that was reserved. A drop guard covers the reservation while the task works and is disarmed once
 * the import has succeeded or the task removes the destination itself.
 */
#include "file/modify_guard/import.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/os_error.h"
#include "file/common.h"
#include "file/delete_on_drop.h"
#include "file/fs.h"
#include "file/modify_guard/copy.h"
#include "file/modify_guard/remove.h"
#include "file/names.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace file::modify_guard {
namespace {

namespace stdfs = std::filesystem;

// The parts from which candidate names are built. "photos.zip" to be unpacked gives "photos" as
// first name and stem with no extension, so the next candidate is "photos (1)"; copied as a file
// it starts with "photos.zip" and goes on to "photos (1).zip".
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
  // Folds ASCII capitals only, whatever the locale, and leaves other bytes alone: 'P' is 80 - 65 +
  // 97 = 112, which is 'p'.
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  return lower((*ext)[0]) == 'z' && lower((*ext)[1]) == 'i' && lower((*ext)[2]) == 'p';
}

core::Result<stdfs::path> unique_destination_path(const stdfs::path& target_folder, const stdfs::path& source,
                                                  bool is_zip) {
  auto n = naming(source, is_zip);
  if (!n) return target_folder;
  stdfs::path path = target_folder / n->first;
  // A name built in one round is tested in the next, so numbered name i is looked up when the
  // counter stands at i + 1. Giving up only above the limit therefore still tests the last
  // permitted number.
  for (unsigned long long i = 1; fs::exists(path, false); ++i) {
    if (names::holds_nul(path.native())) return core::fail(names::kNulRefusal + logging::path_text(path));
    if (i > common::kMaxFreeNameTries) return core::fail(common::no_free_name_text(target_folder, n->first));
    path = target_folder / names::numbered_name(n->stem, n->extension, i);
  }
  return path;
}

std::vector<ImportTarget> prepare_import_targets(const std::vector<stdfs::path>& sources,
                                                 const stdfs::path& target_folder, bool extract_archives) {
  std::vector<ImportTarget> targets;
  targets.reserve(sources.size());
  std::error_code ignored;
  // The error is dropped because this function reports per source: a reservation that fails below
  // puts its own text into the target.
  if (!names::holds_nul(target_folder.native())) stdfs::create_directories(target_folder, ignored);
  for (const auto& source : sources) {
    ImportTarget target{source, target_folder, extract_archives && has_zip_extension(source)};
    auto n = naming(source, target.is_zip);
    if (names::holds_nul(source.native())) {
      // Not looked at: the system would read the entry named by the text before the NUL.
      target.reserve_error = names::kNulRefusal + logging::path_text(source);
      // Only a name to show: the target stays unreserved, so its task writes nothing there.
      if (n) target.destination = target_folder / n->first;
      targets.push_back(std::move(target));
      continue;
    }
    int error = 0;
    auto st = fs::metadata(source, true, &error);
    // Gone is nothing to import; a source that cannot be looked at (a name too long, no access)
    // fails its task with the reason.
    if (!st && !target.is_zip && error != ENOENT && error != ENOTDIR) target.reserve_error = core::os_error_text(error);
    std::optional<common::Reserve> reserve;
    // An archive needs a folder to be unpacked into, so its mark decides before the kind of the
    // source does.
    if (target.is_zip || (st && S_ISDIR(st->st_mode)))
      reserve = common::Reserve::Directory;
    else if (st && S_ISREG(st->st_mode))
      reserve = common::Reserve::File;

    if (n && reserve) {
      auto candidate = [&](unsigned long long i) { return names::numbered_name(n->stem, n->extension, i); };
      auto reserved = common::reserve_first_free(target_folder, n->first, candidate, *reserve);
      if (reserved) {
        target.destination = *reserved;
        target.reserved = true;
      } else {
        target.destination = target_folder / n->first;
        target.reserve_error = reserved.error();
      }
    } else if (n) {
      // No kind to reserve for, so this name is merely looked up and may be taken by someone else
      // later. That does no harm, because the unreserved target is never filled.
      auto free = unique_destination_path(target_folder, source, target.is_zip);
      target.destination = free ? *free : target_folder / n->first;
    } else if (reserve) {
      target.reserve_error = "Source path has no file name: " + logging::path_text(source);
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

namespace {

enum class Job { Nothing, Unpack, CopyFolder, CopyFile };

Job job_of(const ImportTarget& target, const ZipExtractor& extract_zip) {
  // The mark alone selects unpacking, without a look at the source; an archive that cannot be read
  // is thus reported by the extractor. Everything else is judged by its kind now, which may differ
  // from what preparation saw.
  if (target.is_zip && extract_zip) return Job::Unpack;
  auto st = fs::metadata(target.source, true);
  if (st && S_ISDIR(st->st_mode)) return Job::CopyFolder;
  if (st && S_ISREG(st->st_mode)) return Job::CopyFile;
  return Job::Nothing;
}

// Asked only after Job::Nothing has been dealt with, so the default branch stands for a file copy.
const char* failure_prefix(Job job) {
  switch (job) {
    case Job::Unpack: return "Failed to extract zip: ";
    case Job::CopyFolder: return "Failed to copy directory: ";
    default: return "Failed to copy file: ";
  }
}

// The target and the extractor are references into the frame of run_import, which awaits this
// coroutine directly and so outlives it. Starting it detached would leave them dangling.
boost::asio::awaitable<core::Result<void>> run_job(Job job, const ImportTarget& target, const ZipExtractor& extract_zip,
                                                   std::optional<stdfs::path> destination_root) {
  if (job == Job::Unpack) {
    core::Result<void> extracted = co_await extract_zip(target.source, target.destination);
    co_return extracted;
  }
  if (job == Job::CopyFolder) {
    // Only the destination is confined: sources are picked by the user and may lie anywhere. The
    // false below keeps the source in place.
    ModifyGuard guard{std::nullopt, std::move(destination_root)};
    ProgressCallback ignore = [](const std::string&, double) {};
    core::Result<void> copied = co_await copy_directory_with_progress(std::move(guard), target.source,
                                                                      target.destination, false, std::move(ignore));
    co_return copied;
  }
  core::Result<void> copied = co_await modify_guard::copy_file(target.source, target.destination);
  co_return copied;
}

// Removes the reserved destination with whatever was written into it (a link as itself).
boost::asio::awaitable<core::Result<void>> remove_reserved(const stdfs::path& destination) {
  auto job = [&destination]() -> core::Result<void> {
    if (!fs::exists(destination, false)) return {};
    return remove_entry(destination);
  };
  core::Result<void> removed = co_await runtime::blocking(std::move(job));
  co_return removed;
}

// `on_drop` guards the reservation from the moment the task's frame exists: a task dropped or
// cancelled at any point takes what it had written with it.
boost::asio::awaitable<core::Result<void>> run_import(ImportTarget target,
                                                      std::optional<delete_on_drop::DeleteOnDrop> on_drop,
                                                      ZipExtractor extract_zip,
                                                      std::optional<stdfs::path> destination_root) {
  // A source holding NUL must not reach the file system, so job_of is bypassed. Calling it a file
  // copy carries it past the "nothing to do" branches to the unreserved check, which reports the
  // stored refusal.
  const Job job = names::holds_nul(target.source.native()) ? Job::CopyFile : job_of(target, extract_zip);
  // A source that could not be examined looks like one that is gone; the stored reason tells them
  // apart and makes this a failure.
  if (job == Job::Nothing && !target.reserved && !target.reserve_error.empty()) {
    co_return logged("Failed to copy file: " + target.reserve_error);
  }
  if (job == Job::Nothing) {
    // The source is gone (or neither kind): an empty reservation must not pass for an import.
    if (target.reserved) {
      // Disarmed first, so that the removal happens once, here, where its failure can be logged.
      if (on_drop) on_drop->disarm();
      core::Result<void> removed = co_await remove_reserved(target.destination);
      if (!removed) {
        logging::error(kImporterLogTarget, "Failed to remove reserved destination: {} ( path: {} )", removed.error(),
                       logging::path_text(target.destination));
      }
    }
    co_return core::Result<void>{};
  }
  const std::string prefix = failure_prefix(job);
  // Without a reservation the destination may belong to something else, so no job runs and nothing
  // is removed. The first text covers a source that was absent during preparation and has since
  // appeared: no error was stored for it.
  if (!target.reserved) {
    co_return logged(prefix + (target.reserve_error.empty()
                                   ? "Destination path was not reserved: " + logging::path_text(target.destination)
                                   : target.reserve_error));
  }

  // A cancelled task is unwound from its current await: the guard then removes the half-made
  // destination. A failure removes it here, so that its text can say how that went.
  core::Result<void> done = co_await run_job(job, target, extract_zip, std::move(destination_root));
  // Needed on both outcomes: after a success the guard would otherwise delete the finished import
  // when the frame ends, and after a failure the removal below takes over.
  if (on_drop) on_drop->disarm();
  if (done) co_return core::Result<void>{};

  core::Result<void> removed = co_await remove_reserved(target.destination);
  std::string text = prefix + done.error();
  if (removed) {
    text += "; the incomplete import was removed: " + logging::path_text(target.destination);
  } else {
    text += "; the incomplete import could not be removed: " + logging::path_text(target.destination) + ": " +
            removed.error();
  }
  co_return logged(std::move(text));
}

}  // namespace

// Deliberately a plain function, not a coroutine: its body runs at the call, so the guard exists
// even if the returned task is dropped before it is ever awaited. With co_await or co_return in
// here, nothing would run until the first resume and the reservation would be left behind. The
// guard is built before the target is moved away, since it needs the destination.
boost::asio::awaitable<core::Result<void>> import_path_task(ImportTarget target, ZipExtractor extract_zip,
                                                            std::optional<stdfs::path> destination_root) {
  std::optional<delete_on_drop::DeleteOnDrop> on_drop;
  if (target.reserved) on_drop.emplace(target.destination);
  return run_import(std::move(target), std::move(on_drop), std::move(extract_zip), std::move(destination_root));
}

}  // namespace file::modify_guard
