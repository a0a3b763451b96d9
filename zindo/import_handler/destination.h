#pragma once
// Claiming the paths an import writes to, in this process and on disk, so that two imports of one
// name never write over or delete each other's file or folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace zindo::import_handler::destination {

// A claimed path; the claim in this process ends with the object (what is on disk stays).
class Reservation {
 public:
  Reservation() = default;
  explicit Reservation(std::filesystem::path path) : path_(std::move(path)) {}
  Reservation(Reservation&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Reservation& operator=(Reservation&& other) noexcept;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The wanted file, or the first free "stem (n).ext" beside it, created empty with O_EXCL and
// claimed. "Failed to reserve destination file: " + the system's text. Leftovers of transfers of
// an earlier run in that folder go first (see `remove_leftovers`), so that they do not push the
// new file onto a numbered name.
core::Result<Reservation> reserve_file(const std::filesystem::path& wanted);

// The hidden name a transfer writes its body to, beside the file `name` it is for:
// ".<name>.<import id>.part", or ".<name>.<import id>-<n>.part" when that one is taken; a name too
// long for that is cut (on a character's boundary) so that the whole fits the file system's limit.
std::string part_name(std::string_view name, std::int64_t import_id, unsigned n);
// The name a name of that form holds (the cut one, when it was cut); none for any other name.
std::optional<std::string> part_target(std::string_view part);

// Removes from `folder` what transfers that can no longer finish left there: every file named in
// the form of `part_name` whose target is not claimed in this process, and, beside each, its
// target when that is an empty regular file (the reservation made for it). Nothing else is
// touched: no folder, no link, no file of another name or with content. Failures are logged and
// otherwise ignored; answers the names removed.
std::vector<std::string> remove_leftovers(const std::filesystem::path& folder);

// The wanted folder, or the first free "name (n)" beside it (the name kept whole), created empty
// and claimed. "Failed to create directory: " + the system's text.
core::Result<Reservation> reserve_folder(const std::filesystem::path& wanted);

}  // namespace zindo::import_handler::destination
