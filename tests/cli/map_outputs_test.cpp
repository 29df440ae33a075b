// Where `notewright map` writes: names from the songs' tags, zip names that never collide in a
// run, whole writes, installs, and every output checked before the long work starts.
#include "cli/map_outputs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/level/map_import.h"
#include "tests/fixture_wav_suite.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::cli {
namespace {

namespace fs = std::filesystem;
using nw::testing::quoted;
using nw::testing::run;
using nw::testing::runInTerminal;
using nw::testing::TempDir;

const std::string kCli = NW_CLI_PATH;

// Reads through the importer and not unzip, so that title, artist and cover come back as fields
// that can be compared directly.
level::ImportedLevel readLevel(const fs::path& zip) {
  std::ifstream f(zip, std::ios::binary);
  const level::Bytes bytes((std::istreambuf_iterator<char>(f)), {});
  return level::importMapZip(bytes);
}

// Directory iteration has no fixed order, hence the sort. It compares bytes, so capitals come
// before small letters, and expected lists have to be written in that order.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The mean colour of a JPEG's leftmost 8 columns, through FFmpeg.
std::array<int, 3> leftEdgeColour(const level::Bytes& jpeg, const fs::path& scratch) {
  std::ofstream(scratch, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  // Crops the strip, scales it to a single pixel to average it, and lets od print that pixel's
  // three raw bytes as decimal numbers. The 512 in the crop relies on covers being 512 pixels
  // high.
  const auto px = run("ffmpeg -nostdin -v error -i " + quoted(scratch) +
                      " -vf crop=8:512:0:0,scale=1:1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
  std::istringstream in(px.out);
  // Starts at zero, so if FFmpeg prints nothing the colour reads as black.
  std::array<int, 3> c{};
  in >> c[0] >> c[1] >> c[2];
  return c;
}

TEST(ZipNames, TakenNamesGetNumbers) {
  // Grows with each call, so the steps below depend on their order.
  std::set<std::string> taken;
  // The number goes before the extension and starts at 2. The third name differs from the first
  // just in case, and since (2) is gone it gets (3). The fourth asks for a name that was handed
  // out in step two, so it gets a number of its own after the existing one.
  const std::pair<std::string, std::string> steps[] = {
      {"A - B (Me).zip", "A - B (Me).zip"},
      {"A - B (Me).zip", "A - B (Me) (2).zip"},
      {"a - b (me).ZIP", "a - b (me) (3).zip"},  // Windows and the game see one name
      {"A - B (Me) (2).zip", "A - B (Me) (2) (2).zip"},
      {"Other (Me).zip", "Other (Me).zip"},
  };
  for (const auto& [proposed, unique] : steps) EXPECT_EQ(uniqueZipName(proposed, taken), unique) << proposed;
}

// The suite's WAV, already quoted for use in a shell command.
class MapOutputs : public nw::testing::FixtureWavSuite {
 protected:
  static std::string song() { return quoted(*dir_ / "fixture.wav"); }
};

// Maps tagged songs in several formats in one run, then checks that each level took its name,
// artist and cover from the right song.
TEST_F(MapOutputs, TagsNameTheLevelAndAnEmbeddedPictureIsItsCover) {
  TempDir dir;
  // Five songs to map: a short one keeps it quick.
  fixtures::SongSpec spec;
  spec.sections = {{4, false}, {4, true}};
  const fixtures::SynthSong shortSong = fixtures::synthesizeSong(spec);
  ASSERT_TRUE(fixtures::writeWav((dir / "short.wav").string(), shortSong.left, shortSong.right));
  // A red square between blue bars: centre-cropped, the cover is red to its edges.
  const auto pic =
      run("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=360x360:d=0.04 -vf pad=640:360:140:0:blue "
          "-frames:v 1 " +
          quoted(dir / "pic.png"));
  // Each bar is (640 - 360) / 2 = 140 pixels wide, so a centred 360 x 360 crop removes both. A
  // picture squeezed into the square would still show blue at its left edge.
  ASSERT_EQ(pic.status, 0) << pic.out;
  struct Case {
    std::string file, ffmpegArgs, title, artist;
    bool picture;
  };
  // The tagged files have names that say nothing of the song, so a title taken from the file name
  // would show. The Ogg file has no artist tag but an album artist, which stands in. The FLAC file
  // has no artist at all. The WAV gets no tags, so its name is split at " - " and its underscore
  // becomes a space.
  const Case cases[] = {
      {"track01.mp3", "-c:a libmp3lame -c:v mjpeg -metadata title='Mp3 Song' -metadata artist='Mp3 Band'", "Mp3 Song",
       "Mp3 Band", true},
      {"track02.ogg", "-c:a libvorbis -metadata title='Ogg Song' -metadata ALBUMARTIST='Ogg Crew'", "Ogg Song",
       "Ogg Crew", false},
      {"track03.m4a", "-c:a aac -metadata title='M4a Song' -metadata artist='M4a Band'", "M4a Song", "M4a Band", false},
      {"track04.flac", "-c:a flac -metadata title='Flac Song'", "Flac Song", "", false},
      {"Name Band - Name_Song.wav", "", "Name Song", "Name Band", false},
  };
  std::string songs;
  for (const Case& c : cases) {
    const std::string inputs = "-i " + quoted(dir / "short.wav") + (c.picture ? " -i " + quoted(dir / "pic.png") : "");
    // Both inputs have to be mapped explicitly, and attached_pic marks the picture as an embedded
    // cover and not as a video track.
    const std::string maps = c.picture ? " -map 0 -map 1 -disposition:v attached_pic" : "";
    const auto made =
        run("ffmpeg -nostdin -v error -y " + inputs + maps + " " + c.ffmpegArgs + " " + quoted(dir / c.file));
    ASSERT_EQ(made.status, 0) << c.file << made.out;
    songs += " " + quoted(dir / c.file);
  }
  fs::create_directory(dir / "out");
  const auto r = run(kCli + " map" + songs + " -o " + quoted(dir / "out") + " --jobs 2 --difficulties Easy --quiet");
  ASSERT_EQ(r.status, 0) << r.out;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Without an artist the name starts directly with the title, as in "Flac Song
    // (Notewright).zip".
    const std::string zip = (c.artist.empty() ? "" : c.artist + " - ") + c.title + " (Notewright).zip";
    ASSERT_TRUE(fs::exists(dir / "out" / zip)) << r.out;
    const level::ImportedLevel lv = readLevel(dir / "out" / zip);
    // A missing field turns into "?", which fails the comparison without throwing.
    EXPECT_EQ(lv.meta.title.value_or("?"), c.title);
    // A missing artist is treated differently inside the level: the file name leaves it out, while
    // the level's data says "Unknown Artist".
    EXPECT_EQ(lv.meta.artist.value_or("?"), c.artist.empty() ? "Unknown Artist" : c.artist);
    ASSERT_TRUE(lv.cover.has_value());
    // The cover is rewritten to the same scratch file for each song, outside the output folder.
    const auto edge = leftEdgeColour(*lv.cover, dir / "cover.jpg");
    // The drawn cover's left edge is the night sky: dark, never bright red.
    EXPECT_EQ(edge[0] > 200 && edge[2] < 60, c.picture) << edge[0] << " " << edge[1] << " " << edge[2];
  }

  // --title and --artist still win, and --cover over the embedded picture.
  std::ofstream(dir / "blue.ppm") << "P3 2 2 255 0 0 255 0 0 255 0 0 255 0 0 255\n";
  // The text picture above is 2 x 2 pixels with a maximum of 255, followed by four blue pixels.
  // FFmpeg turns it into a PNG because --cover takes PNG or JPEG.
  const auto blue = run("ffmpeg -nostdin -v error -i " + quoted(dir / "blue.ppm") + " " + quoted(dir / "blue.png"));
  ASSERT_EQ(blue.status, 0) << blue.out;
  // track01.mp3 has a title, an artist and a red picture, so each of the three options has
  // something to override.
  const auto own = run(kCli + " map " + quoted(dir / "track01.mp3") + " -o " + quoted(dir / "own.zip") +
                       " --title Mine --artist Me --cover " + quoted(dir / "blue.png") + " --difficulties Easy");
  ASSERT_EQ(own.status, 0) << own.out;
  const level::ImportedLevel lv = readLevel(dir / "own.zip");
  EXPECT_EQ(lv.meta.title.value_or("?"), "Mine");
  EXPECT_EQ(lv.meta.artist.value_or("?"), "Me");
  const auto edge = leftEdgeColour(*lv.cover, dir / "cover.jpg");
  EXPECT_TRUE(edge[2] > 200 && edge[0] < 60) << edge[0] << " " << edge[1] << " " << edge[2];
}

TEST_F(MapOutputs, SameNamesInOneRunGetNumbersAndARerunReplaces) {
  TempDir dir;
  fs::copy_file(*dir_ / "fixture.wav", dir / "voc.wav");
  const auto flac = run("ffmpeg -nostdin -v error -i " + song() + " -c:a flac " + quoted(dir / "voc.flac"));
  ASSERT_EQ(flac.status, 0) << flac.out;
  // This needs a file system that tells voc.wav and VOC.wav apart.
  fs::copy_file(*dir_ / "fixture.wav", dir / "VOC.wav");
  std::ofstream(dir / "broken.mp3") << "not audio";
  fs::create_directory(dir / "out");
  // A name differing only in case collides too: on Windows and in the game they are one file.
  const std::string cmd = kCli + " map " + quoted(dir / "voc.wav") + " " + quoted(dir / "broken.mp3") + " " +
                          quoted(dir / "voc.flac") + " " + quoted(dir / "VOC.wav") + " -o " + quoted(dir / "out") +
                          " --jobs 2 --difficulties Easy --quiet";
  const auto first = run(cmd);
  // The broken song sets the status to 1, but the three good ones are still expected in the
  // folder.
  EXPECT_EQ(first.status, 1) << first.out;
  EXPECT_NE(first.out.find("notewright: Could not decode that file: broken.mp3: "), std::string::npos) << first.out;
  // Listed in byte order, not in the order given. On the command line voc.wav comes first and
  // keeps the plain name, voc.flac gets (2) and VOC.wav gets (3).
  const std::vector<std::string> zips = {"VOC (Notewright) (3).zip", "voc (Notewright) (2).zip",
                                         "voc (Notewright).zip"};
  EXPECT_EQ(filesIn(dir / "out"), zips);
  for (const std::string& z : zips) {
    EXPECT_NE(first.out.find("Saved " + (dir / "out" / z).string() + " \u2014"), std::string::npos) << z << first.out;
    EXPECT_EQ(run("unzip -tq " + quoted(dir / "out" / z)).status, 0) << z;
  }
  // Each song keeps its number: the one given first keeps the plain name.
  EXPECT_EQ(readLevel(dir / "out" / "voc (Notewright) (2).zip").meta.title.value_or("?"), "voc");

  // Names count as taken within one run, not because a file exists. The same command therefore
  // arrives at the same three names and replaces the files, where it could have gone on to (4).
  const auto again = run(cmd);
  EXPECT_EQ(again.status, 1) << again.out;
  for (const std::string& z : zips)
    EXPECT_NE(again.out.find("Replaced " + (dir / "out" / z).string() + " \u2014"), std::string::npos)
        << z << again.out;
  EXPECT_EQ(again.out.find("Saved "), std::string::npos) << again.out;
  EXPECT_EQ(filesIn(dir / "out"), zips);
}

// A level must appear under its final name whole or not at all, and an earlier file of that name
// must outlive a failed write.
TEST_F(MapOutputs, AWriteThatFailsLeavesNothingUnderTheFinalName) {
  TempDir dir;
  const std::string old = "the level of an earlier run";
  std::ofstream(dir / "kept.zip") << old;
  struct Case {
    std::string target;
    bool existed;
  };
  // The first target does not exist and must not appear; the second does and must keep its
  // content.
  for (const Case& c : {Case{"new.zip", false}, Case{"kept.zip", true}}) {
    SCOPED_TRACE(c.target);
    // A file size limit far below a level's size: the write fails half-way.
    const auto r = run("ulimit -f 64; " + kCli + " map " + song() + " -o " + quoted(dir / c.target) +
                       " --difficulties Easy --quiet");
    // Going over the limit raises SIGXFSZ, which ends a process by default. The message expected
    // below therefore also requires that the program outlives the signal and sees the write itself
    // fail.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("notewright: Export failed: cannot write " + (dir / c.target).string() + ": File too large\n"),
              std::string::npos)
        << r.out;
    // The same list holds for both cases: no new.zip, and no temporary file from the broken write.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"kept.zip"});
    std::ifstream in(dir / "kept.zip");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
  }
}

TEST_F(MapOutputs, InstallsIntoTheNamedFolderAndReplacesOnlyWithForce) {
  // The home stays empty, so the levels folder can be found through --game-dir alone.
  TempDir home, game;
  const fs::path levels = game / "CustomLevels";
  fs::create_directories(levels);
  // The difficulties are left open and differ from run to run, so the map files in the folder tell
  // which run wrote them.
  const std::string cmd = "HOME=" + quoted(home.path()) + " XDG_DATA_HOME= " + kCli + " map " + song() +
                          " --game-dir " + quoted(levels) + " --title Song --quiet";
  const fs::path level = levels / "Song (Notewright)";

  const auto first = run(cmd + " --difficulties Hard");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("  Installed into " + level.string() + " \u2014 "), std::string::npos) << first.out;
  EXPECT_TRUE(fs::exists(level / "HardStandard.dat"));

