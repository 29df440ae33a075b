// The seam between the host and the operating system. One implementation per system, picked
// at build time: linux/ (XDG folders, Steam on Linux, mount points, freedesktop launchers) and
// windows/ (known folders, the registry, drive types, Explorer, rundll32). Nothing here caches:
// every call reads the system afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace nw::host::platform {

enum class KnownFolder { Documents, Desktop, Downloads };

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::string homeFolder() const = 0;
  // Where per-user application data goes when LOCALAPPDATA is not set.
  virtual std::string userDataFolder() const = 0;
  // The folder's path, or "" when the system has none for this user.
  virtual std::string knownFolder(KnownFolder which) const = 0;
  // Steam install and library folders in search order; may hold the same folder twice.
  virtual std::vector<std::string> steamRoots() const = 0;
  // Levels folders of other stores' installs, tried after Steam's.
  virtual std::vector<std::string> otherLevelFolders() const = 0;
  // Roots a user would save to: fixed, removable and network disks, no optical or pseudo ones.
  virtual std::vector<std::string> drives() const = 0;

  // Shows the item in the system's file manager. Answers "" when it was handed over, else why the
  // folder could not be shown, so the page can say so rather than leave a click unanswered.
  virtual std::string reveal(const std::string& path) const = 0;
  // Starts the browser and returns at once; a failure to start is not reported.
  virtual void openURL(const std::string& url) const = 0;
};

// The platform of the running system.
std::unique_ptr<Platform> systemPlatform();

// The local calendar time of a moment.
std::tm localTime(std::time_t t);

// Whether paths take this system's Windows form (drive letters, backslashes).
bool windowsPaths();

// The loopback listener: this program's alone (on Linux, free again at once after a restart).
void keepListenerOurs(std::uintptr_t socket);
// The socket calls' last error, and its reset before a call.
void clearSocketError();
int lastSocketError();

// The environment variable's value as UTF-8, or "" when it is not set.
std::string environmentValue(const char* name);

// Starts argv[0] (looked up on the search path) with exactly these arguments, no shell, and
// does not wait for it. False when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

}  // namespace nw::host::platform
