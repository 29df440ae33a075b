/*
 * Runs the built program's map command through the shell and checks what a user would see: exit
 * status, messages, the zip and the installed level. The songs come from a WAV that the suite
 * makes once, and each test writes into temporary folders of its own. Install tests replace HOME
 * and empty XDG_DATA_HOME, so a game on the machine running them is not found or changed.
 * Throughout, status 1 stands for a song or install that failed and status 2 for a command line
 * that was refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/fixture_wav_suite.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::cli {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

const std::string kCli = NW_CLI_PATH;

// Adds nothing to the shared fixture; it gives these tests their own suite name, with the song at
// dir_/fixture.wav.
class MapLevel : public nw::testing::FixtureWavSuite {};

TEST_F(MapLevel, SeveralSongsInParallelAndOneBadFileDoesNotStopTheOthers) {
  TempDir out;
  std::filesystem::copy_file(*dir_ / "fixture.wav", out / "one.wav");
  std::filesystem::copy_file(*dir_ / "fixture.wav", out / "two.wav");
  std::ofstream(out / "broken.mp3") << "not audio";
  ASSERT_EQ(::mkfifo((out / "stuck.mp3").c_str(), 0600), 0);  // would block a reader forever
  // If the pipe did block a worker, timeout would end the command with status 124, and the test
  // would fail where it would otherwise hang. The bad files sit between the good ones, so work has
  // to go on after a failure.
  const auto r = run("timeout 300 " + kCli + " map " + quoted(out / "one.wav") + " " + quoted(out / "broken.mp3") +
                     " " + quoted(out / "stuck.mp3") + " " + quoted(out / "two.wav") + " -o " + quoted(out.path()) +
                     " --jobs 2 --difficulties Hard --artist 'A/B' --mapper Me --punch");
  // Two of the four songs fail, and any failure sets the status even though the others were saved.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("notewright: Could not decode that file: broken.mp3: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("notewright: Could not decode that file: stuck.mp3: Not a regular file\n"), std::string::npos)
      << r.out;
  // The title comes from the file name, as --title is not given, and the slash in the artist
  // becomes an underscore.
  for (const char* name : {"A_B - one (Me).zip", "A_B - two (Me).zip"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(out / name)) << r.out;
    EXPECT_NE(r.out.find(std::string("Saved ") + (out / name).string()), std::string::npos) << r.out;
    const auto t = run("unzip -t " + quoted(out / name));
    EXPECT_EQ(t.status, 0) << t.out;
    // --punch is what adds HardNoArrows.dat beside the Hard map.
    for (const char* member : {"Info.dat", "HardStandard.dat", "HardNoArrows.dat", "song.egg", "cover.jpg"})
      EXPECT_NE(t.out.find(member), std::string::npos) << member;
  }
}

TEST_F(MapLevel, TheSameSongAndOptionsGiveTheSameZipByteForByte) {
  TempDir out;
  const auto song = out / "song.wav";
  std::filesystem::copy_file(*dir_ / "fixture.wav", song);
  // The song's modification time goes into the zip, so it is set to a known value. Its even
  // seconds also fit the two-second steps in which a zip stores time.
  ASSERT_EQ(run("touch -d '2021-06-15 14:30:20' " + quoted(song)).status, 0);
  // The seed is fixed, and the target name is the one thing that differs between the two runs.
  const auto map = [&](const std::string& zip) {
    const auto r =
        run(kCli + " map " + quoted(song) + " -o " + quoted(out / zip) + " --difficulties Hard --seed 7 --quiet");
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(out / zip, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = map("a.zip"), second = map("b.zip");
  // Guards against two empty reads, which would compare equal.
  ASSERT_GT(first.size(), 1000u);
  EXPECT_TRUE(first == second) << "the two zips differ";
  // Every member carries the song file's time (local time, DOS form).
  const auto listing = run("unzip -l " + quoted(out / "a.zip"));
  EXPECT_NE(listing.out.find("2021-06-15 14:30   song.egg"), std::string::npos) << listing.out;
}

TEST_F(MapLevel, InstallsIntoTheGameFoundUnderHomeOnce) {
  TempDir home;
  // The default Steam library under the home folder, created empty; the folder's presence is all
  // the search is given to find.
  const auto levels = home / ".local/share/Steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels";
  std::filesystem::create_directories(levels);
  // The empty XDG_DATA_HOME overrides the caller's value, which could otherwise lead the search
  // out of the temporary home.
  const std::string cmd = "HOME=" + quoted(home.path()) + " XDG_DATA_HOME= " + kCli + " map " +
                          quoted(*dir_ / "fixture.wav") + " --install --difficulties Easy --title 'My Song' --quiet";
  const auto first = run(cmd);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("Installed into " + (levels / "My Song (Notewright)").string()), std::string::npos)
      << first.out;
  // An install is an unpacked folder and not a zip, so the members are looked for as separate
  // files.
  for (const char* member : {"Info.dat", "EasyStandard.dat", "song.egg", "cover.jpg"})
    EXPECT_TRUE(std::filesystem::exists(levels / "My Song (Notewright)" / member)) << member;
  // Once: a second install of the same name needs --force.
  const auto second = run(cmd);
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("notewright: Install failed: already installed (--force replaces it):\n  " +
                            (levels / "My Song (Notewright)").string() + "\n"),
            std::string::npos)
      << second.out;

  // A home without the game: the install must fail and list where it looked.
  TempDir noGame;
  const auto none = run("HOME=" + quoted(noGame.path()) + " XDG_DATA_HOME= " + kCli + " map " +
                        quoted(*dir_ / "fixture.wav") + " --install --difficulties Easy --quiet");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("notewright: Install failed: no Beat Saber install found. Looked in:\n"), std::string::npos)
      << none.out;
}

TEST_F(MapLevel, WhatTheGameReadsIsWrittenAsAsked) {
  TempDir out;
  // Hard gets no speed or offset of its own and must keep the defaults. The offset is given for
  // "expert" in lower case, so difficulty names have to match whatever their case.
  const auto r = run(kCli + " map " + quoted(*dir_ / "fixture.wav") + " -o " + quoted(out / "x.zip") +
                     " --difficulties Hard,Expert --njs Expert=17.5 --offset expert=-0.5 --preview-start 3"
                     " --preview-length 8 --environment OriginsEnvironment --quiet");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string info = run("unzip -p " + quoted(out / "x.zip") + " Info.dat").out;
  // Speed and offset are matched together across the line break, which proves that both belong to
  // the same difficulty: 12 with 0 for Hard, 17.5 with -0.5 for Expert.
  for (const char* line : {"\"_environmentName\": \"OriginsEnvironment\"", "\"_previewDuration\": 8",
                           "\"_noteJumpMovementSpeed\": 12,\n          \"_noteJumpStartBeatOffset\": 0",
                           "\"_noteJumpMovementSpeed\": 17.5,\n          \"_noteJumpStartBeatOffset\": -0.5"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  // The preview starts at 3 s of the song, moved by the lead-in put before it (less than a bar).
  const std::string key = "\"_previewStartTime\": ";
  const std::size_t at = info.find(key);
  ASSERT_NE(at, std::string::npos) << info;
  const double start = std::stod(info.substr(at + key.size()));
  EXPECT_GE(start, 3);
  // A bar of four beats at 90 BPM lasts 4 * 60 / 90 = 2.67 s, and a faster song has shorter bars,
  // so the start must lie below 5.67 s.
  EXPECT_LT(start, 3 + 4 * 60.0 / 90);  // the fixture's tempo is above 90 BPM
  const auto check = run(kCli + " check " + quoted(out / "x.zip"));
  EXPECT_NE(check.out.find("17.5  "), std::string::npos) << check.out;
}

TEST(MapLevelUsage, SeveralSongsNeedAFolder) {
  TempDir dir;
  struct Case {
    std::string args, line;
  };
  // The test creates none of these songs, so the messages must come from checking the options
  // before a song is opened. "Hardest=1" has a number within range, so there it is the name that
  // is refused.
  const Case cases[] = {
      {"a.wav b.wav -o " + quoted(dir / "x.zip"),
       "notewright: -o must be an existing folder when mapping several songs, got '" + (dir / "x.zip").string() +
           "'\n"},
      {"a.wav b.wav --json out.json",
       "notewright: --json takes one SONG; map the songs one by one to keep their maps\n"},
      {"a.wav --jobs 0", "notewright: --jobs wants a whole number from 1 to 64, got '0'\n"},
      {"a.wav --njs Expert=40",
       "notewright: --njs wants DIFFICULTY=NUMBER pairs with numbers from 5 to 30, got 'Expert=40'\n"},
      {"a.wav --offset Hardest=1",
       "notewright: --offset wants DIFFICULTY=NUMBER pairs with numbers from -2 to 2, got 'Hardest=1'\n"},
      {"a.wav --preview-length 2", "notewright: --preview-length wants a number from 5 to 30, got '2'\n"},
      {"a.wav --environment Moon",
       "notewright: --environment wants one of the game's environments (BigMirrorEnvironment, OriginsEnvironment, "
       "...), got 'Moon'\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(kCli + " map " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, c.line);
  }
}

}  // namespace
}  // namespace nw::cli
