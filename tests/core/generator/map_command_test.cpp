// `notewright map` end to end on the fixture song written as a WAV file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/fixture_wav_suite.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::generator {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

// The build must define NW_CLI_PATH as a string literal. Holding it in a std::string lets each
// test build its command line with +.
const std::string kCli = NW_CLI_PATH;

// song() is static and reads dir_, so dir_ is one directory for the whole suite, not one per test.
// Tests that write files there use names of their own, such as maps.json and vocabulary.json.
class MapCommand : public nw::testing::FixtureWavSuite {
 protected:
  static std::string song() { return quoted(*dir_ / "fixture.wav"); }
};

TEST_F(MapCommand, PrintsWallsAndTheFlowVerdict) {
  const auto r = run(kCli + " map " + song() + " --difficulties Easy,Expert --walls 1 --style punch");
  ASSERT_EQ(r.status, 0) << r.out;
  // Easy never gets walls; Expert does at full amount. Punch maps are all dots: "any-dir".
  EXPECT_NE(r.out.find("    0 walls    0 bombs    0 arcs  flow any-dir"), std::string::npos) << r.out;
  // The newline in front and the space behind tie the match to the start of the Expert row; a row
  // for "Expert+" would not match. The assertion has to stop the test on npos, because npos + 1
  // wraps to 0 and the first line of the output would be checked instead.
  const auto expert = r.out.find("\n  Expert ");
  ASSERT_NE(expert, std::string::npos) << r.out;
  // Cuts the row out without its newlines: with the match at 10 and the next newline at 50 it
  // takes 39 characters, 11 to 49. If no newline follows, the length is huge and substr stops at
  // the end of the output.
  const std::string line = r.out.substr(expert + 1, r.out.find('\n', expert + 1) - expert - 1);
  // The spaces before the 0 matter: a count such as 10 has a digit there and does not match.
  EXPECT_EQ(line.find("    0 walls"), std::string::npos) << line;
  // Without this check the one above would also pass on a row that has no wall count at all.
  EXPECT_NE(line.find(" walls "), std::string::npos) << line;
  EXPECT_NE(line.find(" arcs  flow "), std::string::npos) << line;
}

