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

// A name fits every file system the level goes to in this many bytes of UTF-8 (Linux allows
// 255 bytes, Windows 255 UTF-16 units, which are never more than the UTF-8 bytes).
inline constexpr std::size_t kMaxNameBytes = 255;
// Names proposed from tags stay shorter: room for " (2)" and the like.
inline constexpr std::size_t kMaxProposedNameBytes = 240;

// The one rule for a name made from text the user or a song's tags gave, the same for a zip
// file and a level folder on every front door: the nine characters Windows refuses in a name
// (\ / : * ? " < > |) become "_"; control characters, bidirectional marks and overrides go
// (so neither an escape sequence nor "evil\u202Egpj.zip" survives); white space at both ends
// and dots and blanks at the end go; nothing left (or ".") gives "map"; a Windows device name
// ("CON", "nul.zip", "COM1") gains a "_" after its stem; a name above `maxBytes` is shortened
// on a character boundary (fitName). Bytes that are no UTF-8 stay as they are.
std::string safeName(std::string_view name, std::size_t maxBytes = kMaxNameBytes);

// The name shortened to at most `maxBytes` on a character boundary, its extension (up to 8
// bytes from the last ".") kept, with no blank or dot left at the end of the shortened part.
std::string fitName(std::string_view name, std::size_t maxBytes);

// The same with the extension taken off (everything from the last "."), as a level folder is
// named after its zip: "Mr. Song.zip" gives "Mr. Song"; empty when nothing usable is left
// (".zip", "..x"). Never ends in "." or a blank, which Windows cannot keep; at most
// kMaxNameBytes.
std::string safeFolderName(std::string_view zipName);

// Text as it may go to a terminal: valid UTF-8, with control characters (escape sequences
// among them) and bidirectional marks dropped; a tab and each line break become a blank.
std::string printableText(std::string_view text);

// "Artist - Title (Mapper).zip" from the trimmed texts ("map" for no title, "Notewright" for no
// mapper, no " - " without an artist), made safe by safeName; a title and artist too long for
// a name are shortened there, before " (Mapper).zip".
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
