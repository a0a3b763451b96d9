/*
 * Answers base64 previews of pictures in an item's folder and stores thumbnails under random
 * temporary names. A preview request composes the path, refuses NUL, then refuses names or links
 * that leave the folder, and after that awaits the shared preview object and encodes its bytes.
 * Its failures pass through one local helper, so the log and the caller get the same text. The
 * thumbnail request accepts a source path from anywhere, creates the target folder on demand in a
 * blocking job, and answers the bare file name, which the caller has to join to the thumbnails
 * folder.
 */
#include "app/commands/file/image.h"

#include <uuid/uuid.h>

#include <chrono>
#include <system_error>

#include "app/commands/file/file_tree.h"
#include "file/common.h"
#include "file/fs.h"
#include "file/item_path.h"
#include "file/names.h"
#include "file/thumbnails_folder.h"
#include "image/preview.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace app::commands::file::image {
namespace {

namespace stdfs = std::filesystem;

// The text is logged before it is moved into the error, so the log line and the answer stay
// identical.
core::Result<std::string> logged(std::string text) {
  logging::error(kLogTarget, "{}", text);
  return core::fail(std::move(text));
}

// The outside input names one entry per part, and no link leads the read out of the item's folder.
bool inside_item_folder(const stdfs::path& item_directory, const std::string& id,
                        const std::vector<std::string>& workdir, const std::string& filename, const stdfs::path& path) {
  // The file name is appended to the folder names so that one check covers each part below the id.
  std::vector<std::string> names = workdir;
  names.push_back(filename);
  // Names are checked before the disk is touched: ".." is refused even where it would resolve to a
  // place inside the folder.
  if (!::file::item_path::all_plain(id, names)) return false;
  auto real_file = ::file::fs::real_path(path);
  if (!real_file) return true;  // nothing there to read; the preview says so
  // The folder is resolved too, because the item directory may itself be reached through a link; a
  // resolved file compared with an unresolved folder would be refused wrongly. A folder that
  // cannot be resolved counts as a refusal.
  auto real_folder = ::file::fs::real_path(item_directory / id);
  return real_folder && ::file::fs::within(*real_file, *real_folder);
}

}  // namespace

boost::asio::awaitable<core::Result<std::string>> load_image_preview(stdfs::path item_directory, std::string id,
                                                                     std::vector<std::string> workdir,
                                                                     std::string filename,
                                                                     ::image::preview::ImagePreview& image_preview,
                                                                     ::image::definitions::ResizeType resize_type) {
  const auto started = std::chrono::steady_clock::now();
  const stdfs::path path = ::file::item_path::compose_item_path(item_directory, id, workdir, filename);
  // Captures the path by reference, which holds across the co_await below because both live in the
  // same coroutine frame.
  auto failed = [&path](const std::string& cause) -> core::Result<std::string> {
    std::string text = "Failed to get image preview: " + cause;
    logging::error(kLogTarget, "{} ( path: {} )", text, logging::path_text(path));
    return core::fail(std::move(text));
  };
  // NUL comes first: system calls stop reading a name at it, so the link check would resolve a
  // shorter path than the one given.
  if (::file::item_path::any_nul(id, workdir, filename))
    co_return failed(::file::names::kNulRefusal + logging::path_text(path));
  if (!inside_item_folder(item_directory, id, workdir, filename, path)) {
    co_return failed("File is not in the base directory: " + logging::path_text(path));
  }
  auto preview = co_await image_preview.get_preview(path, resize_type);
  if (!preview) co_return failed(preview.error().text());
  std::string encoded = ::file::common::base64(*preview);
  logging::debug(kLogTarget, "Image preview loaded in {}",
                 file_tree::duration_text(std::chrono::steady_clock::now() - started));
  co_return encoded;
}

std::string temp_thumbnail_name() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters of hyphenated UUID text plus the terminating NUL.
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(::file::thumbnails_folder::kTempPrefix) + text + ".png";
}

boost::asio::awaitable<core::Result<std::string>> import_thumbnail(std::string path,
                                                                   core::Result<stdfs::path> app_data_dir,
                                                                   ::image::thumbnail::ThumbnailGenerator generate) {
  if (::file::names::holds_nul(path)) co_return core::fail(::file::names::kNulRefusal + logging::path_text(path));
  if (!::file::fs::exists(path, true)) co_return logged("File not found: " + path);
  // The resolver's error is examined after the source, so a missing picture is reported even when
  // the data folder is unknown too.
  if (!app_data_dir) co_return logged("Failed to get app data directory: " + app_data_dir.error());

  const stdfs::path folder = *app_data_dir / ::file::thumbnails_folder::kFolderName;
  if (!::file::fs::exists(folder, true)) {
    // The folder is borrowed by reference; the coroutine stays suspended until the job ends, so it
    // outlives the job. If another import creates the folder first, create_directories reports no
    // error and both go on.
    auto create_job = [&folder] {
      std::error_code error;
      stdfs::create_directories(folder, error);
      return error;
    };
    std::error_code error = co_await runtime::blocking(std::move(create_job));
    if (error) co_return core::fail("Failed to create thumbnails directory: " + ::file::fs::error_text(error));
  }

  std::string name = temp_thumbnail_name();
  const stdfs::path destination = folder / name;
  auto saved = co_await ::image::thumbnail::save_thumbnail(path, destination, std::move(generate));
  if (!saved) co_return logged("Failed to import thumbnail: " + saved.error().text());
  co_return name;
}

}  // namespace app::commands::file::image
