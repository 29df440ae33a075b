// The save dialog's sidebar: the maps folder, the user's folders, every Beat Saber install
// found and the drives. Built afresh on every request.
#pragma once

#include <string>
#include <vector>

#include "host/platform/platform.h"

namespace nw::host {

struct Place {
  std::string name;
  std::string path;
  std::string kind;  // "folder", "game" or "drive"
};

// The known folder, or home joined with the fallback name when the system has none.
std::string known(const platform::Platform& p, platform::KnownFolder which, const std::string& fallbackName);

// Documents/Notewright, created when missing (errors ignored).
std::string mapsDir(const platform::Platform& p);

// Every levels folder where an install may be, in search order, each once, whether it exists
// or not: what a search that found nothing can tell the user it tried.
std::vector<std::string> beatSaberLevelCandidates(const platform::Platform& p);

// Existing levels folders of every install found, first form of each folder first.
std::vector<std::string> beatSaberLevels(const platform::Platform& p);

std::vector<Place> places(const platform::Platform& p);

}  // namespace nw::host
