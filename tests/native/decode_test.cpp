#include <gtest/gtest.h>
#include <sys/stat.h>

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
      EXPECT_NEAR(rms(a.left), std::sqrt((0.25 * 0.25 + 0.125 * 0.125) / 2),
                  0.01);  // ffmpeg mixes to mono by averaging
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

// Streams whose channel layout or rate changes midway, made with FFmpeg: each part is 3 s of
// tone; the decoder must follow every change and keep two channels at one rate.
TEST(DecodeAudio, FollowsLayoutAndRateChangesMidStream) {
  TempDir dir;
  const auto tone = [&](const std::string& name, const std::string& args) {
    const auto r =
        run("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=3' -f lavfi -i "
            "'sine=frequency=660:sample_rate=44100:duration=3' -filter_complex '[0][1]amerge=inputs=2' " +
            args + " " + quoted(dir / name));
    ASSERT_EQ(r.status, 0) << r.out;
  };
  const auto join = [&](const std::vector<std::string>& parts, const std::string& name) {
    std::string cmd = "cat";
    for (const std::string& p : parts) cmd += " " + quoted(dir / p);
    ASSERT_EQ(run(cmd + " > " + quoted(dir / name)).status, 0);
  };
  tone("stereo.ogg", "-c:a libvorbis");
  tone("mono22k.ogg", "-ac 1 -ar 22050 -c:a libvorbis");
  join({"stereo.ogg", "mono22k.ogg"}, "joined.ogg");
  join({"mono22k.ogg", "stereo.ogg"}, "mono_first.ogg");
  // Bare MP3 frames (no tags, no Xing header) joined: a single mono frame between stereo ones.
  const std::string bare = " -c:a libmp3lame -write_xing 0 -id3v2_version 0 -f mp3";
  tone("a.mp3", bare);
  tone("one_frame.mp3", "-ac 1 -t 0.02" + bare);
  tone("b.mp3", bare);
  join({"a.mp3", "one_frame.mp3", "b.mp3"}, "mono_frame.mp3");

  struct Case {
    std::string name;
    double seconds;
    std::size_t monoFrom, monoTo;  // a stretch (in 22050 Hz samples) whose sides must be equal
  };
  const Case cases[] = {
      {"joined.ogg", 6.0, 4 * 22050, 5 * 22050},
      {"mono_first.ogg", 6.0, 1 * 22050, 2 * 22050},
      {"mono_frame.mp3", 6.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int rate : {kAnalysisRate, kSourceRate}) {
      const DecodedAudio a = decodeAudioFile((dir / c.name).string(), rate);
      EXPECT_EQ(a.sampleRate, rate == kSourceRate ? a.sourceRate : kAnalysisRate);
      ASSERT_EQ(a.left.size(), a.right.size());
      EXPECT_NEAR(static_cast<double>(a.left.size()) / a.sampleRate, c.seconds, 0.15);
      // Both parts sound: the tone (amplitude 1/8) is there at the start and at the end.
      const std::size_t second = static_cast<std::size_t>(a.sampleRate);
      EXPECT_GT(rms(Series(a.left.begin() + second, a.left.begin() + 2 * second)), 0.08);
      EXPECT_GT(rms(Series(a.left.end() - 2 * second, a.left.end() - second)), 0.08);
      EXPECT_GT(rms(Series(a.right.end() - 2 * second, a.right.end() - second)), 0.08);
      if (rate == kAnalysisRate && c.monoTo > c.monoFrom) {
        EXPECT_TRUE(std::equal(a.left.begin() + c.monoFrom, a.left.begin() + c.monoTo, a.right.begin() + c.monoFrom));
        // The stereo part keeps its two different sides.
        const std::size_t other = c.monoFrom > 3 * 22050 ? 22050 : 4 * 22050;
        EXPECT_FALSE(std::equal(a.left.begin() + other, a.left.begin() + other + 22050, a.right.begin() + other));
      }
    }
  }

  // The whole command line takes such a song, alone and in a batch.
  const auto r = run(std::string(NW_CLI_PATH) + " analyze --quiet " + quoted(dir / "joined.ogg"));
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(DecodeAudio, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const auto fifo = dir / "song.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    decodeAudioFile(fifo.string());
    ADD_FAILURE() << "a FIFO decoded";
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), "song.mp3: Not a regular file");
  }
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    EXPECT_THROW(decodeAudioFile(device, kSourceRate), DecodeError) << device;
  }
  // The command line answers at once (the timeout only guards against the old hang).
  const auto r = run("timeout 60 " + std::string(NW_CLI_PATH) + " analyze --quiet " + quoted(fifo));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "notewright: Could not decode that file: song.mp3: Not a regular file\n");
}

}  // namespace
}  // namespace nw::native
