// What a song file says about itself: the title and artist of its tags and an embedded cover
// picture, read from the file's bytes, the same on the command line and in the page.
//
// Containers: ID3v2.2/2.3/2.4 tags at the start (MP3, also before FLAC), ID3v1 at the end as a
// fallback field by field, Ogg Vorbis, Opus, Speex and FLAC comment packets, FLAC's comment and
// picture blocks, MP4 (M4A) ilst items, and WAV's LIST/INFO and "id3 " chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nw::level {

// Larger embedded pictures are passed over rather than held: a cover is a few hundred KB.
inline constexpr std::size_t kMaxSongPictureBytes = std::size_t{16} << 20;

struct SongTags {
  std::string title;                  // valid UTF-8, trimmed; empty when the file has none
  std::string artist;                 // the artist, else the album artist; trimmed; empty when neither
  std::vector<std::uint8_t> picture;  // the embedded cover's file bytes (JPEG, PNG, ...), the front
                                      // cover when there are several; empty when none
};

// Never throws: damaged or hostile bytes give whatever could be read before the damage, and a
// file in no known container gives empty tags. Every length is checked against the bytes and
// each tag's work is bounded by its own size.
SongTags readSongTags(std::span<const std::uint8_t> bytes);

}  // namespace nw::level
