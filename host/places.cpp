/*
 * Gathers the folders offered for saving from what the platform reports. Level folders start as
 * mere candidates, Steam's before the platform's others; beatSaberLevels keeps those that exist,
 * and places lists them between the user's folders and the drives. Calling places also creates the
 * maps folder.
 */
#include "host/places.h"

#include <filesystem>

#include "host/paths.h"
#include "host/steam.h"
#include "native/files/files.h"

namespace nw::host {

namespace fs = std::filesystem;

std::string known(const platform::Platform& p, platform::KnownFolder which, const std::string& fallbackName) {
  // Empty is the platform's sign for "not known", for instance on Linux when user-dirs.dirs cannot
  // be read. The fallback is not checked for existence.
  std::string path = p.knownFolder(which);
  if (!path.empty()) return path;
  return files::utf8Path(files::pathFromUtf8(p.homeFolder()) / files::pathFromUtf8(fallbackName));
}

std::string mapsDir(const platform::Platform& p) {
  const std::string dir =
      files::utf8Path(files::pathFromUtf8(known(p, platform::KnownFolder::Documents, "Documents")) / "Notewright");
  files::makeFolders(dir);
  return dir;
}

std::vector<std::string> beatSaberLevelCandidates(const platform::Platform& p) {
  const char sep = pathSeparator()[0];
  std::vector<std::string> candidates;
  for (const std::string& root : p.steamRoots()) candidates.push_back(levelsFolderIn(root, sep));
  for (const std::string& other : p.otherLevelFolders()) candidates.push_back(other);
  // The key is the cleaned text, so "/a//b" and "/a/b" share one. Links to the same folder still
  // differ here; beatSaberLevels deals with those.
  return dropRepeatedCandidates(candidates, [](const std::string& s) { return cleanPath(s).str(); });
}

std::vector<std::string> beatSaberLevels(const platform::Platform& p) {
  std::vector<std::string> found;
  for (const std::string& c : beatSaberLevelCandidates(p)) {
    std::error_code ec;
    if (!files::isFolder(c)) continue;
    // Steam's folders are often reached through links (~/.steam/root); one place per real folder.
    bool same = false;
    // With an error code, equivalent gives false instead of throwing when a folder has vanished
    // since the test above.
    for (const std::string& f : found)
      if (fs::equivalent(files::pathFromUtf8(c), files::pathFromUtf8(f), ec)) same = true;
    if (!same) found.push_back(c);
  }
  return found;
}

std::vector<Place> places(const platform::Platform& p) {
  using platform::KnownFolder;
  std::vector<Place> out = {
      {"Notewright maps", mapsDir(p), "folder"},
      {"Documents", known(p, KnownFolder::Documents, "Documents"), "folder"},
      {"Desktop", known(p, KnownFolder::Desktop, "Desktop"), "folder"},
      {"Downloads", known(p, KnownFolder::Downloads, "Downloads"), "folder"},
  };
  for (const std::string& levels : beatSaberLevels(p)) out.push_back({"Beat Saber (install)", levels, "game"});
  for (const std::string& drive : p.drives()) out.push_back({drive, drive, "drive"});
  return out;
}

}  // namespace nw::host
