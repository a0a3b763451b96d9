/*
 * Decides whether a path is on a network file system by resolving it, taking its device number and
 * looking that up in the kernel's mount table. The table text is split into entries first, then
 * one entry is chosen by device or, failing that, by mount point, and its type is compared with a
 * fixed list. Each failure on the way answers false. The deletion code depends on the answer: true
 * means removal for good, false means the trash.
 */
#include "file/modify_guard/network_drive.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>

#include "file/fs.h"

namespace file::modify_guard {
namespace {

// Octal escapes of the kernel: a blank, tab, newline and backslash in a mount point.
std::string decode_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  auto digit = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Needs three octal digits after the backslash; anything else is copied as it stands. "\040"
    // gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Skipping the digits keeps a decoded backslash from
    // starting another escape.
    if (field[i] == '\\' && i + 3 < field.size() && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// Runs of blanks count as one separator. The views point into the caller's text, which must
// outlive them.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    while (start < line.size() && line[start] == ' ') ++start;
    if (start >= line.size()) break;
    auto end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end;
  }
  return fields;
}

// Both numbers must fill their side of the colon, so "8:1x" is refused. The outputs may already be
// changed on failure, which is why the caller then discards the entry.
bool parse_device(std::string_view text, unsigned& major, unsigned& minor) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  auto a = std::from_chars(text.data(), text.data() + colon, major);
  auto b = std::from_chars(text.data() + colon + 1, text.data() + text.size(), minor);
  return a.ec == std::errc() && a.ptr == text.data() + colon && b.ec == std::errc() &&
         b.ptr == text.data() + text.size();
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto fields = split_fields(text.substr(start, end - start));
    start = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Six fixed fields come first, then a varying number of optional ones up to "-". In "41 28
    // 0:52 / /mnt/nas rw shared:7 - nfs4 host:/vol rw" the separator is field 7 and the type field
    // 8.
    if (fields.size() < 6 || separator + 1 >= fields.size()) continue;
    MountEntry entry;
    if (!parse_device(fields[2], entry.major, entry.minor)) continue;
    // Decoded only after splitting, since a decoded blank would have cut the mount point in two.
    entry.mount_point = decode_field(fields[4]);
    entry.fs_type = decode_field(fields[separator + 1]);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::string fs_type_for(const std::vector<MountEntry>& mounts, dev_t device, const std::filesystem::path& real_path) {
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (it->major == ::major(device) && it->minor == ::minor(device)) return it->fs_type;
  }
  // Some file systems (subvolumes) report devices of their own: fall back to the mount point.
  const MountEntry* best = nullptr;
  // The longest containing mount point wins: for "/mnt/nas/a", "/mnt/nas" beats "/mnt" and "/". On
  // equal length the later line wins, as a later mount on the same point covers the earlier one.
  for (const auto& mount : mounts) {
    if (!fs::within(real_path, mount.mount_point)) continue;
    if (best == nullptr || mount.mount_point.size() >= best->mount_point.size()) best = &mount;
  }
  return best != nullptr ? best->fs_type : std::string();
}

bool is_network_fs_type(std::string_view fs_type) {
  static constexpr std::array<std::string_view, 19> kNetwork = {
      "nfs",   "nfs4",  "cifs",      "smb3",        "smbfs",          "9p",     "fuse.sshfs",
      "sshfs", "afs",   "ceph",      "glusterfs",   "fuse.glusterfs", "lustre", "ncpfs",
      "coda",  "davfs", "fuse.s3fs", "fuse.rclone", "fuse.davfs2"};
  // Whole names in exact case; an unlisted or empty type counts as local. Adding a name here makes
  // deletions on that file system permanent.
  for (auto name : kNetwork) {
    if (fs_type == name) return true;
  }
  return false;
}

bool is_network_drive(const std::filesystem::path& path) {
  auto real = fs::real_path(path);
  if (!real) return false;
  auto st = fs::metadata(*real, true);
  if (!st) return false;
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return false;
  // Read to the end rather than by size, because files under /proc report a size of zero.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return is_network_fs_type(fs_type_for(parse_mountinfo(text), st->st_dev, *real));
}

}  // namespace file::modify_guard
