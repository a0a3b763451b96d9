#pragma once
// A scope guard over a file or folder that a job is about to create or fill: unless the job
// disarms it, its destruction deletes the half-made result (a folder with everything in it),
// retrying once after a blocking one-second pause. A link is deleted as itself, never followed.
#include <filesystem>
#include <optional>
#include <utility>

namespace file::delete_on_drop {

inline constexpr const char* kLogTarget = "file::delete_on_drop";

class DeleteOnDrop {
 public:
  explicit DeleteOnDrop(std::filesystem::path path) : path_(std::move(path)) {}
  DeleteOnDrop(DeleteOnDrop&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
  DeleteOnDrop& operator=(DeleteOnDrop&& other) noexcept;
  DeleteOnDrop(const DeleteOnDrop&) = delete;
  DeleteOnDrop& operator=(const DeleteOnDrop&) = delete;
  ~DeleteOnDrop();

  // Keeps the path: destruction then does nothing. Harmless when called twice.
  void disarm() { path_.reset(); }
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void run();
  std::optional<std::filesystem::path> path_;
};

}  // namespace file::delete_on_drop
