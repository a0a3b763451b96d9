#pragma once
// A small file system of its own, for tests of a full disk: a tmpfs of a given size mounted on a
// fresh temporary folder and unmounted when dropped. The mount is made directly when the process
// may mount (root); otherwise the process first enters a user and mount namespace of its own, which
// the kernel grants only while the process has a single thread. A test that gets neither skips:
//
//   testing_support::SmallDisk disk(256 * 1024);
//   if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "testing/temp_dir.h"

namespace testing_support {

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes) : path_(make_temp_dir("quorvel-small-disk")) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (try_mount(options)) return;
    const int direct = errno;
    if (direct != EPERM) {
      why_not_ = "cannot mount a tmpfs: " + std::string(std::strerror(direct));
      return;
    }
    if (!enter_own_namespaces()) return;
    if (!try_mount(options))
      why_not_ = "cannot mount a tmpfs in a namespace of our own: " + std::string(std::strerror(errno));
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why there is no small disk: the skip message.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return path_; }

  // The bytes still free to an unprivileged writer.
  std::uint64_t free_bytes() const {
    struct statvfs st{};
    if (::statvfs(path_.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }

  // Fills the disk with a file of its own until at most `left` bytes stay free.
  void fill_leaving(std::uint64_t left) const {
    const int fd = ::open((path_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char block[4096] = {};
    while (free_bytes() > left) {
      const std::uint64_t over = free_bytes() - left;
      const std::size_t n = over < sizeof block ? static_cast<std::size_t>(over) : sizeof block;
      if (::write(fd, block, n) <= 0) break;
    }
    ::close(fd);
  }

 private:
  bool try_mount(const std::string& options) {
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    return mounted_;
  }

  // Root of a user namespace of our own, with a mount namespace it owns.
  bool enter_own_namespaces() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      why_not_ = "cannot mount a tmpfs: not permitted, and no user namespace of our own (" +
                 std::string(std::strerror(errno)) + (errno == EINVAL ? ", the process has threads already)" : ")");
      return false;
    }
    auto write_file = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return false;
      const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return ok;
    };
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      why_not_ = "cannot map our user into a namespace of our own: " + std::string(std::strerror(errno));
      return false;
    }
    return true;
  }

  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace testing_support