TEST_F(MapCommand, PrintsOneLinePerDifficultyAndWritesTheMaps) {
  const auto json = *dir_ / "maps.json";
  const auto r = run(kCli + " map " + song() + " --difficulties Hard,ExpertPlus --seed 4 --json " + quoted(json));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("fixture.wav  126 BPM, 4/4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  Hard  "), std::string::npos) << r.out;
  // The table prints "Expert+", while the option and the key in the JSON file are spelled
  // "ExpertPlus".
  EXPECT_NE(r.out.find("\n  Expert+  "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Easy"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" NPS "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" arcs  flow clean"), std::string::npos) << r.out;

  std::ifstream in(json);
  // ordered_json keeps the keys in the order of the file. The plain json type sorts them, and the
  // comparison of the key list below would fail.
  const auto maps = nlohmann::ordered_json::parse(in);
  ASSERT_EQ(maps.size(), 2u);
  const auto& hard = maps["Hard"];
  std::vector<std::string> keys;
  for (auto it = hard.begin(); it != hard.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "diff", "notes", "walls", "events", "bombs", "arcs", "chains",
                                            "stats", "njs", "movement", "bombsOn", "arcsOn"}));
  EXPECT_EQ(hard["movement"], "natural") << "the command line maps naturally unless told otherwise";
  // Stops the test on an empty list, since element 0 is read below.
  ASSERT_FALSE(hard["notes"].empty());
  EXPECT_EQ(hard["stats"]["notes"].get<std::size_t>(), hard["notes"].size());
  const auto& note = hard["notes"][0];
  EXPECT_EQ(note["par"], "down");
  EXPECT_TRUE(note["slot"]["onset"].get<bool>());
  EXPECT_EQ(maps["ExpertPlus"]["njs"], 18);
  // The same seed gives the same maps.
  const auto again = *dir_ / "again.json";
  ASSERT_EQ(run(kCli + " map " + song() + " --difficulties Hard,ExpertPlus --seed 4 --json " + quoted(again)).status,
            0);
  // Compares the raw bytes, so key order and number formatting must repeat too, not just the
  // values. The {} is the end-of-stream iterator.
  std::ifstream a(json), b(again);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(MapCommand, RefusesUnknownDifficultiesAndBadValuesInOneLine) {
  struct Case {
    std::string args, line;
  };
  // 1.5 fails twice for different reasons: out of range for --variety, not whole for --seed. The
  // two densities lie below and above the allowed range, and the valid Easy before Insane shows
  // that one bad name refuses the whole list.
  const std::vector<Case> cases = {
      {"--difficulties Easy,Insane",
       "notewright: --difficulties: unknown difficulty 'Insane' (known: Easy, Normal, Hard, Expert, Expert+)\n"},
      {"--variety 1.5", "notewright: --variety wants a number from 0 to 1, got '1.5'\n"},
      {"--style dance", "notewright: --style wants flow, punch or boxing, got 'dance'\n"},
      {"--seed 1.5", "notewright: --seed wants a whole number, got '1.5'\n"},
      {"--walls lots", "notewright: --walls wants a number from 0 to 1, true or false, got 'lots'\n"},
      {"--density -1", "notewright: --density wants a number from 0.6 to 1.5, got '-1'\n"},
      {"--density 4", "notewright: --density wants a number from 0.6 to 1.5, got '4'\n"},
      {"--focus 1,1,1",
       "notewright: --focus wants Auto, Drums, Vocals, Melody, Bass or six weights from 0 to 2 "
       "(kick,snare,hat,bass,vocals,melody), got '1,1,1'\n"},
      {"--meter 5", "notewright: --meter wants 3 or 4, got '5'\n"},
      {"--bombs yes", "notewright: --bombs wants on or off, got 'yes'\n"},
      {"--arcs 1", "notewright: --arcs wants on or off, got '1'\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(kCli + " map " + song() + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // Compares the whole output, so nothing may be printed before or after the message.
    EXPECT_EQ(r.out, c.line) << c.args;
  }
}

// Bombs and arcs: on by default with the natural movement, off with classic, each switchable.
TEST_F(MapCommand, BombsAndArcsFollowTheMovementUnlessSwitched) {
  // Each call overwrites the same vocabulary.json, so the lambda returns its own copy of the
  // ExpertPlus map. It uses EXPECT_EQ because ASSERT_EQ contains a plain return, which does not
  // compile in a lambda that returns a value.
  const auto mapsWith = [&](const std::string& args) {
    const auto json = *dir_ / "vocabulary.json";
    const auto r = run(kCli + " map " + song() + " --difficulties ExpertPlus " + args + " --json " + quoted(json));
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(json);
    return nlohmann::json::parse(in)["ExpertPlus"];
  };
  const auto natural = mapsWith("");
  EXPECT_TRUE(natural["bombsOn"].get<bool>());
  EXPECT_TRUE(natural["arcsOn"].get<bool>());
  EXPECT_EQ(natural["stats"]["bombs"].get<std::size_t>(), natural["bombs"].size());
  EXPECT_GT(natural["arcs"].size(), 0u);
  const auto classic = mapsWith("--movement classic");
  EXPECT_FALSE(classic["bombsOn"].get<bool>());
  EXPECT_TRUE(classic["bombs"].empty() && classic["arcs"].empty());
  const auto switched = mapsWith("--movement classic --bombs on --arcs off");
  EXPECT_TRUE(switched["bombsOn"].get<bool>());
  EXPECT_FALSE(switched["arcsOn"].get<bool>());
  const auto off = mapsWith("--bombs off --arcs off");
  EXPECT_TRUE(off["bombs"].empty() && off["arcs"].empty());
  // Neither run passes a seed, so the notes can be compared directly: switching bombs and arcs off
  // must not shift any of them.
  EXPECT_EQ(off["notes"], natural["notes"]);
}

// The six weights follow the order in the --focus message, so 0,0,0,0,2,0 leaves only the vocals.
// Variety 0 and density 1.5 sit on the ends of their ranges and must be accepted.
TEST_F(MapCommand, AcceptsFocusPresetsWeightsAndSwitches) {
  const auto r = run(kCli + " map " + song() +
                     " --difficulties Normal --focus 0,0,0,0,2,0 --no-auto-lead --no-lights --no-squats --walls true"
                     " --style punch --variety 0 --density 1.5");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n  Normal  "), std::string::npos) << r.out;
  const auto drums = run(kCli + " map " + song() + " --difficulties Normal --focus Drums");
  EXPECT_EQ(drums.status, 0) << drums.out;
}

}  // namespace
}  // namespace nw::generator
