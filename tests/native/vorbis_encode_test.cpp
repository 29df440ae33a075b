// The encoding driver over the real libvorbis, checked with FFmpeg: a valid Ogg Vorbis stream
// of the song's length plus the lead-in, silence first, the song after.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "core/encode/ogg_encode.h"
#include "native/audio_decode.h"
#include "native/vorbis_encoder.h"
#include "tests/test_support.h"

namespace nw::native {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

// A sine with a peak of 0.5, n samples long, so tone(3 * rate, ...) lasts three seconds. Its RMS
// is 0.5 / sqrt(2), about 0.354, the level the decoded song is compared with.
std::vector<float> tone(std::size_t n, double hz, int rate) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
  return v;
}

void writeFile(const std::filesystem::path& p, const encode::Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Returns ffprobe's answer for the first audio stream as key=value lines, which the tests search
// for text such as "channels=2". run() folds stderr into the output, so a failed probe shows
// ffprobe's own message. The check is EXPECT because gtest's ASSERT macros need a function
// returning void.
std::string probe(const std::filesystem::path& file) {
  const auto r =
      run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,sample_rate,duration_ts "
          "-show_entries format=format_name -of default=noprint_wrappers=1 " +
          quoted(file));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// Root mean square of the half-open range [from, to). It needs from < to, as an empty range
// divides zero by zero, and to no larger than v.size(), as the index is not checked.
double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t i = from; i < to; ++i) s += static_cast<double>(v[i]) * v[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

TEST(VorbisEncode, StereoSongWithLeadInIsValidOggOfTheRightLength) {
  const int rate = 44100;
  const std::vector<float> left = tone(3 * rate, 440, rate), right = tone(3 * rate, 660, rate);
  const std::vector<std::span<const float>> channels = {left, right};
  std::vector<double> progress;
  // A lead-in of 1.5 s at 44100 Hz is 66150 samples, and the three-second song adds 132300, so the
  // checks below expect 198450 in all.
  const auto bytes =
      encode::encodeOgg(createVorbisEncoder, channels, rate, 1.5, [&](double p) { progress.push_back(p); });
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(progress, std::vector<double>{0.0});

  TempDir dir;
  writeFile(dir / "song.egg", bytes);
  const std::string info = probe(dir / "song.egg");
  EXPECT_NE(info.find("codec_name=vorbis"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
  EXPECT_NE(info.find("duration_ts=" + std::to_string(66150 + 3 * rate)), std::string::npos) << info;
  EXPECT_NE(info.find("format_name=ogg"), std::string::npos) << info;

  // Decoded back: silence for the lead-in, the tones after it.
  const DecodedAudio back = decodeAudioFile((dir / "song.egg").string(), kSourceRate);
  EXPECT_EQ(back.sampleRate, rate);
  // This has to stop the test on failure: the RMS ranges below index up to 190000 and would run
  // past the end of a shorter result.
  ASSERT_EQ(back.left.size(), static_cast<std::size_t>(66150 + 3 * rate));
  // The lead-in ends at sample 66150. The measured ranges stop at 65000 and start again at 70000,
  // so whatever the lossy codec smears across the boundary stays out of both.
  EXPECT_LT(rms(back.left, 0, 65000), 1e-3);
  EXPECT_NEAR(rms(back.left, 70000, 190000), 0.5 / std::sqrt(2.0), 0.03);
  EXPECT_NEAR(rms(back.right, 70000, 190000), 0.5 / std::sqrt(2.0), 0.03);

  // A full decode by FFmpeg's own tool finds no damage.
  const auto check = run("ffmpeg -v error -i " + quoted(dir / "song.egg") + " -f null -");
  EXPECT_EQ(check.status, 0);
  // ffmpeg can exit with 0 after reporting decode errors, so the empty output counts too; run()
  // captures stderr, where those errors go.
  EXPECT_EQ(check.out, "");
}

TEST(VorbisEncode, MonoAtAnotherRateAndTheSameBytesForTheSameSongAndSeed) {
  const int rate = 22050;
  const std::vector<float> mono = tone(rate / 2, 300, rate);
  const std::vector<std::span<const float>> channels = {mono};
  // No lead-in and an empty progress callback. a and b share seed 5, while c differs from them in
  // the seed alone.
  const auto a = encode::encodeOgg(createVorbisEncoder, channels, rate, 0, {}, 5);
  const auto b = encode::encodeOgg(createVorbisEncoder, channels, rate, 0, {}, 5);
  const auto c = encode::encodeOgg(createVorbisEncoder, channels, rate, 0, {}, 6);
  TempDir dir;
  writeFile(dir / "a.ogg", a);
  const std::string info = probe(dir / "a.ogg");
  EXPECT_NE(info.find("channels=1"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=22050"), std::string::npos) << info;
  EXPECT_NE(info.find("duration_ts=" + std::to_string(rate / 2)), std::string::npos) << info;
  EXPECT_TRUE(a == b) << "two encodings of one song and seed differ";
  // Bytes 14-17 of the first page hold the stream serial number, little-endian.
  ASSERT_TRUE(a.size() > 18 && c.size() > 18);
  const std::uint32_t serial = encode::oggSerial(5, channels);
  // The expected bytes are the serial split from its low byte up: 0x01020304 would give 04 03 02
  // 01.
  EXPECT_EQ(
      std::vector<std::uint8_t>(a.begin() + 14, a.begin() + 18),
      (std::vector<std::uint8_t>{static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8),
                                 static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 24)}));
  EXPECT_NE(std::vector<std::uint8_t>(a.begin() + 14, a.begin() + 18),
            std::vector<std::uint8_t>(c.begin() + 14, c.begin() + 18));
}

TEST(VorbisEncode, EncoderRefusesBadSettingsAndMisuse) {
  struct Case {
    int channels, rate, quality;
  };
  // Channel counts, qualities and rates that are too low or too high. Quality -2 is refused here,
  // while -1 is accepted further down.
  for (const Case c : {Case{3, 44100, 4}, Case{0, 44100, 4}, Case{2, 44100, 11}, Case{2, 44100, -2}, Case{2, 0, 4},
                       Case{2, 400000, 4}}) {
    auto enc = createVorbisEncoder();
    EXPECT_THROW(enc->configure(c.channels, c.rate, c.quality, 1), encode::EncodeError)
        << c.channels << " " << c.rate << " " << c.quality;
  }
  auto enc = createVorbisEncoder();
  const float* none[1] = {nullptr};
  EXPECT_THROW(enc->encode(none, 0), encode::EncodeError);  // not configured
  enc->configure(2, 44100, -1, 1);
  EXPECT_THROW(enc->encode(none, 0), encode::EncodeError);  // one channel for two
}

TEST(SongAudio, DecodesAtTheFileRateAndReportsBadFiles) {
  TempDir dir;
  const auto made = run("ffmpeg -v error -f lavfi -i sine=frequency=500:sample_rate=32000:duration=1 -ac 1 " +
                        quoted(dir / "mono.wav"));
  ASSERT_EQ(made.status, 0) << made.out;
  const DecodedAudio s = decodeAudioFile((dir / "mono.wav").string(), kSourceRate);
  EXPECT_EQ(s.sampleRate, 32000);
  EXPECT_EQ(s.sourceChannels, 1);
  EXPECT_EQ(s.left.size(), 32000u);
  // A mono file fills both sides with the same samples; sourceChannels still says it had one.
  EXPECT_EQ(s.left, s.right);

  const auto hi = run("ffmpeg -v error -f lavfi -i sine=frequency=500:sample_rate=96000:duration=1 -ac 2 " +
                      quoted(dir / "hi.flac"));
  ASSERT_EQ(hi.status, 0) << hi.out;
  // The 32 kHz file kept its rate, but one at 96 kHz comes back at kMaxSongRate.
  EXPECT_EQ(decodeAudioFile((dir / "hi.flac").string(), kSourceRate).sampleRate, kMaxSongRate);

  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // decoded.
  std::ofstream(dir / "junk.mp3") << "not audio at all";
  struct Case {
    std::filesystem::path path;
    const char* message;
  };
  for (const Case& c :
       {Case{dir / "missing.mp3", "missing.mp3: No such file or directory"}, Case{dir.path(), "Is a directory"},
        Case{dir / "junk.mp3", "junk.mp3: Not a readable audio file"}}) {
    try {
      decodeAudioFile(c.path.string(), kSourceRate);
      ADD_FAILURE() << c.path;
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace nw::native
