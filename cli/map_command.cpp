#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/commands.h"
#include "cli/difficulty_table.h"
#include "cli/level_output.h"
#include "cli/summary.h"
#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/focus.h"
#include "core/generator/map_json.h"
#include "core/generator/presets.h"
#include "host/install.h"
#include "host/platform/platform.h"
#include "native/audio_decode.h"

namespace nw::cli {

namespace {

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// Reads an option's number in [lo, hi]; prints the one-line refusal and returns false otherwise.
bool numberOption(const ParsedArgs& args, const std::string& name, double lo, double hi, const std::string& what,
                  std::optional<double>& out) {
  auto v = args.get(name);
  if (!v) return true;
  const auto x = parseNumber(*v);
  if (!x || *x < lo || *x > hi) {
    printError(name + " wants " + what + ", got '" + *v + "'");
    return false;
  }
  out = *x;
  return true;
}

bool focusOption(const std::string& text, generator::Focus& out) {
  for (const generator::FocusPreset& p : generator::focusPresets()) {
    std::string lower = p.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == p.name || text == lower) {
      out = p.weights;
      return true;
    }
  }
  const auto parts = splitList(text);
  if (parts.size() != 6) return false;
  for (int l = 0; l < 6; ++l) {
    const auto x = parseNumber(parts[l]);
    if (!x || *x < 0 || *x > 2) return false;
    out[l] = *x;
  }
  return true;
}

std::string percent(double x) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f%%", x * 100);
  return buf;
}

// One difficulty's line: counts, the flow verdict, the lead layers, then its first problems.
std::string tableRow(const std::string& label, const generator::MapRecord& m) {
  char line[200];
  const generator::FlowBadge flow = generator::flowBadge(m.notes, m.walls);
  std::snprintf(line, sizeof line, "  %-16s %5d notes  %5.2f NPS  peak %5.2f  %4g doubles  %3zu walls  flow %-9s",
                label.c_str(), m.stats.notes, tableNps(m.notes), m.stats.peakNps, m.stats.doubles, m.walls.size(),
                flow.text.c_str());
  std::string out = line;
  std::string leads;
  for (int l = 0; l < analysis::kLayerCount; ++l) {
    if (m.stats.leads[l] == 0) continue;
    leads += std::string(" ") + std::string(analysis::kLayerNames[l]) + " " +
             percent(static_cast<double>(m.stats.leads[l]) / m.stats.notes);
  }
  out += (leads.empty() ? std::string(" no leads") : leads) + "\n";
  // The first problems, as the page's badge lists them.
  for (std::size_t k = 0; k < flow.issues.size() && k < 8; ++k)
    out += "      " + generator::issueLine(flow.issues[k]) + "\n";
  return out;
}

}  // namespace

