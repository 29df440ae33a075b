// notewright map: songs in, a table of their maps and level zips out. Every output is settled
// and checked before the first song is decoded (map_outputs.h); then the songs are mapped
// `--jobs` at a time, each reported as it finishes.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/commands.h"
#include "cli/difficulty_table.h"
#include "cli/level_output.h"
#include "cli/map_outputs.h"
#include "cli/progress.h"
#include "cli/summary.h"
#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/focus.h"
#include "core/generator/map_json.h"
#include "core/generator/presets.h"
#include "core/json/writer.h"
#include "core/level/package.h"
#include "core/options/option_table.h"
#include "core/text/text.h"
#include "host/install.h"
#include "host/platform/platform.h"
#include "native/audio_decode.h"
#include "native/cover.h"
#include "native/files/files.h"
#include "native/song_tags.h"
#include "native/task_threads.h"

namespace nw::cli {

namespace {

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// Reads a number option within the core's range for it; `alternatives` names other accepted
// words for the refusal.
bool numberOption(const ParsedArgs& args, const options::NumberOption& option, const std::string& name,
                  const std::string& alternatives, std::optional<double>& out) {
  auto v = args.get(name);
  if (!v) return true;
  const auto x = parseNumber(*v);
  if (!x || !options::inRange(option, *x)) {
    printError(name + " wants a number from " + options::rangeText(option) + alternatives + ", got '" + *v + "'");
    return false;
  }
  out = *x;
  return true;
}

bool focusOption(const std::string& text, generator::Focus& out) {
  for (const generator::FocusPreset& p : generator::focusPresets()) {
    if (text == p.name || text == lowerAscii(p.name)) {
      out = p.weights;
      return true;
    }
  }
  const auto parts = splitList(text);
  if (parts.size() != 6) return false;
  for (int l = 0; l < 6; ++l) {
    const auto x = parseNumber(parts[l]);
    if (!x || !options::inRange(options::kLayerWeight, *x)) return false;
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
  char line[240];
  const generator::FlowBadge flow = generator::flowBadge(m);
  std::snprintf(line, sizeof line,
                "  %-16s %5d notes  %5.2f NPS  peak %5.2f  %4g doubles  %3zu walls  %3d bombs  %3d arcs  flow %-9s",
                label.c_str(), m.stats.notes, tableNps(m.notes), m.stats.peakNps, m.stats.doubles, m.walls.size(),
                m.stats.bombs, m.stats.arcs, flow.text.c_str());
  std::string out = line;
  std::string leads;
  for (int l = 0; l < analysis::kLayerCount; ++l) {
    if (m.stats.leads[l] == 0) continue;
    leads += std::string(" ") + std::string(analysis::kLayerNames[l]) + " " +
             percent(static_cast<double>(m.stats.leads[l]) / m.stats.notes);
  }
  out += (leads.empty() ? std::string(" no leads") : leads) + "\n";
  // The first problems, as the page's badge lists them.
  for (const generator::FlowIssue& issue : flow.issues.examples) out += "      " + generator::issueLine(issue) + "\n";
  return out;
}

}  // namespace

namespace {

// Per difficulty name, what the game reads for its notes' jump.
struct JumpSettings {
  std::map<std::string, double> njs;
  std::map<std::string, double> offset;
};

struct MapSettings {
  JumpSettings jump;
  std::string environment;
  std::optional<double> previewStart;
  double previewLength = 12;
  std::vector<std::string> names;
  generator::GenerationOptions gen;
  analysis::AnalyzeOptions analyze;
  std::optional<std::string> json;
  bool punch = false;
  bool force = false;
};

void applyJump(std::vector<generator::MapRecord>& maps, const JumpSettings& jump) {
  for (generator::MapRecord& m : maps) {
    if (auto it = jump.njs.find(m.name); it != jump.njs.end()) m.njs = it->second;
    if (auto it = jump.offset.find(m.name); it != jump.offset.end()) m.njsOffset = it->second;
  }
}

// "Expert=17,ExpertPlus=19": a number in the range per named difficulty; prints the refusal and
// returns false on anything else.
bool perDifficultyOption(const ParsedArgs& args, const std::string& flag, level::Range range,
                         std::map<std::string, double>& out) {
  const auto v = args.get(flag);
  if (!v) return true;
  const std::string wants = flag + " wants DIFFICULTY=NUMBER pairs with numbers from " + json::formatNumber(range.min) +
                            " to " + json::formatNumber(range.max) + ", got '" + *v + "'";
  for (const std::string& item : splitList(*v)) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) {
      printError(wants);
      return false;
    }
    std::vector<std::string> named;
    try {
      named = parseDifficultyList(item.substr(0, eq));
    } catch (const UsageError&) {
      printError(wants);
      return false;
    }
    const auto x = parseNumber(item.substr(eq + 1));
    if (named.size() != 1 || !x || *x < range.min || *x > range.max) {
      printError(wants);
      return false;
    }
    out[named[0]] = *x;
  }
  return true;
}

struct SongResult {
  bool ok = false;
  std::string out;    // the summary for stdout
  std::string error;  // the one line for stderr
};

// How far along a song is when each stage starts, for one bar per song.
constexpr double kAnalysisStart = 0.03, kGenerationStart = 0.7, kEncodingStart = 0.75, kPackagingStart = 0.96,
                 kInstallStart = 0.98;

using StageReport = std::function<void(std::string_view stage, double fraction)>;

// The song's cover: --cover when given, else the picture embedded in the song (read again here
// rather than held for every song of a batch), else (empty) the drawn one. An embedded picture
// that is no PNG or JPEG is passed over, not an error.
std::vector<std::uint8_t> coverFor(const SongOutput& song, const OutputPlan& plan) {
  if (!plan.cover.empty()) return plan.cover;
  const native::SongTags tags = native::readSongTags(song.song);
  if (tags.picture.empty()) return {};
  try {
    return native::coverFromPicture(std::filesystem::path(song.song).filename().string(), tags.picture);
  } catch (const native::CoverError&) {
    return {};
  }
}

// Writes the level zip (-o) and/or installs it into the game (--install). `printed` gets a line
// for each thing done, also when a later step fails; `error` the line of the failure.
bool writeLevel(const SongOutput& song, const native::DecodedAudio& audio, const analysis::AnalysisRecord& rec,
                const std::vector<generator::MapRecord>& maps, const std::vector<generator::MapRecord>& punchMaps,
                const MapSettings& s, const OutputPlan& plan, const std::string& mapper, const StageReport& report,
                std::string& printed, std::string& error) {
  LevelOutputOptions lo;
  lo.title = song.names.title;
  lo.artist = song.names.artist;
  lo.mapper = mapper;
  lo.cover = coverFor(song, plan);
  lo.audio = &audio;
  lo.stamp = fileStamp(song.song);
  lo.seed = static_cast<std::uint64_t>(s.gen.seed.value_or(0));
  lo.runner = s.analyze.runner;  // the cores are free when one song is mapped at a time
  lo.environment = s.environment;
  lo.previewStart = s.previewStart;
  lo.previewLength = s.previewLength;
  lo.progress = [&](std::string_view stage, double p) {
    report(stage, stage == "Packaging" ? kPackagingStart : kEncodingStart + (kPackagingStart - kEncodingStart) * p);
  };
  BuiltLevel level;
  try {
    level = buildLevelZip(song.song, rec, maps, punchMaps, lo);
  } catch (const LevelOutputError& e) {
    error = e.what();
    return false;
  }

  if (!song.zip.empty()) {
    bool replaced = false;
    try {
      replaced = writeFileWhole(song.zip, level.zip);
    } catch (const WriteError& e) {
      error = std::string("Export failed: ") + e.what();
      return false;
    }
    printed +=
        "  " + levelStatusLine(replaced ? "Replaced" : "Saved", song.zip.string(), level.zip.size(), level.pad) + "\n";
  }
  if (!song.installed.empty()) {
    report("Installing", kInstallStart);
    const bool there = files::itemAt(song.installed.string()).kind != files::ItemKind::None;
    const std::string_view bytes(reinterpret_cast<const char*>(level.zip.data()), level.zip.size());
    const host::WriteOutcome r = host::installLevelInto(plan.installFolder.string(), song.levelName, s.force, bytes);
    switch (r.kind) {
      case host::WriteOutcome::Kind::Written: {
        const std::string verb = there ? "Replaced" : "Installed into";
        // The size and the lead-in are told once: here unless the zip's line told them.
        printed +=
            "  " +
            (song.zip.empty() ? levelStatusLine(verb, r.path, level.zip.size(), level.pad) : verb + " " + r.path) +
            "\n";
        break;
      }
      case host::WriteOutcome::Kind::Exists:
        error = "Install failed: " + r.path + " is already installed (--force replaces it)";
        return false;
      case host::WriteOutcome::Kind::Failed:
        error = "Install failed: " + r.error;
        return false;
    }
  }
  return true;
}

SongResult mapOneSong(const SongOutput& song, const MapSettings& s, const OutputPlan& plan, const std::string& mapper,
                      const StageReport& report) {
  report("Decoding", 0);
  // Decoded once: at the file's own rate when a level is written (its song is encoded from
  // that), resampled from there for the analysis.
  const bool writes = !song.zip.empty() || !song.installed.empty();
  native::DecodedAudio source, audio;
  try {
    if (writes) {
      source = native::decodeAudioFile(song.song, native::kSourceRate);
      audio = native::resampleAudio(source, native::kAnalysisRate);
    } else {
      audio = native::decodeAudioFile(song.song, native::kAnalysisRate);
    }
  } catch (const native::DecodeError& e) {
    return {false, "", std::string("Could not decode that file: ") + e.what()};
  }
  analysis::AnalyzeOptions opts = s.analyze;
  opts.progress = [&](std::string_view stage, double p) {
    if (stage == "Done") return;  // generating follows at once
    report("Analysing: " + std::string(stage), kAnalysisStart + (kGenerationStart - kAnalysisStart) * p);
  };
  analysis::AnalysisRecord rec;
  try {
    // The analysis copy of the samples is not needed afterwards: it is filtered in place.
    rec = analysis::analyzeSamples(std::move(audio.left), std::move(audio.right), opts);
  } catch (const analysis::AnalysisError& e) {
    return {false, "", std::string("Could not analyse that song: ") + e.what()};
  }
  audio = {};
  report("Generating maps", kGenerationStart);
  generator::prepareForGeneration(rec);
  std::vector<generator::MapRecord> maps = generator::generateMaps(rec, s.names, s.gen);
  applyJump(maps, s.jump);

  if (s.json) {
    const std::string text = generator::mapsToJson(maps) + "\n";
    try {
      writeFileWhole(*s.json, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const WriteError& e) {
      return {false, "", std::string("Could not write the maps: ") + e.what()};
    }
  }

  // The "NoArrows" set is made from the same record, so its rows stand beside the others.
  std::vector<generator::MapRecord> punchMaps;
  if (s.punch) {
    generator::GenerationOptions punch = s.gen;
    punch.style = "punch";
    punchMaps = generator::generateMaps(rec, s.names, punch);
    applyJump(punchMaps, s.jump);
  }

  std::string out = std::filesystem::path(song.song).filename().string() + "  " + formatTempo(rec.bpm) + ", " +
                    std::to_string(rec.meter) + "/4, " + formatClock(rec.duration) + "\n";
  for (const generator::MapRecord& m : maps) out += tableRow(difficultyLabel(m.name), m);
  for (const generator::MapRecord& m : punchMaps) out += tableRow("NoArrows " + difficultyLabel(m.name), m);

  if (!song.zip.empty() || !song.installed.empty()) {
    std::string printed, error;
    const bool ok = writeLevel(song, source, rec, maps, punchMaps, s, plan, mapper, report, printed, error);
    out += printed;
    if (!ok) return {false, out, error};
  }
  return {true, out, ""};
}

// Maps every song, `jobs` at a time; one bad song is reported and the others still finish.
// Returns the number of songs that failed.
std::size_t mapSongs(const OutputPlan& plan, const MapSettings& s, const std::string& mapper, int jobs,
                     ProgressBoard& board) {
  const std::vector<SongOutput>& songs = plan.songs;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{0};
  auto worker = [&](int slot) {
    for (std::size_t i = next++; i < songs.size(); i = next++) {
      const std::string name = std::filesystem::path(songs[i].song).filename().string();
      SongResult r;
      try {
        r = mapOneSong(songs[i], s, plan, mapper,
                       [&](std::string_view stage, double fraction) { board.update(slot, name, stage, fraction); });
      } catch (const std::exception& e) {
        // Whatever one song runs into (memory, a library's refusal), the others still finish.
        r = {false, "", std::string("Could not map that song: ") + e.what()};
      }
      board.finish(slot, r.ok);
      board.print(stdout, r.out);
      if (!r.ok) {
        // Several songs: say which one failed, unless the line already names it.
        const bool named = r.error.find(name) != std::string::npos;
        board.print(stderr, "notewright: " + (songs.size() > 1 && !named ? name + ": " + r.error : r.error) + "\n");
        ++failed;
      }
    }
  };
  const int threads = std::min<int>(jobs, static_cast<int>(songs.size()));
  if (threads <= 1) {
    worker(0);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker, t);
    for (std::thread& t : pool) t.join();
  }
  board.clear();
  return failed;
}

}  // namespace

