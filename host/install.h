// Writing what the page hands over: new folders, level zips saved as files, and levels
// installed unpacked into the game's levels folder.
#pragma once

#include <string>
#include <string_view>

#include "host/paths.h"
#include "host/platform/platform.h"

namespace nw::host {

// Bodies above this are refused whole rather than stored cut.
inline constexpr std::size_t kMaxSaveBytes = std::size_t{200} << 20;  // 200 MiB

inline constexpr const char* kFolderGone = "that folder doesn't exist any more \u2014 pick another";
inline constexpr const char* kFolderTaken = "a folder with that name already exists";
inline constexpr const char* kNoLevelName = "that name leaves no level folder name \u2014 pick another name";
inline constexpr const char* kLinkedTarget = "that name is a link to another place \u2014 pick another name";

struct WriteOutcome {
  enum class Kind { Written, Exists, Failed };
  Kind kind = Kind::Failed;
  std::string path;   // what was written, or what already exists
  std::string error;  // Failed only
  bool installed = false;
};

// Creates folder/cleanName(name); its parent must exist and nothing may be there yet.
WriteOutcome makeFolder(const std::string& folder, const std::string& name);

// The "save" steps: a plain ".zip" file written whole under a hidden name and renamed into
// place, or, into a game levels folder, the level installed as installLevelInto does, in a
// folder named after `name` without its extension.
WriteOutcome saveLevel(const std::string& dir, const std::string& name, bool overwrite, std::string_view zipBytes);

// Where a save of `name` into `dir` would go, found as saveLevel finds it but writing nothing:
// the path, whether it is an install into the game's levels folder, and whether something is
// there already (which a save replaces when told to). Failed when saveLevel would fail so.
struct SaveTarget {
  WriteOutcome::Kind kind = WriteOutcome::Kind::Failed;  // Written: free; Exists: taken
  std::string path;
  std::string error;
  bool install = false;
};
SaveTarget saveTarget(const std::string& dir, const std::string& name);

// Where installLevelInto puts a level of that name: levelsFolder/cleanName(levelName).
std::string installedLevelPath(const std::string& levelsFolder, const std::string& levelName);

// Unpacks a level zip (members flat, CRC-checked, streamed to disk within size bounds) into a
// hidden folder beside levelsFolder/cleanName(levelName), so the level appears whole or not at
// all. An existing level gives Exists unless `replace`; then the new level takes its place in
// one step and the old one is deleted after that, so a failure at any point leaves the old
// level as it was and no trace of the new one. Of concurrent installs of one name, one whole
// level stays.
WriteOutcome installLevelInto(const std::string& levelsFolder, const std::string& levelName, bool replace,
                              std::string_view zipBytes);

// Clears what installs cut off in earlier runs left in the game's levels folders: scratch
// folders of a process that is gone, holding no finished level. Run at start.
void clearStaleInstalls(const platform::Platform& p);

// For the command line: installs a level zip into the first Beat Saber install found, in a
// folder named levelName (cleaned). Fails when no install is found.
WriteOutcome installIntoGame(std::string_view zipBytes, const std::string& levelName, bool overwrite,
                             const platform::Platform& p);

}  // namespace nw::host
