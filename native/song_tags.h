// What a song file says about itself, read by the core's tag reader (the same as the page's)
// from the file's bytes: the title and artist of its tags and an embedded cover picture.
#pragma once

#include <string>

#include "core/level/song_tags.h"

namespace nw::native {

using level::SongTags;

// Never fails: a file that cannot be read, or one without tags, gives empty tags; reading the
// song itself reports what is wrong with it.
SongTags readSongTags(const std::string& path);

}  // namespace nw::native
