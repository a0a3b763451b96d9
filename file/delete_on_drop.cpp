/*
 * Deletes the entry whose path a guard still holds, either on destruction or when another guard is
 * moved into it. Both ways go through run, which empties the guard, looks at what stands at the
 * path and picks unlink or a recursive removal. A failure ends in the log, since neither caller
 * gets an answer.
 */
#include "file/delete_on_drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/os_error.h"
#include "file/fs.h"
#include "file/io_error.h"
#include "logging/log.h"
#include "model/debug.h"

namespace file::delete_on_drop {
namespace {

namespace stdfs = std::filesystem;

// errno of the attempt, 0 on success.
int delete_file(const stdfs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int delete_tree(const stdfs::path& path) {
  std::error_code error;
  stdfs::remove_all(path, error);
  return error.value();
}

}  // namespace

DeleteOnDrop& DeleteOnDrop::operator=(DeleteOnDrop&& other) noexcept {
  if (this != &other) {
    // The entry guarded so far is deleted before the new path comes in; overwriting path_ first
    // would leave it on disk with no guard.
    run();
    path_ = std::exchange(other.path_, std::nullopt);
  }
  return *this;
}

DeleteOnDrop::~DeleteOnDrop() { run(); }

void DeleteOnDrop::run() {
  auto taken = std::exchange(path_, std::nullopt);
  if (!taken) return;
  const stdfs::path& path = *taken;
  auto st = fs::metadata(path, false);
  if (!st) return;
  const std::string quoted = model::debug::quoted(path.native());

  // The metadata does not follow links, so a link to a folder is not a folder here: it goes to
  // unlink and its target stays.
  const bool is_folder = S_ISDIR(st->st_mode);
  if (!is_folder && !S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode)) return;  // pipes, sockets, devices
  const char* noun = is_folder ? "directory" : "file";
  auto attempt = [&] { return is_folder ? delete_tree(path) : delete_file(path); };

  logging::debug(kLogTarget, "Deleting {}: {}", noun, quoted);
  int error = attempt();
  if (error == 0) return;
  logging::error(kLogTarget, "Failed to delete {}. Retrying in 1 second. ({}): {}", noun, quoted,
                 io_error::diagnostic(error));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  error = attempt();
  if (error != 0) logging::error(kLogTarget, "Failed to delete {}: {}", noun, core::os_error_text(error));
}

}  // namespace file::delete_on_drop
