#include "core/level/song_stream.h"

#include <cstddef>
#include <cstring>

namespace nw::level {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool startsWith(Bytes b, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  return at <= b.size() && b.size() - at >= n && std::memcmp(b.data() + at, text, n) == 0;
}

std::uint32_t le32(Bytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Only rates a decoder could mean.
int plausible(std::uint32_t rate) { return rate >= 1000 && rate <= 768000 ? static_cast<int>(rate) : 0; }

// Where the audio starts after an ID3v2 tag (its size is four 7-bit bytes; a footer adds 10).
std::size_t afterId3(Bytes b) {
  if (!startsWith(b, 0, "ID3") || b.size() < 10) return 0;
  const std::size_t size = (std::size_t{b[6]} & 0x7f) << 21 | (std::size_t{b[7]} & 0x7f) << 14 |
                           (std::size_t{b[8]} & 0x7f) << 7 | (std::size_t{b[9]} & 0x7f);
  return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

std::uint32_t le16(Bytes b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

SongStream wavStream(Bytes b) {
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = le32(b, at + 4);
    if (startsWith(b, at, "fmt ")) {
      SongStream s;
      if (size < 16 || at + 24 > b.size()) return s;
      s.sampleRate = plausible(le32(b, at + 12));
      // Integer PCM, plainly (1) or in the extensible form (0xFFFE) with the PCM sub-format.
      const std::uint32_t format = le16(b, at + 8);
      const bool pcm = format == 1 || (format == 0xfffe && size >= 40 && at + 34 <= b.size() && le16(b, at + 32) == 1);
      if (pcm) s.pcmBits = static_cast<int>(le16(b, at + 22));
      return s;
    }
    const std::size_t next = at + 8 + std::size_t{size} + (size & 1);
    if (next <= at) return {};
    at = next;
  }
  return {};
}

SongStream flacStream(Bytes b, std::size_t at) {
  // "fLaC", a 4-byte block header, then STREAMINFO: from its 11th byte on, 20 bits of rate,
  // 3 of channels less one and 5 of bits per sample less one.
  const std::size_t info = at + 8;
  if (b.size() < info + 14) return {};
  SongStream s;
  s.sampleRate = plausible(static_cast<std::uint32_t>(b[info + 10]) << 12 |
                           static_cast<std::uint32_t>(b[info + 11]) << 4 | b[info + 12] >> 4);
  if (s.sampleRate) s.pcmBits = ((b[info + 12] & 1) << 4 | b[info + 13] >> 4) + 1;
  return s;
}

int oggRate(Bytes b) {
  // The first page holds the codec's identification packet.
  if (b.size() < 27) return 0;
  const std::size_t segments = b[26];
  const std::size_t packet = 27 + segments;
  if (startsWith(b, packet, "\x01vorbis") && b.size() >= packet + 16) return plausible(le32(b, packet + 12));
  // Opus is decoded at 48 kHz whatever rate its header mentions.
  if (startsWith(b, packet, "OpusHead")) return 48000;
  return 0;
}

int mp3Rate(Bytes b, std::size_t at) {
  static constexpr int kRates[3] = {44100, 48000, 32000};
  // A frame header within the first 64 KB after the tag: 11 sync bits, a known version and layer,
  // a real bit rate and a known rate index.
  const std::size_t end = b.size() < at + 65536 ? b.size() : at + 65536;
  for (std::size_t i = at; i + 4 <= end; ++i) {
    if (b[i] != 0xff || (b[i + 1] & 0xe0) != 0xe0) continue;
    const int version = (b[i + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (b[i + 1] >> 1) & 3;
    const int bitrate = b[i + 2] >> 4;
    const int rate = (b[i + 2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3) continue;
    return kRates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  }
  return 0;
}

}  // namespace

SongStream songStream(std::span<const std::uint8_t> bytes) {
  if ((startsWith(bytes, 0, "RIFF") || startsWith(bytes, 0, "RF64")) && startsWith(bytes, 8, "WAVE"))
    return wavStream(bytes);
  if (startsWith(bytes, 0, "OggS")) return {oggRate(bytes), 0};
  const std::size_t start = afterId3(bytes);
  if (start >= bytes.size()) return {};
  if (startsWith(bytes, start, "fLaC")) return flacStream(bytes, start);
  // MP4 (M4A): its rate sits deep in the movie header; the caller's default serves.
  if (startsWith(bytes, 4, "ftyp")) return {};
  return {mp3Rate(bytes, start), 0};
}

}  // namespace nw::level
