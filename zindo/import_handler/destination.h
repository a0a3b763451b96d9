#pragma once
// Claiming the paths an import writes to, in this process and on disk, so that two imports of one
// name never write over or delete each other's file or folder.
#include <filesystem>
#include <string>
#include <utility>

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
// claimed. "Failed to reserve destination file: " + the system's text.
core::Result<Reservation> reserve_file(const std::filesystem::path& wanted);

// The wanted folder, or the first free "name (n)" beside it (the name kept whole), created empty
// and claimed. "Failed to create directory: " + the system's text.
core::Result<Reservation> reserve_folder(const std::filesystem::path& wanted);

}  // namespace zindo::import_handler::destination
