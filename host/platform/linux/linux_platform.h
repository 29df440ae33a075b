// The Linux side of the platform seam.
#pragma once

#include <string>

#include "host/platform/platform.h"

namespace nw::host::platform {

// Where the Linux platform looks; systemPlatform() fills it from the environment.
struct LinuxEnvironment {
  std::string home;
  std::string configHome;  // $XDG_CONFIG_HOME or ~/.config
  std::string dataHome;    // $XDG_DATA_HOME or ~/.local/share
  std::string mountInfo = "/proc/self/mountinfo";
};

LinuxEnvironment environmentOfProcess();

class LinuxPlatform : public Platform {
 public:
  explicit LinuxPlatform(LinuxEnvironment env) : env_(std::move(env)) {}

  std::string homeFolder() const override { return env_.home; }
  std::string userDataFolder() const override { return env_.dataHome; }
  std::string knownFolder(KnownFolder which) const override;
  // ~/.steam/root, ~/.steam/steam, ~/.local/share/Steam and the Flatpak Steam, each followed
  // by the libraries of its libraryfolders.vdf. Proton keeps the game in the Windows layout.
  std::vector<std::string> steamRoots() const override;
  std::vector<std::string> otherLevelFolders() const override { return {}; }
  std::vector<std::string> drives() const override;
  // The file manager shows the item selected (freedesktop FileManager1 over D-Bus); without
  // one, the containing folder is opened. Nothing happens when that is no folder; the item
  // itself is never opened.
  std::string reveal(const std::string& path) const override;
  void openURL(const std::string& url) const override;

 private:
  LinuxEnvironment env_;
};

// "file://" + the absolute path with every byte but unreserved ones and "/" percent-encoded.
std::string fileUri(const std::string& absolutePath);

}  // namespace nw::host::platform
