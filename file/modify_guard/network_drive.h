#pragma once
// Whether a path lies on a network file system, read from the mount table of /proc/self/mountinfo.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace file::modify_guard {

struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // escapes (\040 and the like) decoded
  std::string fs_type;      // "ext4", "nfs4", "fuse.sshfs", ...
};

// One entry per well-formed line, in the table's order; other lines are left out.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The file-system type of the mount holding an entry with device `device` at the real path
// `real_path`: the last mount of that device, else the mount with the longest mount point that
// contains the path; empty when none does.
std::string fs_type_for(const std::vector<MountEntry>& mounts, dev_t device, const std::filesystem::path& real_path);

bool is_network_fs_type(std::string_view fs_type);

// True when the existing path (links followed) lies on a network file system; false when it
// cannot be resolved or the mount table cannot be read.
bool is_network_drive(const std::filesystem::path& path);

}  // namespace file::modify_guard
