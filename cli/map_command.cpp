#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "cli/summary.h"
#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/focus.h"
#include "core/generator/map_json.h"
#include "core/generator/presets.h"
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

}  // namespace

int runMap(const ParsedArgs& args) {
  if (args.positional.size() != 1) {
    printError(args.positional.empty() ? "map needs a SONG; see 'notewright map --help'"
                                       : "map takes one SONG; see 'notewright map --help'");
    return 2;
  }
  std::vector<std::string> names = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};
  if (auto v = args.get("--difficulties")) names = splitList(*v);
  try {
    for (const std::string& n : names) generator::presetFor(n);
  } catch (const generator::UnknownDifficulty& e) {
    printError(e.what());
    return 2;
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
  if (auto v = args.get("--walls"); v && (*v == "true" || *v == "false")) {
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
  if (auto v = args.get("--bpm")) {
    const auto bpm = parseNumber(*v);
    if (!bpm || *bpm < analysis::kMinRequestedBpm || *bpm > analysis::kMaxRequestedBpm) {
      printError("--bpm wants a tempo from 10 to 1000 BPM, got '" + *v + "'");
      return 2;
    }
    opts.bpm = *bpm;
  }
  if (auto v = args.get("--meter")) {
    if (*v != "3" && *v != "4") {
      printError("--meter wants 3 or 4, got '" + *v + "'");
      return 2;
    }
    opts.meter = std::stoi(*v);
  }

  const std::string song = args.positional[0];
  native::DecodedAudio audio;
  try {
    audio = native::decodeAudioFile(song);
  } catch (const native::DecodeError& e) {
    printError(std::string("Could not decode that file: ") + e.what());
    return 1;
  }
  opts.right = &audio.right;
  analysis::AnalysisRecord rec;
  try {
    rec = analysis::analyzeSamples(audio.left, opts);
  } catch (const analysis::AnalysisError& e) {
    printError(std::string("Could not analyse that song: ") + e.what());
    return 1;
  }
  const std::vector<generator::MapRecord> maps = generator::generateMaps(rec, names, gen);

  if (auto path = args.get("--json")) {
    std::ofstream f(*path, std::ios::binary | std::ios::trunc);
    f << generator::mapsToJson(maps) << '\n';
    f.close();
    if (!f) {
      printError("Could not write " + *path);
      return 1;
    }
  }

  std::string out = std::filesystem::path(song).filename().string() + "  " + formatTempo(rec.bpm) + ", " +
                    std::to_string(rec.meter) + "/4, " + formatClock(rec.duration) + "\n";
  for (const generator::MapRecord& m : maps) {
    char line[160];
    const generator::FlowBadge flow = generator::flowBadge(m.notes, m.walls);
    std::snprintf(line, sizeof line, "  %-11s %5d notes  %5.2f NPS  peak %5.2f  %4g doubles  %3zu walls  flow %-9s",
                  m.name.c_str(), m.stats.notes, m.stats.nps, m.stats.peakNps, m.stats.doubles, m.walls.size(),
                  flow.text.c_str());
    out += line;
    std::string leads;
    for (int l = 0; l < analysis::kLayerCount; ++l) {
      if (m.stats.leads[l] == 0) continue;
      leads += std::string(" ") + std::string(analysis::kLayerNames[l]) + " " +
               percent(static_cast<double>(m.stats.leads[l]) / m.stats.notes);
    }
    out += (leads.empty() ? std::string(" no leads") : leads) + "\n";
    // The first problems, as the page's badge lists them.
    for (std::size_t k = 0; k < flow.issues.size() && k < 8; ++k) out += "      " + generator::issueLine(flow.issues[k]) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace nw::cli
