// Songs made to hurt the command line: tags whose text would rename the level or drive the
// terminal, cover pictures that claim billions of pixels, and signals while a level is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "cli/commands.h"
#include "core/level/map_import.h"
#include "native/files/whole_file.h"
#include "tests/fixture_wav_suite.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::cli {
namespace {

namespace fs = std::filesystem;
using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

const std::string kCli = NW_CLI_PATH;

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The text as one word of a shell command line.
std::string shellWord(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A progressive greyscale JPEG of `width` x `height` built by hand: one DC scan of zeros. Its
// decoder holds every coefficient of the picture before the first row comes out.
std::string progressiveJpeg(int width, int height) {
  const auto segment = [](unsigned char marker, const std::string& body) {
    const std::size_t n = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} +
           body;
  };
  const auto be16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  return std::string("\xFF\xD8", 2) + segment(0xDB, std::string(1, '\0') + std::string(64, '\1')) +
         segment(0xC2, std::string(1, '\x08') + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4)) +
         segment(0xC4, std::string(1, '\0') + std::string(1, '\1') + std::string(15, '\0') + std::string(1, '\0')) +
         segment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + std::string(8, '\0') + std::string("\xFF\xD9", 2);
}

class HostileSongs : public nw::testing::FixtureWavSuite {
 protected:
  // A short song keeps a run of several quick.
  static fs::path shortSong(const TempDir& dir) {
    fixtures::SongSpec spec;
    spec.sections = {{4, false}, {4, true}};
    const fixtures::SynthSong s = fixtures::synthesizeSong(spec);
    EXPECT_TRUE(fixtures::writeWav((dir / "short.wav").string(), s.left, s.right));
    return dir / "short.wav";
  }
};

TEST_F(HostileSongs, TagTextBecomesASafeNameThatFitsAndPlainTerminalText) {
  TempDir dir;
  const fs::path song = shortSong(dir);
  // " (Notewright).zip" leaves 223 bytes of the 240 a name may take for the title.
  const std::string tail = " (Notewright).zip";
  struct Case {
    std::string file, title, zip;
  };
  const Case cases[] = {
      {"controls.mp3", "Bell\aEsc\x1b[31mRed\nLine\x7f", "BellEsc[31mRedLine" + tail},
      {"bidi.mp3", "evil\u202Egpj.exe", "evilgpj.exe" + tail},
      {"bytes.mp3", repeated("a", 300), repeated("a", 223) + tail},
      {"cjk.mp3", repeated("\u97f3", 100), repeated("\u97f3", 74) + tail},  // 300 bytes; cut on a character
      {"dots.mp3", "Song. . .", "Song. . ." + tail},
  };
  std::string songs;
  std::vector<std::string> want;
  for (const Case& c : cases) {
    const auto made = run("ffmpeg -nostdin -v error -y -i " + quoted(song) +
                          " -c:a libmp3lame -metadata title=" + shellWord(c.title) + " " + quoted(dir / c.file));
    ASSERT_EQ(made.status, 0) << c.file << made.out;
    songs += " " + quoted(dir / c.file);
    want.push_back(c.zip);
  }
  std::sort(want.begin(), want.end());
  fs::create_directory(dir / "out");
  // Named before the analysis: a name too long is shortened, never refused after the work.
  const auto r = run(kCli + " map" + songs + " -o " + quoted(dir / "out") + " --jobs 2 --difficulties Easy");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(filesIn(dir / "out"), want);
  for (const char* hidden : {"\x1b", "\a", "\x7f", "\u202E"}) EXPECT_EQ(r.out.find(hidden), std::string::npos) << r.out;
}

TEST_F(HostileSongs, ACoverClaimingBillionsOfPixelsIsRefusedByItsStatedSize) {
  TempDir dir;
  const fs::path song = shortSong(dir);
  // Embedded by FFmpeg as a small picture, then made to claim 28000 x 28000 (a progressive
  // decoder would hold 1.5 GB): the frame header is the only place that says so.
  std::ofstream(dir / "small.jpg", std::ios::binary) << progressiveJpeg(16, 16);
  const std::string small = progressiveJpeg(16, 16).substr(0, 80), huge = progressiveJpeg(28000, 28000).substr(0, 80);
  std::ofstream(dir / "bomb.jpg", std::ios::binary) << progressiveJpeg(28000, 28000);
  // Far below what the picture asks for, well above what mapping a short song takes.
  const std::string limit = "ulimit -v 1200000; ";
  for (const std::string file : {"bomb.mp3", "bomb.flac", "bomb.m4a"}) {
    SCOPED_TRACE(file);
    const std::string codec = file.ends_with("mp3") ? "libmp3lame" : file.ends_with("flac") ? "flac" : "aac";
    const auto made =
        run("ffmpeg -nostdin -v error -y -i " + quoted(song) + " -i " + quoted(dir / "small.jpg") +
            " -map 0 -map 1 -disposition:v attached_pic -c:v copy -c:a " + codec + " " + quoted(dir / file));
    ASSERT_EQ(made.status, 0) << made.out;
    std::string bytes;
    {
      std::ifstream in(dir / file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t at = bytes.find(small);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, huge.size(), huge);
    std::ofstream(dir / file, std::ios::binary) << bytes;

    const auto r = run(limit + kCli + " map " + quoted(dir / file) + " -o " + quoted(dir / (file + ".zip")) +
                       " --difficulties Easy --quiet");
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream zip(dir / (file + ".zip"), std::ios::binary);
    const level::Bytes zipBytes((std::istreambuf_iterator<char>(zip)), {});
    const level::ImportedLevel lv = level::importMapZip(zipBytes);
    // The drawn cover stands in for it.
    ASSERT_TRUE(lv.cover.has_value() && lv.cover->size() > 1000);
    EXPECT_TRUE((*lv.cover)[0] == 0xFF && (*lv.cover)[1] == 0xD8);
  }
  // The user's own picture: refused with its reason, before a byte is decoded.
  const auto own = run(limit + kCli + " map " + quoted(song) + " -o " + quoted(dir / "own.zip") +
                       " --difficulties Easy --quiet --cover " + quoted(dir / "bomb.jpg"));
  EXPECT_EQ(own.status, 1);
  EXPECT_EQ(own.out,
            "notewright: Could not read the cover: bomb.jpg: Not a readable JPEG picture: The picture is too large\n");
  EXPECT_FALSE(fs::exists(dir / "own.zip"));
}

// Ctrl+C, SIGTERM or SIGHUP while a zip or an install is written: the work goes, and the program
// ends as the signal says.
TEST(Interruptions, EverySignalRemovesTheWorkInProgress) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (folder ? ", an install's folder" : ", a zip's file"));
      TempDir dir;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        removeWorkOnInterrupt();
        try {
          if (folder) {
            const fs::path scratch = dir / files::scratchName("Song");
            fs::create_directory(scratch);
            const files::WorkInProgress work(scratch.string());
            std::ofstream(scratch / "song.egg") << "half a song";
            ::kill(::getpid(), sig);
            ::pause();
          } else {
            files::PendingFile file(dir / "Song.zip");
            file.write("PK", 2);
            ::kill(::getpid(), sig);
            ::pause();
          }
        } catch (...) {
        }
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace nw::cli
