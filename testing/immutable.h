#pragma once
// The immutable flag, under which not even root may change, remove or rename an entry or add one
// to a folder: how a test makes the disk refuse a write where permissions would not stop root.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace testing_support {

// False where the file system or the process's rights do not allow it.
inline bool set_immutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Sets the flag for the scope's length; `set()` tells whether it took.
class ImmutableScope {
 public:
  explicit ImmutableScope(std::filesystem::path path) : path_(std::move(path)), set_(set_immutable(path_, true)) {}
  ~ImmutableScope() {
    if (set_) set_immutable(path_, false);
  }
  ImmutableScope(const ImmutableScope&) = delete;
  ImmutableScope& operator=(const ImmutableScope&) = delete;
  bool set() const { return set_; }

 private:
  std::filesystem::path path_;
  bool set_;
};

}  // namespace testing_support
