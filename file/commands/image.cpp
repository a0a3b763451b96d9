/*
 * Turns a picture on disk into a thumbnail under a fresh random name. The source and the data
 * folder are checked first, then the thumbnails folder is created if missing, and only then is the
 * image generated and saved. The first failure ends the coroutine with its text, and success
 * answers the bare file name, not the full path.
 */
#include "file/commands/image.h"

#include <uuid/uuid.h>

#include <system_error>

#include "file/fs.h"
#include "file/thumbnails_folder.h"
#include "logging/log.h"
#include "runtime/blocking.h"

namespace file::commands::image {
namespace {

namespace stdfs = std::filesystem;

core::Result<std::string> logged(std::string text) {
  logging::error(kLogTarget, "{}", text);
  return core::fail(std::move(text));
}

}  // namespace

std::string temp_thumbnail_name() {
  uuid_t id;
  uuid_generate_random(id);
  // A UUID's text takes 36 characters, plus the terminating NUL.
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(thumbnails_folder::kTempPrefix) + text + ".png";
}

boost::asio::awaitable<core::Result<std::string>> import_thumbnail(std::string path,
                                                                   core::Result<stdfs::path> app_data_dir,
                                                                   file::image::thumbnail::ThumbnailGenerator generate) {
  if (!fs::exists(path, true)) co_return logged("File not found: " + path);
  if (!app_data_dir) co_return logged("Failed to get app data directory: " + app_data_dir.error());

  const stdfs::path folder = *app_data_dir / thumbnails_folder::kFolderName;
  if (!fs::exists(folder, true)) {
    // Capturing by reference works because `folder` lives in the coroutine frame, which outlasts
    // the awaited job.
    auto create_job = [&folder] {
      std::error_code error;
      // If another import creates the folder after the check, this still reports no error.
      stdfs::create_directories(folder, error);
      return error;
    };
    std::error_code error = co_await runtime::blocking(std::move(create_job));
    if (error) co_return core::fail("Failed to create thumbnails directory: " + fs::error_text(error));
  }

  std::string name = temp_thumbnail_name();
  const stdfs::path destination = folder / name;
  auto saved = co_await file::image::thumbnail::save_thumbnail(path, destination, std::move(generate));
  if (!saved) co_return logged("Failed to import thumbnail: " + saved.error().text());
  co_return name;
}

}  // namespace file::commands::image
