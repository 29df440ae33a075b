// What `notewright map` prints: difficulty names as the user types and reads them, the same NPS
// as `check`, walls on by default as in the app, progress only on a terminal, and a hint when
// nothing was written.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli/args.h"
#include "cli/difficulty_table.h"
#include "cli/progress.h"
#include "tests/fixture_wav_suite.h"
#include "tests/test_support.h"

namespace nw::cli {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::runInTerminal;
using nw::testing::TempDir;

const std::string kCli = NW_CLI_PATH;
const std::string kHint =
    "No level written: add -o FOLDER (or -o NAME.zip) to save it as a zip, or --install to put it into the game.\n";

TEST(DifficultyNames, ListsAsTyped) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"hard,expert", {"Hard", "Expert"}},
      {"Hard, Expert", {"Hard", "Expert"}},
      {"Expert+", {"ExpertPlus"}},
      {"expertplus", {"ExpertPlus"}},
      {" EXPERT+ , easy ", {"Easy", "ExpertPlus"}},  // preset order, whatever the order typed
      {"Hard,hard,HARD", {"Hard"}},
      {"Hard,", {"Hard"}},
      {"Easy,Normal,Hard,Expert,ExpertPlus", {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDifficultyList(c.text), c.names) << c.text;

  const std::string known = "(known: Easy, Normal, Hard, Expert, Expert+)";
  const std::pair<std::string, std::string> refused[] = {
      {"Insane", "--difficulties: unknown difficulty 'Insane' " + known},
      {"Hard,Expert++", "--difficulties: unknown difficulty 'Expert++' " + known},
      {"Hard;Expert", "--difficulties: unknown difficulty 'Hard;Expert' " + known},
      {" , ", "--difficulties wants at least one of Easy, Normal, Hard, Expert, Expert+, got ' , '"},
  };
  for (const auto& [text, message] : refused) {
    try {
      parseDifficultyList(text);
      ADD_FAILURE() << text;
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(DifficultyNames, LabelsSayExpertPlus) {
  const std::pair<std::string, std::string> cases[] = {
      {"ExpertPlus", "Expert+"},
      {"NoArrows ExpertPlus", "NoArrows Expert+"},
      {"Hard", "Hard"},
      {"NoArrows Expert", "NoArrows Expert"},
      {"NotExpertPlus", "NotExpertPlus"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(difficultyLabel(name), label) << name;
}

TEST(DifficultyNames, TableNpsIsNotesOverTheirSpan) {
  const auto notesAt = [](std::vector<double> times) {
    std::vector<generator::Note> notes(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) notes[i].t = times[i];
    return notes;
  };
  EXPECT_EQ(tableNps({}), 0);
  EXPECT_EQ(tableNps(notesAt({5})), 1);                      // one note: at least 1 s
  EXPECT_EQ(tableNps(notesAt({10, 10.2, 10.4})), 3);         // a span under 1 s counts as 1 s
  EXPECT_EQ(tableNps(notesAt({30, 31, 32, 33, 34})), 1.25);  // the silence before the first note does not count
}

// Progress lines are cut to the terminal's width: a wrapped line would break the redrawing.
TEST(ProgressLines, CutToColumns) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string fitted;
  };
  const Case cases[] = {
      {"song.mp3", 8, "song.mp3"},
      {"song.mp3", 7, "song.m\u2026"},
      {"Caf\u00e9 du Monde.ogg", 6, "Caf\u00e9 \u2026"},          // accents are one column
      {"\u6771\u4eac\u4e8b\u5909.mp3", 6, "\u6771\u4eac\u2026"},  // CJK ideographs are two
      {"\u6771\u4eac", 4, "\u6771\u4eac"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fitColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
}

class MapTable : public nw::testing::FixtureWavSuite {
 protected:
  static std::string song() { return quoted(*dir_ / "fixture.wav"); }
};

// Label -> NPS text, from the rows of `map` ("  Hard   64 notes   1.75 NPS ...") or of `check`
// ("Standard Hard    64    1.75    3.00 ...").
std::map<std::string, std::string> npsByLabel(const std::string& out, const std::regex& row) {
  std::map<std::string, std::string> found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) found[m[1]] = m[2];
  }
  return found;
}

TEST_F(MapTable, LabelsAndPunchRowsAndTheSameNpsAsCheck) {
  TempDir out;
  const auto r =
      run(kCli + " map " + song() + " --difficulties 'hard, Expert+' --punch -o " + quoted(out / "level.zip"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("ExpertPlus"), std::string::npos) << r.out;
  const auto mapped = npsByLabel(r.out, std::regex(R"(^  (\S+(?: \S+)?) +\d+ notes +([0-9.]+) NPS)"));
  const std::vector<std::string> labels = {"Expert+", "Hard", "NoArrows Expert+", "NoArrows Hard"};
  std::vector<std::string> seen;
  for (const auto& [label, nps] : mapped) seen.push_back(label);
  EXPECT_EQ(seen, labels) << r.out;

  const auto check = run(kCli + " check " + quoted(out / "level.zip"));
  ASSERT_EQ(check.status, 0) << check.out;
  // `check` names every characteristic; `map` leaves out the Standard one.
  const auto checked = npsByLabel(check.out, std::regex(R"(^(\S+ \S+) +\d+ +([0-9.]+) +[0-9.]+ )"));
  std::map<std::string, std::string> mappedWithSet;
  for (const auto& [label, nps] : mapped)
    mappedWithSet[label.find(' ') == std::string::npos ? "Standard " + label : label] = nps;
  EXPECT_EQ(checked, mappedWithSet) << r.out << check.out;
}

TEST_F(MapTable, WallsAreOnByDefaultAsInTheApp) {
  TempDir out;
  const auto maps = [&](const std::string& options, const std::string& name) {
    const auto r = run(kCli + " map " + song() + " --difficulties Hard,Expert,Expert+ --quiet --json " +
                       quoted(out / name) + " " + options);
    EXPECT_EQ(r.status, 0) << r.out;
    // Nothing was written but the maps: the run closes with the hint.
    EXPECT_GE(r.out.size(), kHint.size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), kHint.size())), kHint);
    std::ifstream in(out / name);
    return nlohmann::json::parse(in);
  };
  const auto byDefault = maps("", "default.json");
  const auto some = maps("--walls 0.4", "some.json");
  const auto none = maps("--no-walls", "none.json");
  EXPECT_EQ(byDefault, some);
  // A short song may leave one difficulty no room for a wall; the switch shows across three.
  std::size_t walls = 0;
  for (const char* d : {"Hard", "Expert", "ExpertPlus"}) {
    walls += byDefault[d]["walls"].size();
    EXPECT_TRUE(none[d]["walls"].empty()) << d;
  }
  EXPECT_GT(walls, 0u);
  EXPECT_EQ(none, maps("--walls 0", "zero.json"));

  const auto both = run(kCli + " map " + song() + " --walls 0.3 --no-walls");
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.out, "notewright: --walls and --no-walls contradict each other; give one\n");
}

