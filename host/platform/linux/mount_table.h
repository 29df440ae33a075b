// Drives on Linux: the mounted file systems a user would save to, from /proc/self/mountinfo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nw::host::platform {

struct Mount {
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

// Each line of a mountinfo text, with its octal escapes ("\040") decoded.
std::vector<Mount> parseMountInfo(std::string_view text);

// The root first, then every other mount of a disk, removable or network file system (not
// pseudo, memory or optical ones, nothing under the system's own folders), each once, in order.
std::vector<std::string> userDrives(const std::vector<Mount>& mounts);

}  // namespace nw::host::platform
