/*
 * Wraps system calls and std::filesystem so that failures come back as values: an empty optional,
 * an errno or an error text. The path functions come in two kinds. real_path and real_location ask
 * the system and need existing folders, while within only compares components and resolves no link
 * or "..", so its callers resolve both paths first.
 */
#include "file/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/os_error.h"

namespace file::fs {

namespace stdfs = std::filesystem;

std::optional<struct stat> metadata(const stdfs::path& path, bool follow_links, int* error) {
  struct stat st{};
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  return st;
}

std::string error_text(const std::error_code& error) { return core::os_error_text(error.value()); }

core::Result<stdfs::path> real_path(const stdfs::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return core::fail(core::os_error_text(errno));
  return stdfs::path(resolved.get());
}

core::Result<stdfs::path> real_location(const stdfs::path& path) {
  // Without this test an empty path would be joined to the current folder and answer that folder's
  // location.
  if (path.empty()) return core::fail(core::os_error_text(ENOENT));
  std::string text = path.native();
  if (text.front() != '/') {
    std::error_code error;
    auto cwd = stdfs::current_path(error);
    if (error) return core::fail(error_text(error));
    text = (cwd / text).native();
  }
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto slash = text.rfind('/');
  // With trailing slashes gone the name is not empty unless the text is "/". "/a/b/" has become
  // "/a/b": the slash is at 2, the name is "b" and the parent "/a".
  const std::string name = text.substr(slash + 1);
  if (text == "/" || name == "." || name == "..") return real_path(text);
  const std::string parent = slash == 0 ? std::string("/") : text.substr(0, slash);
  auto real_parent = real_path(parent);
  if (!real_parent) return core::fail(real_parent.error());
  return *real_parent / name;
}

bool within(const stdfs::path& child, const stdfs::path& root) {
  auto c = child.begin();
  for (const auto& r : root) {
    if (r.empty()) continue;
    while (c != child.end() && c->empty()) ++c;
    // Whole components are compared, so "/data/ab" is not within "/data/a", although the text
    // begins the same.
    if (c == child.end() || *c != r) return false;
    ++c;
  }
  return true;
}

int create_new_file(const stdfs::path& path) {
  // O_EXCL makes the test for an existing name and the creation one step, so no other process can
  // slip in between.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int create_new_directory(const stdfs::path& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int create_directories(const stdfs::path& path) {
  std::error_code error;
  stdfs::create_directories(path, error);
  // The library answers ENOTDIR for a file in the way, at the folder's own place as at a parent's.
  if (error == std::errc::not_a_directory) return EEXIST;
  if (error) return error.value();
  if (!stdfs::is_directory(path, error)) return EEXIST;
  return 0;
}

}  // namespace file::fs
