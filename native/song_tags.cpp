#include "native/song_tags.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "native/files/files.h"

namespace nw::native {

namespace {

// Files up to this size are read whole, so that tags at the end (ID3v1, an M4A's moov after its
// audio, a WAV's LIST after its data) are found; of a larger file only the start is read, where
// nearly every tag is.
constexpr std::size_t kWholeFileBytes = std::size_t{512} << 20;
constexpr std::size_t kLargeFileHeadBytes = std::size_t{64} << 20;

}  // namespace

SongTags readSongTags(const std::string& path) {
  const std::optional<std::vector<std::uint8_t>> bytes =
      files::readFileStart(path, kWholeFileBytes, kLargeFileHeadBytes);
  return bytes ? level::readSongTags(*bytes) : SongTags{};
}

}  // namespace nw::native
