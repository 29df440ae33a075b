/*
 * Runs the built command-line program as a child process and checks its exit status and the exact
 * text it prints. The AnalyzeCommand tests share one fixture song through `dir_` and look at the
 * summary, the JSON record, the progress bar and the refusal of bad songs. The CommandLine tests
 * need no song: they cover usage errors, help texts and the version. Statuses keep three outcomes
 * apart: 0 for success, 1 for a song that cannot be used, 2 for a wrong command line. Only the
 * Summary test calls the formatting functions directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli/summary.h"
#include "tests/fixture_wav_suite.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::cli {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

const std::string kCli = NW_CLI_PATH;

// One fixture song on disk for the whole suite: synthesising and writing it takes a moment.
class AnalyzeCommand : public nw::testing::FixtureWavSuite {};

TEST_F(AnalyzeCommand, PrintsASummaryAndWritesTheWholeRecord) {
  const auto json = *dir_ / "out.json";
  const auto r = run(kCli + " analyze " + quoted(*dir_ / "fixture.wav") + " --json " + quoted(json));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("fixture.wav\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Tempo     "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Meter     "), std::string::npos) << r.out;
  // The match stops after the tens of seconds, so any length from 0:40.0 to 0:49.9 passes.
  EXPECT_NE(r.out.find("  Duration  0:4"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "no progress bar when stderr is not a terminal";

  std::ifstream in(json);
  // ordered_json keeps the keys in the order they stand in the file. The plain json type would
  // sort them, and the comparison below would no longer check the written order.
  const auto rec = nlohmann::ordered_json::parse(in);
  std::vector<std::string> keys;
  for (auto it = rec.begin(); it != rec.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> want = {"duration",  "nFrames",  "envs",       "loud",          "pitch",
                                         "timbre",    "bpm",      "beatPeriod", "constantTempo", "gridFit",
                                         "beatTimes", "meter",    "downPhase",  "bars",          "sections",
                                         "preview",   "actStart", "actEnd",     "stereoSplit"};
  EXPECT_EQ(keys, want);
  std::vector<std::string> envKeys;
  for (auto it = rec["envs"].begin(); it != rec["envs"].end(); ++it) envKeys.push_back(it.key());
  EXPECT_EQ(envKeys, (std::vector<std::string>{"full", "kick", "snare", "hat", "melody", "vocals", "bass", "hit"}));
  // Every per-frame series must have nFrames values. The timbre is one flat array with 12 values a
  // frame, so 100 frames need 1200.
  const std::size_t n = rec["nFrames"];
  for (auto& e : rec["envs"]) EXPECT_EQ(e.size(), n);
  EXPECT_EQ(rec["loud"].size(), n);
  EXPECT_EQ(rec["pitch"].size(), n);
  EXPECT_EQ(rec["timbre"].size(), 12 * n);
  EXPECT_TRUE(rec["stereoSplit"].get<bool>());
}

TEST_F(AnalyzeCommand, RequestedTempoAndMeterAreHonoured) {
  const auto r = run(kCli + " analyze " + quoted(*dir_ / "fixture.wav") + " --bpm 125.5 --meter 3");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  Tempo     125.50 BPM"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Meter     3/4"), std::string::npos) << r.out;
}

// The fixture is heard at 126 BPM: an octave of it keeps its beats, a tempo it does not keep says so.
TEST_F(AnalyzeCommand, ATypedTempoIsTheTempoAndItsFitIsTold) {
  struct Case {
    const char* bpm;
    const char* line;
  };
  // 63 and 252 are half and double 126, so their grids still fall on heard beats. At 120 a beat
  // lasts 0.500 s against 0.476 s, so the grid drifts by about 24 ms a beat and is half a beat off
  // after ten.
  for (const Case& c : {Case{"63", "  Tempo     63 BPM, locked grid"}, Case{"252", "  Tempo     252 BPM, locked grid"},
                        Case{"120", "  Tempo     120 BPM, grid misses the beats"}}) {
    const auto r = run(kCli + " analyze " + quoted(*dir_ / "fixture.wav") + " --bpm " + c.bpm);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  // The map command must take the typed tempo too, and --quiet still leaves its result line.
  const auto map = run(kCli + " map " + quoted(*dir_ / "fixture.wav") + " --bpm 63 --difficulties Hard --quiet");
  ASSERT_EQ(map.status, 0) << map.out;
  EXPECT_NE(map.out.find("fixture.wav  63 BPM, 4/4"), std::string::npos) << map.out;
}

TEST_F(AnalyzeCommand, ProgressOnlyOnATerminal) {
  const auto r = nw::testing::runInTerminal(kCli + " analyze " + quoted(*dir_ / "fixture.wav"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("fixture.wav  ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("%  Tempo"), std::string::npos) << r.out;
  // ESC[J clears from the cursor to the end of the screen. The summary must follow it directly, or
  // remains of the progress bar would stay around the result.
  EXPECT_NE(r.out.find("\x1b[Jfixture.wav\n  Tempo     "), std::string::npos) << r.out;
  // With --quiet even a terminal gets no escape sequence at all.
  EXPECT_EQ(nw::testing::runInTerminal(kCli + " analyze --quiet " + quoted(*dir_ / "fixture.wav")).out.find('\x1b'),
            std::string::npos);
}

TEST_F(AnalyzeCommand, BadSongsGiveOneClearLineAndAFailingStatus) {
  TempDir dir;
  std::ofstream(dir / "text.mp3") << "not audio\n";
  std::filesystem::create_directory(dir / "folder.ogg");
  ASSERT_TRUE(fixtures::writeWav((dir / "short.wav").string(), Series(22050, 0.1f), Series(22050, 0.1f)));
  // Six seconds is above the 4.1 s minimum, so this song gets past the length check and fails for
  // its silence alone.
  ASSERT_TRUE(fixtures::writeWav((dir / "silent.wav").string(), Series(22050 * 6, 0.0f), Series(22050 * 6, 0.0f)));
  struct Case {
    std::string file, line;
  };
  const Case cases[] = {
      {"missing.flac", "notewright: Could not decode that file: missing.flac: No such file or directory\n"},
      {"folder.ogg", "notewright: Could not decode that file: folder.ogg: Is a directory\n"},
      {"text.mp3", "notewright: Could not decode that file: text.mp3: Not a readable audio file: Invalid argument\n"},
      {"short.wav",
       "notewright: Could not analyse that song: The song is too short to map: 1.0 s (at least 4.1 s are needed)\n"},
      {"silent.wav", "notewright: Could not analyse that song: The song is silent: there is nothing to map\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(kCli + " analyze " + quoted(dir / c.file));
    EXPECT_EQ(r.status, 1) << c.file;
    // The whole output is compared, so a second line or a leftover of the progress display fails
    // the test as well.
    EXPECT_EQ(r.out, c.line);
  }
}

TEST(CommandLine, UsageErrorsSuggestAndExplain) {
  struct Case {
    std::string args, line;
    int status;
  };
  // No x.mp3 is created here, yet each expected line is about the arguments: they have to be
  // checked before the song is opened.
  const Case cases[] = {
      {"analyse x.mp3", "notewright: unknown command 'analyse' (did you mean 'analyze'?); see 'notewright --help'\n",
       2},
      {"analyze x.mp3 --jsn out.json",
       "notewright: unknown option --jsn (did you mean --json?); see 'notewright analyze --help'\n", 2},
      {"analyze", "notewright: analyze needs a SONG; see 'notewright analyze --help'\n", 2},
      {"analyze x.mp3 --json", "notewright: option --json needs a value (FILE); see 'notewright analyze --help'\n", 2},
      {"analyze x.mp3 --meter 5", "notewright: --meter wants 3 or 4, got '5'\n", 2},
      {"analyze x.mp3 --bpm fast", "notewright: --bpm wants a tempo above 30 and below 400 BPM, got 'fast'\n", 2},
  };
  for (const Case& c : cases) {
    const auto r = run(kCli + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.line);
  }
}

TEST(CommandLine, HelpDocumentsEveryOption) {
  const auto r = run(kCli + " analyze --help");
  EXPECT_EQ(r.status, 0);
  for (const char* opt : {"--json FILE", "--bpm BPM", "--meter N", "--quiet"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  const auto top = run(kCli + " --help");
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("analyze"), std::string::npos);
}

// Every help text: each heading has entries, each table's texts start in one column (wrapped
// lines too), and no line is wider than 80 columns.
TEST(CommandLine, HelpTextsAreAlignedWithoutEmptyHeadings) {
  const auto top = run(kCli + " --help");
  ASSERT_EQ(top.status, 0);
  std::vector<std::pair<std::string, std::string>> helps = {{"--help", top.out}};
  // A new command must be added to this list by hand to have its help checked.
  for (const char* command : {"analyze", "map", "serve", "check"}) {
    const auto r = run(kCli + " " + command + " --help");
    EXPECT_EQ(r.status, 0) << command;
    // Both ways of asking for help must print the same text.
    EXPECT_EQ(run(kCli + " help " + command).out, r.out) << command;
    EXPECT_NE(r.out.find("\nOptions:\n  "), std::string::npos) << r.out;
    helps.push_back({command, r.out});
  }
  for (const auto& [name, text] : helps) {
    SCOPED_TRACE(name);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t column = 0;  // of the current table's texts; 0 outside a table
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      std::size_t width = 0;
      // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
      // skipped. An "é" is C3 A9, of which only C3 counts, giving a width of 1.
      for (unsigned char c : line) width += (c & 0xC0) != 0x80;
      EXPECT_LE(width, 80u) << line;
      if (!line.empty() && line.back() == ':' && line[0] != ' ') {
        ASSERT_LT(i + 1, lines.size()) << line;
        EXPECT_EQ(lines[i + 1].rfind("  ", 0), 0u) << "empty heading " << line;
        // The search starts at 2 to pass the indent and find the gap after the entry's name. In "
        // help     Show help" the gap starts at 6 and the text at 11, so the column is 11.
        column = lines[i + 1].find_first_not_of(' ', lines[i + 1].find("  ", 2));
        continue;
      }
      // A blank line ends the table; the lines after it are checked for width only, until the next
      // heading.
      if (line.empty()) {
        column = 0;
        continue;
      }
      if (column == 0) continue;
      // Entries are indented by two blanks, so a third blank marks a wrapped line, which has no
      // name and must start right at the column.
      if (line[2] != ' ') {
        // An entry: its text starts at the table's column, after at least two blanks.
        EXPECT_EQ(line.find_first_not_of(' ', line.find("  ", 2)), column) << line;
        EXPECT_EQ(line.substr(column - 2, 2), "  ") << line;
      } else {
        EXPECT_EQ(line.find_first_not_of(' '), column) << "continuation: " << line;
      }
    }
  }
  EXPECT_NE(top.out.find("  help     Show help for a command"), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("  -V, --version  Print the version\n"), std::string::npos) << top.out;
}

TEST(CommandLine, VersionIsPrinted) {
  const auto v = run(kCli + " --version");
  EXPECT_EQ(v.status, 0);
  // regex_match must cover the whole output, so nothing may come before or after the version line.
  EXPECT_TRUE(std::regex_match(v.out, std::regex(R"(notewright \d+\.\d+\.\d+\n)"))) << v.out;
  EXPECT_EQ(run(kCli + " -V").out, v.out);
}

TEST(Summary, TempoAndClockFormats) {
  EXPECT_EQ(formatTempo(126), "126 BPM");
  EXPECT_EQ(formatTempo(123.45), "123.45 BPM");
  EXPECT_EQ(formatTempo(120.5), "120.50 BPM");
  // Rounding to two decimals comes before the choice of format: 127.999 becomes 128.00 and is then
  // shown as a whole number, while 120.5 keeps both decimals.
  EXPECT_EQ(formatTempo(127.999), "128 BPM");
  EXPECT_EQ(formatClock(0), "0:00.0");
  // Tenths are cut, not rounded: rounding 59.96 would give 60.0 seconds within minute 0.
  EXPECT_EQ(formatClock(59.96), "0:59.9");
  // The double nearest to 0.3 lies just below it, so cutting its exact value would show 0:00.2.
  EXPECT_EQ(formatClock(0.3), "0:00.3");
  // 246.14 s is 4 minutes and 6.14 s; the seconds are padded to two digits.
  EXPECT_EQ(formatClock(246.14), "4:06.1");
}

}  // namespace
}  // namespace nw::cli
