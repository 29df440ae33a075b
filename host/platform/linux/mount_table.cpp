/*
 * Turns the text of Linux's mountinfo into the drives to offer. parseMountInfo splits each line
 * into fields, decodes the ones it needs and skips malformed lines; userDrives then filters the
 * mounts by file system type and location. Neither touches the disk, so whether a mount point is a
 * folder is left to the caller.
 */
#include "host/platform/linux/mount_table.h"

#include <algorithm>
#include <set>

namespace nw::host::platform {

namespace {

std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three octal digits stand for one byte: "\040" is 0*64 + 4*8 + 0 = 32, a space. The first
    // digit stops at 3 so that the value fits a byte ("\377" is 255). Anything else is copied as
    // it stands.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool isUserFileSystem(const std::string& type) {
  static const std::set<std::string> kinds = {
      "ext2",  "ext3", "ext4",  "xfs",     "btrfs", "bcachefs", "f2fs", "jfs",  "reiserfs", "zfs",  "vfat",
      "exfat", "ntfs", "ntfs3", "fuseblk", "hfs",   "hfsplus",  "nfs",  "nfs4", "cifs",     "smb3", "fuse.sshfs"};
  return kinds.count(type) != 0;
}

bool underSystemFolder(const std::string& mountPoint) {
  // Must come before the list, whose "/run" would otherwise take removable media with it.
  if (mountPoint.rfind("/run/media/", 0) == 0) return false;
  static const char* kSystem[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/efi", "/snap",
                                  "/usr",  "/etc", "/var", "/tmp", "/lib",  "/bin", "/sbin"};
  for (const char* s : kSystem) {
    const std::string prefix = s;
    // The added "/" keeps the match to whole elements: "/usr/x" is under "/usr", "/usrdata" is
    // not.
    if (mountPoint == prefix || mountPoint.rfind(prefix + "/", 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<Mount> parseMountInfo(std::string_view text) {
  std::vector<Mount> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = fields(text.substr(pos, end - pos));
    pos = end + 1;
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    // A varying number of optional fields precedes the "-", so type and source are counted from
    // it, while the mount point is the fifth field from the start.
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 3) continue;
    // Decoding waits until after the split, or a space in a mount point would cut it in two.
    out.push_back({unescape(f[4]), unescape(*(dash + 1)), unescape(*(dash + 2))});
  }
  return out;
}

std::vector<std::string> userDrives(const std::vector<Mount>& mounts) {
  // Listed whatever its file system type, and even when there are no mounts at all.
  std::vector<std::string> out = {"/"};
  for (const Mount& m : mounts) {
    if (m.mountPoint.empty() || m.mountPoint[0] != '/' || !isUserFileSystem(m.fsType)) continue;
    if (underSystemFolder(m.mountPoint)) continue;
    if (std::find(out.begin(), out.end(), m.mountPoint) == out.end()) out.push_back(m.mountPoint);
  }
  return out;
}

}  // namespace nw::host::platform
