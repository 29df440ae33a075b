// The names a level goes by, the same in the page and on the command line: the difficulty as
// the user reads it, a song's title and artist from its file name, and the level zip's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nw::level {

// "Expert+" for the key "ExpertPlus", also after a set's name ("NoArrows Expert+"); any other
// name as it is.
std::string difficultyLabel(std::string_view name);

struct SongNames {
  std::string title;
  std::string artist;
};

// A file name read as "Artist - Title": the last extension dropped, "_" read as a space, and
// split at every dash (-, – or —) with white space on both sides; two or more pieces give the
// artist (the first) and the title (the rest, joined by " - "); one piece is the title alone.
SongNames namesFromFileName(std::string_view fileName);

// "Artist - Title (Mapper).zip" from the trimmed texts ("map" for no title, "Notewright" for no
// mapper, no " - " without an artist), with the characters Windows refuses in a name as "_".
std::string proposedZipName(std::string_view title, std::string_view artist, std::string_view mapper);

// BeatSaver refuses uploads above this size.
inline constexpr double kBeatSaverLimitMb = 15;

// The line that tells a saved level: `opening` ("Saved", "Replaced", "Installed in Beat Saber:"),
// the location, " — " and the size in MB (bytes / 1048576, one decimal); then
// " ⚠ over BeatSaver’s 15 MB limit" above 15 MB; then, for a lead-in above 0.01 s,
// " · 1.75 s lead-in added so the grid lands on whole beats".
std::string savedStatusText(std::string_view opening, std::string_view location, std::uintmax_t bytes, double pad);

// Trimmed of blanks at both ends, and valid UTF-8 whatever it was: the texts go into Info.dat.
std::string trimmedText(std::string_view text);

}  // namespace nw::level
