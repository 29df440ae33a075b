// The settings file "config.json": the folder of the last successful save, and the page's
// remembered settings (the mapper name, the movement, …) as short texts by key. The page keeps
// them here when it runs in the host: its own storage there is filed under the loopback port,
// which changes at every launch.
#pragma once

#include <map>
#include <string>

namespace nw::host {

struct Config {
  std::string lastDir;
  std::map<std::string, std::string> page;
};

// What dataDir/config.json holds; what is missing, broken or of the wrong kind reads as empty.
Config loadConfig(const std::string& dataDir);

// Writes the whole file. It goes through a temporary file and a rename, so a reader that does
// not take the settings lock never sees it half written. Errors are ignored: remembering is a
// convenience.
void saveConfig(const std::string& dataDir, const Config& config);

// The text saveConfig writes: "lastDir", then "page" when it holds anything.
std::string configText(const Config& config);

// The limits of the page's settings, so that the file stays small whatever a page sends.
inline constexpr std::size_t kMaxPageSettings = 64;
inline constexpr std::size_t kMaxPageSettingKey = 64;
inline constexpr std::size_t kMaxPageSettingValue = 4096;

// Whether a key is one the page may keep: 1 to 64 of A-Z, a-z, 0-9, ".", "_" and "-".
bool pageSettingKey(const std::string& key);

}  // namespace nw::host