int runMap(const ParsedArgs& args) {
  removeWorkOnInterrupt();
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
  gen.movement = std::string(options::kStartMovement);
  if (auto v = args.get("--movement")) {
    if (*v != "natural" && *v != "classic") {
      printError("--movement wants natural or classic, got '" + *v + "'");
      return 2;
    }
    gen.movement = *v;
  }
  // Bombs and arcs follow the movement unless asked for: on with natural, off with classic.
  for (const auto& [flag, slot] : {std::pair{"--bombs", &gen.bombs}, std::pair{"--arcs", &gen.arcs}}) {
    if (auto v = args.get(flag)) {
      if (*v != "on" && *v != "off") {
        printError(std::string(flag) + " wants on or off, got '" + *v + "'");
        return 2;
      }
      *slot = *v == "on";
    }
  }
  if (auto v = args.get("--seed")) {
    const auto x = parseNumber(*v);
    if (!x || *x != std::floor(*x) || std::fabs(*x) > 9007199254740991.0) {
      printError("--seed wants a whole number, got '" + *v + "'");
      return 2;
    }
    gen.seed = static_cast<std::int64_t>(*x);
  }
  if (!numberOption(args, options::kVariety, "--variety", "", gen.variety)) return 2;
  gen.walls = options::kWalls.start;
  if (args.has("--no-walls") && args.has("--walls")) {
    printError("--walls and --no-walls contradict each other; give one");
    return 2;
  }
  if (args.has("--no-walls")) {
    gen.walls = 0;
  } else if (auto v = args.get("--walls"); v && (*v == "true" || *v == "false")) {
    gen.walls = generator::wallsAmount(*v == "true");
  } else if (!numberOption(args, options::kWalls, "--walls", ", true or false", gen.walls)) {
    return 2;
  }
  if (!numberOption(args, options::kDensity, "--density", "", gen.density)) return 2;
  if (args.has("--no-squats")) gen.squats = false;
  if (args.has("--no-lights")) gen.lights = false;
  if (args.has("--no-auto-lead")) gen.autoLead = false;
  if (auto v = args.get("--focus")) {
    generator::Focus f;
    if (!focusOption(*v, f)) {
      printError("--focus wants Auto, Drums, Vocals, Melody, Bass or six weights from " +
                 options::rangeText(options::kLayerWeight) + " (kick,snare,hat,bass,vocals,melody), got '" + *v + "'");
      return 2;
    }
    gen.layers = f;
  }

  analysis::AnalyzeOptions opts;
  if (!requestedTempoAndMeter(args, opts)) return 2;

  MapSettings settings{{}, "", {}, 12, names, gen, opts, args.get("--json"), args.has("--punch"), args.has("--force")};
  if (!perDifficultyOption(args, "--njs", level::kNjsRange, settings.jump.njs)) return 2;
  if (!perDifficultyOption(args, "--offset", level::kNjsOffsetRange, settings.jump.offset)) return 2;
  // The song's menu preview: its start anywhere in a day-long song, its length in the game's range.
  constexpr options::NumberOption previewStart{"previewStart", 0, 24 * 3600, 0.1, 0};
  constexpr options::NumberOption previewLength{"previewLength", level::kPreviewLengthRange.min,
                                                level::kPreviewLengthRange.max, 0.5, 12};
  if (!numberOption(args, previewStart, "--preview-start", "", settings.previewStart)) return 2;
  std::optional<double> length;
  if (!numberOption(args, previewLength, "--preview-length", "", length)) return 2;
  settings.previewLength = length.value_or(settings.previewLength);
  if (auto v = args.get("--environment")) {
    if (!level::isEnvironmentName(*v)) {
      printError(
          "--environment wants one of the game's environments (BigMirrorEnvironment, OriginsEnvironment, ...), got '" +
          *v + "'");
      return 2;
    }
    settings.environment = *v;
  }

  OutputRequest request;
  request.songs = args.positional;
  request.title = args.get("--title");
  request.artist = args.get("--artist");
  request.mapper = args.get("--mapper").value_or("");
  request.out = args.get("-o");
  request.json = args.get("--json");
  request.cover = args.get("--cover");
  request.gameDir = args.get("--game-dir");
  request.install = args.has("--install") || args.has("--game-dir");
  request.force = args.has("--force");
  OutputPlan plan;
  if (const auto refusal = planOutputs(request, *host::platform::systemPlatform(), plan)) {
    printError(refusal->line);
    return refusal->status;
  }

  const int threads = std::min<int>(jobs, static_cast<int>(plan.songs.size()));
  // One song at a time leaves cores idle that the song's analysis can use.
  if (threads == 1) settings.analyze.runner = native::threadRunner();
  ProgressBoard board(!args.has("--quiet") && isatty(STDERR_FILENO), plan.songs.size(), threads);
  const std::size_t failed = mapSongs(plan, settings, request.mapper, jobs, board);
  if (!request.out && !request.install && failed < plan.songs.size())
    std::fputs(
        "No level written: add -o FOLDER (or -o NAME.zip) to save it as a zip, or --install to put it into "
        "the game.\n",
        stderr);
  return failed > 0 ? 1 : 0;
}

}  // namespace nw::cli
