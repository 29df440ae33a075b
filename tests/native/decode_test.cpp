#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "native/audio_decode.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::native {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

// 3 s of a 440 Hz tone on the left and 660 Hz on the right.
void writeToneWav(const std::filesystem::path& path) {
  Series l(3 * 22050), r(3 * 22050);
  for (std::size_t i = 0; i < l.size(); ++i) {
    l[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / 22050.0));
    r[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 660 * i / 22050.0));
  }
  ASSERT_TRUE(fixtures::writeWav(path.string(), l, r));
}

double rms(const Series& x) {
  double s = 0;
  for (float v : x) s += static_cast<double>(v) * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

TEST(DecodeAudio, EveryFormatBecomesTwoChannelsAt22050) {
  TempDir dir;
  const auto wav = dir / "tone.wav";
  writeToneWav(wav);
  struct Case {
    std::string name, ffmpegArgs;
    int channels;
  };
  const Case cases[] = {
      {"tone.mp3", "-c:a libmp3lame -b:a 128k", 2},
      {"tone.ogg", "-c:a libvorbis -q:a 4", 2},
      {"tone.egg", "-c:a libvorbis -q:a 4 -f ogg", 2},  // the game's name for Ogg Vorbis
      {"tone.flac", "-c:a flac", 2},
      {"tone.m4a", "-c:a aac -b:a 128k", 2},
      {"tone44k.wav", "-ar 44100", 2},
      {"mono.wav", "-ac 1", 1},
      {"surround.wav", "-af 'pan=5.1|FL=c0|FR=c1|FC=c0|LFE=c1|BL=c0|BR=c1'", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / c.name;
    const auto r = run("ffmpeg -v error -y -i " + quoted(wav) + " " + c.ffmpegArgs + " " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.out;
    const DecodedAudio a = decodeAudioFile(out.string());
    EXPECT_EQ(a.sourceChannels, c.channels);
    ASSERT_EQ(a.left.size(), a.right.size());
    // Lossy codecs pad a little at the ends; the length stays within 0.1 s of 3 s.
    EXPECT_NEAR(static_cast<double>(a.left.size()) / 22050.0, 3.0, 0.1);
    if (c.channels == 1) {
      EXPECT_EQ(a.left, a.right);
      EXPECT_NEAR(rms(a.left), std::sqrt((0.25 * 0.25 + 0.125 * 0.125) / 2), 0.01);  // ffmpeg mixes to mono by averaging
    } else if (c.channels == 2) {
      EXPECT_NEAR(rms(a.left), 0.5 / std::sqrt(2.0), 0.02);
      EXPECT_NEAR(rms(a.right), 0.25 / std::sqrt(2.0), 0.02);
    } else {
      EXPECT_GT(rms(a.left), 0.1);
      EXPECT_GT(rms(a.right), 0.05);
    }
  }
}

TEST(DecodeAudio, BadFilesGiveOneClearReason) {
  TempDir dir;
  std::ofstream(dir / "empty.mp3").close();
  std::ofstream(dir / "notes.mp3") << "this is not audio at all, just some text in a file\n";
  std::filesystem::create_directory(dir / "folder.mp3");
  {
    // A WAV header promising data that is not there.
    std::ofstream f(dir / "truncated.wav", std::ios::binary);
    f.write("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
  }
  struct Case {
    std::string name, reason;
  };
  const Case cases[] = {
      {"missing.mp3", "missing.mp3: No such file or directory"},
      {"empty.mp3", "empty.mp3: The file is empty"},
      {"folder.mp3", "folder.mp3: Is a directory"},
      {"notes.mp3", "notes.mp3: Not a readable audio file: Invalid argument"},
      {"truncated.wav", "truncated.wav: Not a readable audio file: Invalid data found when processing input"},
  };
  for (const Case& c : cases) {
    try {
      decodeAudioFile((dir / c.name).string());
      ADD_FAILURE() << c.name << " decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
}

}  // namespace
}  // namespace nw::native
