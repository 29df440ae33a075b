// The pieces the song tag readers share: bounds-checked byte reads, the fields being gathered
// (the first non-blank value of each wins), text in the encodings tags use, turned into UTF-8,
// and the two structures several containers carry: Vorbis comments and FLAC picture blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/level/song_tags.h"

namespace nw::level::tags {

using ByteView = std::span<const std::uint8_t>;

// Reads that fail (nullopt) rather than pass the end of the bytes.
std::optional<std::uint32_t> be32(ByteView b, std::size_t at);
std::optional<std::uint32_t> le32(ByteView b, std::size_t at);
std::optional<std::uint64_t> be64(ByteView b, std::size_t at);
// The n bytes from `at`, or fewer when the bytes end first.
ByteView clippedSlice(ByteView b, std::size_t at, std::size_t n);
bool startsWith(ByteView b, std::string_view magic, std::size_t at = 0);

// Front covers (ID3 and FLAC picture type 3) are preferred to any other picture.
inline constexpr std::uint32_t kFrontCoverType = 3;

struct TagFields {
  std::string title, artist, albumArtist;
  std::vector<std::uint8_t> picture;
  bool pictureIsFrontCover = false;

  // The text as UTF-8 (cut at a NUL, trimmed) when the field has nothing yet.
  static void offerText(std::string& field, std::string utf8);
  // Taken when there is none yet, or when it is a front cover and the one held is not; empty
  // pictures, those above kMaxSongPictureBytes and those whose stated size is unknown or above
  // kMaxPicturePixels are passed over.
  void offerPicture(ByteView data, bool frontCover);
  SongTags finish() &&;
};

// Text decoders; each stops at the first NUL of its unit size. Invalid sequences become U+FFFD.
std::string latin1ToUtf8(ByteView b);
// A leading byte-order mark decides the order; without one, `bigEndian`.
std::string utf16ToUtf8(ByteView b, bool bigEndian);
std::string checkedUtf8(ByteView b);
// Text of no stated encoding (RIFF INFO, ID3v1): UTF-8 when it is valid UTF-8, else Latin-1.
// A text that fills a fixed-size field (ID3v1's 30 bytes) may end in a UTF-8 character cut
// short: that character is dropped.
std::string guessedTextToUtf8(ByteView b, bool fixedField = false);

// A Vorbis comment header without its packet prefix: vendor, then "KEY=value" entries (keys
// without regard to case: TITLE, ARTIST, ALBUMARTIST / ALBUM ARTIST / ALBUM_ARTIST, and
// METADATA_BLOCK_PICTURE, a FLAC picture block in base64). Reads the entries before any damage.
void readVorbisComments(ByteView b, TagFields& fields);

// A FLAC PICTURE block's body: type, MIME type, description, sizes, then the picture's bytes.
void readFlacPicture(ByteView b, TagFields& fields);

// Standard base64 (padding optional); nullopt for any other character or output above maxBytes.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, std::size_t maxBytes);

// ID3v2 tag at the start of `b` ("ID3"): reads its frames into `fields` and returns the tag's
// whole length as the header states it (0 when `b` holds no ID3v2 header).
std::size_t readId3v2(ByteView b, TagFields& fields);
// ID3v1 in the last 128 bytes ("TAG"): title and artist for the fields still empty.
void readId3v1(ByteView file, TagFields& fields);

}  // namespace nw::level::tags
