// Telling network file systems from local ones by the mount table.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "file/modify_guard/network_drive.h"

namespace file::modify_guard {
namespace {

// Parses a made-up mount table and looks up the file system type behind a device and path, then
// tests which types count as network ones. The last test asks about real paths, going through the
// whole chain on the running machine.
constexpr const char* kMountinfo =
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "40 27 0:45 / /mnt/share rw,relatime shared:12 - nfs4 server:/export rw,vers=4.2\n"
    "41 27 0:46 / /mnt/my\\040files rw - cifs //host/files rw\n"
    "42 41 0:47 / /mnt/my\\040files/inner rw master:3 - fuse.sshfs user@host: rw\n"
    "bad line\n"
    "43 27 0:48 / /srv rw - 9p hostshare rw\n";

TEST(MountinfoTest, ReadsDevicesMountPointsAndTypes) {
  auto mounts = parse_mountinfo(kMountinfo);
  // Six lines give five mounts: the malformed one is skipped and the line after it is still read.
  ASSERT_EQ(mounts.size(), 5u);
  EXPECT_EQ(mounts[0].major, 254u);
  EXPECT_EQ(mounts[0].fs_type, "ext4");
  EXPECT_EQ(mounts[1].fs_type, "nfs4");
  // The table writes a space as the octal escape \040, which has to be decoded before paths can
  // match.
  EXPECT_EQ(mounts[2].mount_point, "/mnt/my files");
  EXPECT_EQ(mounts[3].fs_type, "fuse.sshfs");
}

TEST(MountinfoTest, FindsTheMountByDeviceElseByTheLongestMountPoint) {
  auto mounts = parse_mountinfo(kMountinfo);
  struct Case {
    dev_t device;
    const char* path;
    const char* type;
  };
  // Device 9:9 is not in the table, so those rows fall back to the path. "/mnt/my filesystem" only
  // shares leading text with "/mnt/my files", so it belongs to "/" and gives ext4.
  const Case cases[] = {
      {makedev(0, 45), "/mnt/share/a", "nfs4"},
      {makedev(254, 0), "/mnt/share/a", "ext4"},  // the device decides first
      {makedev(9, 9), "/mnt/my files/x", "cifs"},
      {makedev(9, 9), "/mnt/my files/inner/y", "fuse.sshfs"},
      {makedev(9, 9), "/mnt/my filesystem", "ext4"},
      {makedev(0, 48), "/srv/x", "9p"},
  };
  for (const auto& c : cases) EXPECT_EQ(fs_type_for(mounts, c.device, c.path), c.type) << c.path;
}

TEST(NetworkDriveTest, KnowsTheNetworkTypes) {
  for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs"}) EXPECT_TRUE(is_network_fs_type(type));
  // Plain "fuse" does not count; the part after the dot in "fuse.sshfs" decides.
  for (const char* type : {"ext4", "tmpfs", "btrfs", "fuse", "overlay", ""}) EXPECT_FALSE(is_network_fs_type(type));
}

TEST(NetworkDriveTest, LocalAndMissingPathsAreNotNetworkDrives) {
  EXPECT_FALSE(is_network_drive("/tmp"));
  // A path that does not exist answers false instead of failing.
  EXPECT_FALSE(is_network_drive("/no/such/path/anywhere"));
}

}  // namespace
}  // namespace file::modify_guard