  // Without --force: refused before any work, and the level stays as it was.
  const auto second = runInTerminal(cmd + " --difficulties Easy");
  EXPECT_EQ(second.status, 1) << second.out;
  // Compared whole, in a terminal where progress would be visible, to show that the refusal is all
  // that is printed.
  EXPECT_EQ(second.out,
            "notewright: Install failed: already installed (--force replaces it):\n  " + level.string() + "\n");
  // The refused run asked for Easy, so a Hard file still in place means the folder was not
  // touched.
  EXPECT_TRUE(fs::exists(level / "HardStandard.dat"));

  const auto forced = run(cmd + " --difficulties Easy --force");
  ASSERT_EQ(forced.status, 0) << forced.out;
  EXPECT_NE(forced.out.find("  Replaced " + level.string() + " \u2014 "), std::string::npos) << forced.out;
  EXPECT_TRUE(fs::exists(level / "EasyStandard.dat"));
  // The old folder is replaced and not merged. If the new files were just copied over it, the Hard
  // map would remain beside the new Info.dat.
  EXPECT_FALSE(fs::exists(level / "HardStandard.dat"));
  // Nothing else may remain next to the level, since the game would look through any extra folder
  // there too.
  EXPECT_EQ(filesIn(levels), std::vector<std::string>{"Song (Notewright)"});

