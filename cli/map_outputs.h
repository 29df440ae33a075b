// Where `notewright map` puts its results, settled and checked before the first song is decoded,
// so that a mistake costs seconds, not an analysis: each song's title and artist from its tags, a zip name that no
// other song of the run takes, the -o target and its folder, the game's levels folder and whether a level of that name
// is installed there already.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/song_details.h"
#include "host/platform/platform.h"

namespace nw::cli {

// What the options ask for.
struct OutputRequest {
  std::vector<std::string> songs;
  std::optional<std::string> title, artist;
  std::string mapper;
  std::optional<std::string> out;      // -o
  std::optional<std::string> json;     // --json
  std::optional<std::string> cover;    // --cover
  std::optional<std::string> gameDir;  // --game-dir
  bool install = false;                // --install or --game-dir
  bool force = false;                  // --force
};

struct SongOutput {
  std::string song;  // as given
  SongNames names;
  std::filesystem::path zip;        // the -o target; empty without -o
  std::string levelName;            // the installed level's folder name, "Artist - Title (Mapper)"
  std::filesystem::path installed;  // where --install puts the level; empty without --install
};

struct OutputPlan {
  std::vector<SongOutput> songs;        // in the order given
  std::vector<std::uint8_t> cover;      // --cover, made once for every song; empty without it
  std::filesystem::path installFolder;  // empty without --install
};

// An output that cannot work: the line to show and the exit status.
struct Refusal {
  std::string line;
  int status = 1;
};

// Fills `plan`, or returns why the outputs cannot work. Reads each song's tags (not its audio),
// decodes --cover, looks for the game and tries a write into every target folder.
std::optional<Refusal> planOutputs(const OutputRequest& request, const host::platform::Platform& system,
                                   OutputPlan& plan);

// A zip name already taken in the run gets " (2)", then " (3)", ... before ".zip"; names
// differing only in case count as taken, as they do on Windows and in the game's folders.
// The name returned is added to `taken`.
std::string uniqueZipName(const std::string& proposed, std::set<std::string>& taken);

// Empty when a file can be made in `folder`, else the reason.
std::string cannotWriteIn(const std::filesystem::path& folder);

}  // namespace nw::cli