namespace {

struct MapSettings {
  std::vector<std::string> names;
  generator::GenerationOptions gen;
  analysis::AnalyzeOptions analyze;
  const ParsedArgs& args;
};

struct SongResult {
  bool ok = false;
  std::string out;    // the summary for stdout
  std::string error;  // the one line for stderr
};

// Writes the level zip (-o) and/or installs it into the game (--install). On failure `status`
// holds the line to show.
bool writeLevel(const std::string& song, analysis::AnalysisRecord& rec, const std::vector<generator::MapRecord>& maps,
                const std::vector<generator::MapRecord>& punchMaps, const MapSettings& s, std::string& status) {
  const ParsedArgs& args = s.args;
  LevelOutputOptions lo;
  lo.title = args.get("--title").value_or(std::filesystem::path(song).stem().string());
  lo.artist = args.get("--artist").value_or("");
  lo.mapper = args.get("--mapper").value_or("");
  lo.coverImage = args.get("--cover").value_or("");

  // Installing without -o builds the zip in a private temporary folder first.
  std::optional<std::filesystem::path> scratch;
  if (args.has("-o")) {
    lo.out = *args.get("-o");
  } else {
    std::string templ = (std::filesystem::temp_directory_path() / "notewright-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
      status = "Export failed: cannot make a temporary folder";
      return false;
    }
    scratch = templ;
    lo.out = templ;
  }
  struct Cleanup {
    std::optional<std::filesystem::path>& dir;
    ~Cleanup() {
      std::error_code ec;
      if (dir) std::filesystem::remove_all(*dir, ec);
    }
  } cleanup{scratch};

  LevelOutputResult written;
  try {
    written = writeLevelZip(song, rec, maps, punchMaps, lo);
  } catch (const LevelOutputError& e) {
    status = e.what();
    return false;
  }
  status = scratch ? "" : written.status;
  if (!args.has("--install")) return true;

  std::ifstream in(written.path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    status = "Install failed: cannot read " + written.path.string();
    return false;
  }
  std::string levelName = written.path.filename().string();
  if (levelName.size() > 4 && levelName.substr(levelName.size() - 4) == ".zip") levelName.resize(levelName.size() - 4);
  const auto system = host::platform::systemPlatform();
  const host::WriteOutcome r = host::installIntoGame(bytes, levelName, false, *system);
  const std::string sep = status.empty() ? "" : "\n  ";
  switch (r.kind) {
    case host::WriteOutcome::Kind::Written:
      status += sep + "Installed into " + r.path;
      return true;
    case host::WriteOutcome::Kind::Exists:
      status += sep + "Already installed: " + r.path + " (left as it was)";
      return true;
    case host::WriteOutcome::Kind::Failed:
      break;
  }
  status += sep + "Install failed: " + r.error;
  return false;
}

SongResult mapOneSong(const std::string& song, const MapSettings& s) {
  const ParsedArgs& args = s.args;
  native::DecodedAudio audio;
  try {
    audio = native::decodeAudioFile(song);
  } catch (const native::DecodeError& e) {
    return {false, "", std::string("Could not decode that file: ") + e.what()};
  }
  analysis::AnalyzeOptions opts = s.analyze;
  opts.right = &audio.right;
  analysis::AnalysisRecord rec;
  try {
    rec = analysis::analyzeSamples(audio.left, opts);
  } catch (const analysis::AnalysisError& e) {
    return {false, "", std::string("Could not analyse that song: ") + e.what()};
  }
  audio = {};  // the level writer decodes the song again at its own rate
  const std::vector<generator::MapRecord> maps = generator::generateMaps(rec, s.names, s.gen);

  if (auto path = args.get("--json")) {
    std::ofstream f(*path, std::ios::binary | std::ios::trunc);
    f << generator::mapsToJson(maps) << '\n';
    f.close();
    if (!f) return {false, "", "Could not write " + *path};
  }

  // The "NoArrows" set is made from the same record, so its rows stand beside the others.
  std::vector<generator::MapRecord> punchMaps;
  if (args.has("--punch")) {
    generator::GenerationOptions punch = s.gen;
    punch.style = "punch";
    punchMaps = generator::generateMaps(rec, s.names, punch);
  }

  std::string out = std::filesystem::path(song).filename().string() + "  " + formatTempo(rec.bpm) + ", " +
                    std::to_string(rec.meter) + "/4, " + formatClock(rec.duration) + "\n";
  for (const generator::MapRecord& m : maps) out += tableRow(difficultyLabel(m.name), m);
  for (const generator::MapRecord& m : punchMaps) out += tableRow("NoArrows " + difficultyLabel(m.name), m);

  if (args.has("-o") || args.has("--install")) {
    std::string status;
    if (!writeLevel(song, rec, maps, punchMaps, s, status)) return {false, out, status};
    out += "  " + status + "\n";
  }
  return {true, out, ""};
}

// Maps every song, `jobs` at a time; one bad song is reported and the others still finish.
int mapSongs(const std::vector<std::string>& songs, const MapSettings& s, int jobs) {
  std::mutex printing;
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < songs.size(); i = next++) {
      const SongResult r = mapOneSong(songs[i], s);
      const std::lock_guard<std::mutex> lock(printing);
      std::fputs(r.out.c_str(), stdout);
      std::fflush(stdout);
      if (!r.ok) {
        // Several songs: say which one failed, unless the line already names it.
        const std::string name = std::filesystem::path(songs[i]).filename().string();
        const bool named = r.error.find(name) != std::string::npos;
        printError(songs.size() > 1 && !named ? name + ": " + r.error : r.error);
        ++failed;
      }
    }
  };
  const int threads = std::min<int>(jobs, static_cast<int>(songs.size()));
  if (threads <= 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

int runMap(const ParsedArgs& args) {
  if (args.positional.empty()) {
    printError("map needs a SONG; see 'notewright map --help'");
    return 2;
  }
  const bool several = args.positional.size() > 1;
  if (several && args.has("--json")) {
    printError("--json takes one SONG; map the songs one by one to keep their maps");
    return 2;
  }
  if (several && args.has("-o") && !std::filesystem::is_directory(*args.get("-o"))) {
    printError("-o must be an existing folder when mapping several songs, got '" + *args.get("-o") + "'");
    return 2;
  }
  int jobs = 1;
  if (auto v = args.get("--jobs")) {
    const auto x = parseNumber(*v);
    if (!x || *x != std::floor(*x) || *x < 1 || *x > 64) {
      printError("--jobs wants a whole number from 1 to 64, got '" + *v + "'");
      return 2;
    }
    jobs = static_cast<int>(*x);
  }
  std::vector<std::string> names = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};
  if (auto v = args.get("--difficulties")) {
    try {
      names = parseDifficultyList(*v);
    } catch (const UsageError& e) {
      printError(e.what());
      return 2;
    }
  }

  generator::GenerationOptions gen;
  if (auto v = args.get("--style")) {
    if (*v != "flow" && *v != "punch" && *v != "boxing") {
      printError("--style wants flow, punch or boxing, got '" + *v + "'");
      return 2;
    }
    gen.style = *v;
  }
  if (auto v = args.get("--seed")) {
    const auto x = parseNumber(*v);
    if (!x || *x != std::floor(*x) || std::fabs(*x) > 9007199254740991.0) {
      printError("--seed wants a whole number, got '" + *v + "'");
      return 2;
    }
    gen.seed = static_cast<std::int64_t>(*x);
  }
  if (!numberOption(args, "--variety", 0, 1, "a number from 0 to 1", gen.variety)) return 2;
  gen.walls = kDefaultWalls;
  if (args.has("--no-walls") && args.has("--walls")) {
    printError("--walls and --no-walls contradict each other; give one");
    return 2;
  }
  if (args.has("--no-walls")) {
    gen.walls = 0;
  } else if (auto v = args.get("--walls"); v && (*v == "true" || *v == "false")) {
    gen.walls = generator::wallsAmount(*v == "true");
  } else if (!numberOption(args, "--walls", 0, 1, "a number from 0 to 1, true or false", gen.walls)) {
    return 2;
  }
  if (!numberOption(args, "--density", 0.1, 4, "a number from 0.1 to 4", gen.density)) return 2;
  if (args.has("--no-squats")) gen.squats = false;
  if (args.has("--no-lights")) gen.lights = false;
  if (args.has("--no-auto-lead")) gen.autoLead = false;
  if (auto v = args.get("--focus")) {
    generator::Focus f;
    if (!focusOption(*v, f)) {
      printError("--focus wants Auto, Drums, Vocals, Melody, Bass or six weights from 0 to 2 (kick,snare,hat,bass,vocals,melody), got '" + *v + "'");
      return 2;
    }
    gen.layers = f;
  }

  analysis::AnalyzeOptions opts;
  if (!requestedTempoAndMeter(args, opts)) return 2;

  const MapSettings settings{names, gen, opts, args};
  return mapSongs(args.positional, settings, jobs);
}

}  // namespace nw::cli
