// Text-only parts of game folder discovery, the same on every system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nw::host {

// Every library path of Steam's "libraryfolders.vdf": each match of "path"\s+"(...)" in
// order, with doubled backslashes made single.
std::vector<std::string> parseLibraryFolders(std::string_view vdfText);

// Each install followed by the libraries its steamapps/libraryfolders.vdf lists (readText
// gives a file's text, or nothing when it cannot be read).
std::vector<std::string> steamRootsWithLibraries(
    const std::vector<std::string>& installs,
    const std::function<std::optional<std::string>(const std::string& path)>& readText, char separator);

// root + steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels in the given separator.
std::string levelsFolderIn(const std::string& steamRoot, char separator);

// Drops every candidate whose key (the candidate cleaned and lower-cased) was seen before;
// the first form of a folder wins.
std::vector<std::string> dropRepeatedCandidates(const std::vector<std::string>& candidates,
                                                const std::function<std::string(const std::string&)>& clean);

}  // namespace nw::host
