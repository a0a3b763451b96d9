#pragma once
// Importing dropped or picked files and folders into a target folder: one free destination
// reserved per source, in order, then one job per source that fills it.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace file::modify_guard {

inline constexpr const char* kImporterLogTarget = "quorvel_client_lib::commands::file::importer";

struct ImportTarget {
  std::filesystem::path source;       // as the interface sent it
  std::filesystem::path destination;  // reserved inside the target folder
  bool is_zip = false;                // unpacked into `destination` instead of copied
  // Whether `destination` was created for this import: only then may its job fill it, and remove
  // it again when the job fails or is cancelled. Otherwise why it could not be, or why the source
  // cannot be looked at (empty for a source that is gone, or neither a file nor a folder, which
  // needs nothing).
  bool reserved = false;
  std::string reserve_error;
  bool operator==(const ImportTarget&) const = default;
};

// Unpacks the archive `source` into the existing folder `destination`; the error is its text.
using ZipExtractor = std::function<boost::asio::awaitable<core::Result<void>>(std::filesystem::path source,
                                                                              std::filesystem::path destination)>;

// The source's extension is "zip" in any ASCII letter case (".zip" alone has none).
bool has_zip_extension(const std::filesystem::path& source);

// The first name in `target_folder` that nothing (not even a dangling link) holds: the source's
// file name (its stem for an archive), then "stem (n).extension", or "stem (n)" for an archive or a
// name without extension. A source without a file name gives the target folder itself. Only looks;
// gives up after common::kMaxFreeNameTries numbered names, and refuses a name holding NUL.
core::Result<std::filesystem::path> unique_destination_path(const std::filesystem::path& target_folder,
                                                            const std::filesystem::path& source, bool is_zip);

// One target per source, in order. Each destination is reserved by its creation before the next
// source is looked at (a folder for an archive or a folder, an empty file for a file; nothing for
// a source that is neither), so concurrent imports never share a name and nothing is replaced.
// Archives are marked for unpacking only when `extract_archives` is true; otherwise they are
// copied as files. Never fails: a failed reservation is recorded in the target, and its job then
// fails with that text without writing anything.
std::vector<ImportTarget> prepare_import_targets(const std::vector<std::filesystem::path>& sources,
                                                 const std::filesystem::path& target_folder, bool extract_archives);

// The job of one target: unpack the archive, copy the folder tree, or copy the file onto its
// reserved destination; a source that is gone or neither is done at once. A failure is logged
// under the importer's target and answered as "Failed to extract zip: ", "Failed to copy
// directory: " or "Failed to copy file: " followed by the cause. Writes stay inside
// `destination_root` when one is given. What the job was filling is removed when it fails or is
// cancelled, and so is a reservation whose source has gone: only the reserved destination, never
// anything that was there before. A failure's text then ends in "; the incomplete import was
// removed: " and the path, or says why it could not be.
boost::asio::awaitable<core::Result<void>> import_path_task(ImportTarget target, ZipExtractor extract_zip,
                                                            std::optional<std::filesystem::path> destination_root);

}  // namespace file::modify_guard
