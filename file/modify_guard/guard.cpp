/*
 * Turns a path and its permitted root into absolute, textually normalised form and refuses the
 * path when it falls outside the root. One check takes a single path, the other takes a source and
 * a destination with the roots a guard carries, and both rely on the same conversion and
 * containment test. Conversion has to come first, because the containment test expects absolute
 * paths. A refusal comes back as a failed result, and nothing is kept between calls.
 */
#include "file/modify_guard/guard.h"

#include <system_error>

#include "file/fs.h"
#include "logging/path_text.h"
#include "model/debug.h"

namespace file::modify_guard {

namespace stdfs = std::filesystem;

core::Result<stdfs::path> make_absolute(const stdfs::path& path) {
  if (path.empty()) return core::fail("cannot make an empty path absolute");
  // System calls stop reading at the first NUL, so such a path would be tested under one name and
  // opened under another.
  if (path.native().find('\0') != std::string::npos) return core::fail("path contains a NUL character");
  stdfs::path absolute = path;
  if (path.is_relative()) {
    std::error_code error;
    auto cwd = stdfs::current_path(error);
    if (error) return core::fail(fs::error_text(error));
    absolute = cwd / path;
  }
  // Normalising comes last so that ".." can also cancel parts taken from the current directory: in
  // "/data/in", the path "../out/a" becomes "/data/out/a", which lies outside the root "/data/in".
  return absolute.lexically_normal();
}

bool is_child_path(const stdfs::path& path, const stdfs::path& root) { return fs::within(path, root); }

core::Result<void> ensure_child_path(const stdfs::path& root, const stdfs::path& path) {
  auto absolute_root = make_absolute(root);
  if (!absolute_root) return core::fail("Failed to convert parent path to absolute path: " + absolute_root.error());
  auto absolute_path = make_absolute(path);
  if (!absolute_path) return core::fail("Failed to convert path to absolute path: " + absolute_path.error());
  if (!is_child_path(*absolute_path, *absolute_root)) {
    return core::fail("Path " + logging::path_text(*absolute_path) + " is not a child of " +
                      logging::path_text(*absolute_root));
  }
  return {};
}

core::Result<void> ensure_child_paths(const ModifyGuard& guard, const stdfs::path& source,
                                      const stdfs::path& destination) {
  // The source is settled first, so its error is the one reported when both paths lie outside. A
  // guard with neither root succeeds without converting either path.
  if (guard.source_root) {
    auto root = make_absolute(*guard.source_root);
    if (!root) return core::fail("Failed to convert source parent path to absolute path: " + root.error());
    auto path = make_absolute(source);
    if (!path) return core::fail("Failed to convert source path to absolute path: " + path.error());
    if (!is_child_path(*path, *root)) {
      return core::fail("Source path " + model::debug::quoted(path->native()) + " is not a child of " +
                        model::debug::quoted(root->native()));
    }
  }
  if (guard.destination_root) {
    auto root = make_absolute(*guard.destination_root);
    if (!root) return core::fail("Failed to convert destination parent path to absolute path: " + root.error());
    auto path = make_absolute(destination);
    if (!path) return core::fail("Failed to convert destination path to absolute path: " + path.error());
    if (!is_child_path(*path, *root)) {
      return core::fail("Destination path " + logging::path_text(*path) + " is not a child of " +
                        logging::path_text(*root));
    }
  }
  return {};
}

}  // namespace file::modify_guard
