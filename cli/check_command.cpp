// notewright check LEVEL.zip: opens a level zip made anywhere, as the page's preview does, and
// prints its song, tempo and per difficulty (characteristic, difficulty and the mapper's label)
// the notes, NPS, peak NPS, doubles, walls and events (which records count as events:
// core/level/map_import.h).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "cli/difficulty_table.h"
#include "core/generator/flow_checks.h"
#include "core/generator/map_stats.h"
#include "core/json/writer.h"
#include "core/level/map_import.h"

namespace nw::cli {

namespace {

// Largest zip read; level zips are a few MB.
constexpr std::uintmax_t kMaxZipBytes = std::uintmax_t{1} << 30;

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string pad(std::string s, std::size_t width, bool right = false) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

}  // namespace

int runCheck(const ParsedArgs& args) {
  if (args.positional.size() != 1) {
    printError(args.positional.empty() ? "check needs a LEVEL.zip; see 'notewright check --help'"
                                       : "check takes one LEVEL.zip; see 'notewright check --help'");
    return 2;
  }
  const std::string path = args.positional[0];
  const std::string name = std::filesystem::path(path).filename().string();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    printError("Could not open that map: " + name + ": No such file or directory");
    return 1;
  }
  if (std::filesystem::is_directory(status)) {
    printError("Could not open that map: " + name + ": Is a directory");
    return 1;
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxZipBytes) {
    printError("Could not open that map: " + name + (ec ? ": " + ec.message() : ": larger than 1 GB"));
    return 1;
  }
  std::ifstream f(path, std::ios::binary);
  const level::Bytes bytes((std::istreambuf_iterator<char>(f)), {});

  level::ImportedLevel lv;
  try {
    lv = level::importMapZip(bytes);
  } catch (const level::ZipError& e) {
    printError(std::string("Could not open that map: ") + e.what());
    return 1;
  } catch (const level::ImportError& e) {
    printError(std::string("Could not open that map: ") + e.what());
    return 1;
  }
  if (lv.maps.empty()) {
    printError("Could not open that map: no playable difficulties found");
    return 1;
  }

  std::string out = name + ": \u201c" + lv.meta.title.value_or("") + "\u201d";
  if (lv.meta.artist && !lv.meta.artist->empty()) out += " by " + *lv.meta.artist;
  const std::string mapper = lv.meta.mapper.value_or("");
  out += ", mapped by " + (mapper.empty() ? std::string("?") : mapper) + "\n";
  out +=
      "Tempo " + json::formatNumber(lv.bpm) + " BPM, " + std::to_string(lv.maps.size()) + " difficulties, " +
      // Mappers share work in progress without its song: its stats and flow still tell.
      (lv.audio ? "song " + fixed(static_cast<double>(lv.audio->size()) / 1048576, 1) + " MB, "
                : std::string("no song file in the zip (stats and flow only), ")) +
      (lv.cover ? "cover " + fixed(static_cast<double>(lv.cover->size()) / 1024, 0) + " KB" : std::string("no cover")) +
      "\n\n";
  // The first column fits the longest name: mappers' labels can be long.
  std::size_t nameWidth = 22;
  for (const generator::MapRecord& m : lv.maps) nameWidth = std::max(nameWidth, difficultyLabel(m.name).size() + 2);
  out += pad("Difficulty", nameWidth) + pad("Notes", 7, true) + pad("NPS", 8, true) + pad("Peak", 8, true) +
         pad("Doubles", 9, true) + pad("Walls", 7, true) + pad("Bombs", 7, true) + pad("Arcs", 6, true) +
         pad("Chains", 8, true) + pad("Events", 8, true) + pad("NJS", 6, true) + "  Flow\n";
  for (const generator::MapRecord& m : lv.maps) {
    const generator::MapStats s = generator::importedMapStats(m);
    out += pad(difficultyLabel(m.name), nameWidth) + pad(std::to_string(s.notes), 7, true) +
           pad(fixed(tableNps(m.notes), 2), 8, true) + pad(fixed(s.peakNps, 2), 8, true) +
           pad(json::formatNumber(s.doubles), 9, true) + pad(std::to_string(m.walls.size()), 7, true) +
           pad(std::to_string(s.bombs), 7, true) + pad(std::to_string(s.arcs), 6, true) +
           pad(std::to_string(s.chains), 8, true) + pad(std::to_string(m.events.size()), 8, true) +
           pad(json::formatNumber(m.njs), 6, true) + "  ";
    const generator::FlowBadge flow = generator::flowBadge(m);
    out += flow.text + "\n";
    // The first problems, as the page's badge lists them.
    for (const generator::FlowIssue& issue : flow.issues.examples) out += "    " + generator::issueLine(issue) + "\n";
  }
  std::fputs(forTerminal(out).c_str(), stdout);
  return 0;
}

}  // namespace nw::cli
