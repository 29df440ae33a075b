// The title and artist a level shows: what the user typed, else the song file's own tags, else
// the file name read as "Artist - Title".
#pragma once

#include <optional>
#include <string>

#include "core/level/names.h"
#include "native/song_tags.h"

namespace nw::cli {

// The page's rule for a file name, from the core.
using level::namesFromFileName;
using level::SongNames;

// Field by field: the option, else the tag (the artist, else the album artist), else the file
// name's piece.
SongNames songNames(const std::string& songPath, const native::SongTags& tags, const std::optional<std::string>& title,
                    const std::optional<std::string>& artist);

}  // namespace nw::cli
