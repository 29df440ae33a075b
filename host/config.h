// The settings file "config.json": one setting, the folder of the last successful save.
#pragma once

#include <string>

namespace nw::host {

// `lastDir` of dataDir/config.json, or "" when the file is missing, broken or without it.
std::string loadConfig(const std::string& dataDir);

// Writes the three-line file. It goes through a temporary file and a rename, so a reader that
// does not take the settings lock never sees it half written. Errors are ignored.
void saveConfig(const std::string& dataDir, const std::string& lastDir);

// The text saveConfig writes.
std::string configText(const std::string& lastDir);

}  // namespace nw::host
