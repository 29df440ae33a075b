// What a song file says about itself: the title and artist of its tags and an embedded cover
// picture, read with FFmpeg's demuxers (ID3 of MP3, Vorbis comments of OGG and FLAC, MP4 atoms
// of M4A, FLAC picture blocks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::native {

struct SongTags {
  std::string title;                  // trimmed; empty when the file has none
  std::string artist;                 // the artist, else the album artist; trimmed; empty when neither
  std::vector<std::uint8_t> picture;  // the embedded cover's file bytes (JPEG, PNG, ...); empty when none
};

// Never fails: a file FFmpeg cannot open, or one without tags, gives empty tags; reading the
// song itself reports what is wrong with it.
SongTags readSongTags(const std::string& path);

}  // namespace nw::native
