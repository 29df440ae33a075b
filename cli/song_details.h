// The title and artist a level shows: what the user typed, else the song file's own tags, else
// the file name read as "Artist - Title".
#pragma once

#include <optional>
#include <string>

#include "native/song_tags.h"

namespace nw::cli {

struct SongNames {
  std::string title;
  std::string artist;
};

// The page's rule for a file name: the last extension dropped, "_" read as a space, and split at
// every dash (-, – or —) with white space on both sides; two or more pieces give the artist
// (the first) and the title (the rest, joined by " - "); one piece is the title alone.
SongNames namesFromFileName(const std::string& fileName);

// Field by field: the option, else the tag (the artist, else the album artist), else the file
// name's piece.
SongNames songNames(const std::string& songPath, const native::SongTags& tags, const std::optional<std::string>& title,
                    const std::optional<std::string>& artist);

}  // namespace nw::cli