  // Both: the zip and the installed level.
  const auto both = run(cmd + " --difficulties Easy --force -o " + quoted(game / "copy.zip"));
  ASSERT_EQ(both.status, 0) << both.out;
  EXPECT_NE(both.out.find("  Saved " + (game / "copy.zip").string()), std::string::npos) << both.out;
  // A zip of its own name installs under that name.
  EXPECT_NE(both.out.find("  Installed into " + (levels / "copy").string() + "\n"), std::string::npos) << both.out;
}

// Each mistake in an output is found before the song is decoded: on a terminal, where any
// progress would show, nothing but the one refusal appears.
class MapFailsFast : public ::testing::Test {
 protected:
  // The song is a valid WAV, so the refusals below can be put down to the outputs and not to the
  // song.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const fixtures::SynthSong s = fixtures::longSong(180);
    ASSERT_TRUE(fixtures::writeWav((*dir_ / "long.wav").string(), s.left, s.right));
  }
  static void TearDownTestSuite() {
    delete dir_;
    // Reset so that no dangling pointer remains once the folder is gone.
    dir_ = nullptr;
  }
  inline static TempDir* dir_ = nullptr;
};

TEST_F(MapFailsFast, EveryBadOutputIsRefusedBeforeAnyAnalysis) {
  TempDir home, dir;
  std::ofstream(dir / "notes.txt") << "no picture";
  const fs::path game = home / ".local/share/Steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels";
  // The places are listed in the order they are searched, all below the temporary home. None of
  // them is created, so the full list has to appear.
  const std::string looked =
      "notewright: Install failed: no Beat Saber install found. Looked in:\n"
      "  " +
      (home / ".steam/root/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels").string() +
      "\n"
      "  " +
      (home / ".steam/steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels").string() +
      "\n"
      "  " +
      game.string() +
      "\n"
      "  " +
      (home /
       ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels")
          .string() +
      "\n"
      "Name the game's custom-levels folder with --game-dir DIR.\n";
  struct Case {
    std::string args, out;
  };
  // The folder /proc exists but takes no new files, even from root, so that case also works where
  // tests run as root and plain permissions would not stop a write. The cover cases name a usable
  // folder, which leaves the cover as the one mistake.
  const Case cases[] = {
      {"-o " + quoted(dir / "nosuchdir/level.zip"),
       "notewright: Export failed: no folder " + (dir / "nosuchdir").string() + "\n"},
      {"-o /proc", "notewright: Export failed: cannot write into /proc: No such file or directory\n"},
      {"-o " + quoted(dir.path()) + " --cover " + quoted(dir / "nosuch.png"),
       "notewright: Could not read the cover: nosuch.png: No such file or directory\n"},
      {"-o " + quoted(dir.path()) + " --cover " + quoted(dir / "notes.txt"),
       "notewright: Could not read the cover: notes.txt: Not a PNG or JPEG picture\n"},
      {"--install", looked},
      {"--game-dir " + quoted(dir / "nosuch"),
       "notewright: Install failed: no folder " + (dir / "nosuch").string() + "\n"},
      {"--json " + quoted(dir / "nosuchdir/maps.json"), "notewright: Could not write " +
                                                            (dir / "nosuchdir/maps.json").string() + ": no folder " +
                                                            (dir / "nosuchdir").string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // HOME is replaced for each case, not just for --install, so no result depends on the
    // machine's own game folder.
    const auto r = runInTerminal("HOME=" + quoted(home.path()) + " XDG_DATA_HOME= " + kCli + " map " +
                                 quoted(*dir_ / "long.wav") + " " + c.args);
    // These are failures of the outputs and not of the command's form, hence 1 and not the 2 that
    // usage mistakes give.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
  // Several cases name this folder as their target. Finding just notes.txt shows that the early
  // checks leave no trial file or unfinished level behind.
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"notes.txt"});
}

}  // namespace
}  // namespace nw::cli