TEST_F(MapTable, ProgressOnATerminalAndOnlyTheResultsElsewhere) {
  TempDir out;
  const std::string cmd = kCli + " map " + song() + " --difficulties Easy -o " + quoted(out.path());
  const auto onTerminal = runInTerminal(cmd);
  ASSERT_EQ(onTerminal.status, 0) << onTerminal.out;
  std::size_t at = 0;
  for (const char* stage :
       {"Decoding", "Analysing: Spectrum", "Analysing: Tempo", "Generating maps", "Encoding audio", "Packaging"}) {
    const std::size_t next = onTerminal.out.find(stage, at);
    EXPECT_NE(next, std::string::npos) << stage << " after " << at << ":\n" << onTerminal.out;
    if (next != std::string::npos) at = next;
  }
  EXPECT_NE(onTerminal.out.find("fixture.wav  ["), std::string::npos) << onTerminal.out;
  // The bar is taken away before the results, which end the output.
  EXPECT_NE(onTerminal.out.find("\x1b[Jfixture.wav  126 BPM"), std::string::npos) << onTerminal.out;

  const auto piped = run(cmd);
  ASSERT_EQ(piped.status, 0) << piped.out;
  EXPECT_EQ(piped.out.rfind("fixture.wav  126 BPM, 4/4, 0:40.3\n  Easy ", 0), 0u) << piped.out;
  for (const char* absent : {"\x1b", "\r", "Decoding", "Analysing", "No level written"})
    EXPECT_EQ(piped.out.find(absent), std::string::npos) << absent << piped.out;
  const auto quiet = runInTerminal(cmd + " --quiet");
  EXPECT_EQ(quiet.out, piped.out);

  // Several songs: one line for the run, counting failures.
  std::ofstream(out / "broken.mp3") << "not audio";
  const auto batch = runInTerminal(kCli + " map " + song() + " " + quoted(out / "broken.mp3") + " " + song() +
                                   " --difficulties Easy --jobs 2 -o " + quoted(out.path()));
  EXPECT_EQ(batch.status, 1) << batch.out;
  EXPECT_NE(batch.out.find("Songs: 0 of 3 done"), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("Songs: 3 of 3 done, 1 failed"), std::string::npos) << batch.out;
}

}  // namespace
}  // namespace nw::cli
