/*
 * Checks the sample rate and PCM depth that songStream finds in a song's leading bytes. FFmpeg
 * encodes one short tone into several containers, and the results are compared with fixed values
 * and, for most cases, with the rate the native decoder reports. Truncated and made-up inputs then
 * exercise the paths where the header is incomplete or wrong.
 */
#include "core/level/song_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "native/audio_decode.h"
#include "tests/test_support.h"

namespace nw::level {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files FFmpeg writes at a known rate: the header says what FFmpeg's own decoder then reports.
TEST(SongStream, ReadsTheRateFromEachContainersHeader) {
  TempDir dir;
  struct Case {
    std::string name, args;
    int rate;  // what the header tells; 0: the container is not read
    // Zero for float WAV and the lossy codecs. FFmpeg's FLAC encoder stores 24 bits by default
    // when given s32 samples, hence 24 for a.flac.
    int pcmBits;
  };
  const Case cases[] = {
      {"a.wav", "-ar 44100 -c:a pcm_s16le", 44100, 16},
      {"b.wav", "-ar 48000 -c:a pcm_f32le", 48000, 0},
      {"a.flac", "-ar 96000 -sample_fmt s32", 96000, 24},
      {"tagged.flac", "-ar 44100 -sample_fmt s16 -write_id3v2 1 -metadata title=x", 44100, 16},
      {"a.mp3", "-ar 32000 -c:a libmp3lame", 32000, 0},
      {"mpeg2.mp3", "-ar 22050 -c:a libmp3lame -metadata title=A", 22050, 0},
      {"a.ogg", "-ar 44100 -c:a libvorbis", 44100, 0},
      {"a.opus", "-ar 24000 -c:a libopus", 48000, 0},
      {"a.m4a", "-ar 44100 -c:a aac", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    const auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' " +
                       c.args + " " + quoted(path));
    ASSERT_EQ(r.status, 0) << r.out;
    const auto bytes = bytesOf(path);
    EXPECT_EQ(songStream(bytes).sampleRate, c.rate);
    EXPECT_EQ(songStream(bytes).pcmBits, c.pcmBits);
    // Opus runs on a 48 kHz clock whatever rate went in, so 24000 in gives 48000 here; that case
    // skips the decoder comparison, as does the unread M4A.
    if (c.rate != 0 && c.name != "a.opus") {
      EXPECT_EQ(native::decodeAudioFile(path.string(), native::kSourceRate).sourceRate, c.rate);
    }
    // Cut anywhere inside its headers, a file gives a rate or 0, never a read past its end.
    for (std::size_t n = 0; n < std::min<std::size_t>(bytes.size(), 200); ++n)
      songStream(std::span<const std::uint8_t>(bytes.data(), n));
  }
}

// In turn: no bytes, a WAV chunk claiming 0xffffffff bytes, a FLAC block of 34 bytes with none
// present, an ID3 tag far longer than its data, and 0xff bytes that look like MP3 sync but carry
// invalid bitrate and rate fields.
TEST(SongStream, GivesNothingForBytesThatAreNoSong) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xff, 0xff, 0xff, 0xff},
      {'f', 'L', 'a', 'C', 0, 0, 0, 34},
      {'I', 'D', '3', 4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f},
      std::vector<std::uint8_t>(1000, 0xff),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(songStream(cases[i]).sampleRate, 0) << i;
}

}  // namespace
}  // namespace nw::level
