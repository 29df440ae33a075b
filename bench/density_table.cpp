// Where the notes go: per song, difficulty and density, the note selection's bar budgets and
// candidates, the notes it chose (and how many of them filled the budget from below the
// bar-relative floor) and kept, and what each later step of the driver took out or
// added, read from the generation's diagnostic records; then, per difficulty, the notes at each
// density against those at density 1.
//
//   density_table [--density 0.6,1,1.5] [audio files...]
//
// Without files it runs the fixture song and a handful of synthesised songs; audio files are
// decoded with FFmpeg and analysed like the command line does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_songs.h"
#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/presets.h"
#include "native/audio_decode.h"

namespace {

using nw::bench::Song;
using nw::bench::synthesisedSongs;
using nw::generator::GenerationDebug;
using nw::generator::SelectionDebug;
using nw::generator::StepDebug;

// The bar records of the last lead-following round: a round restarts where the bar index
// stops rising.
std::vector<SelectionDebug> lastRound(const std::vector<SelectionDebug>& bars) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < bars.size(); ++i)
    if (bars[i].bar <= bars[i - 1].bar) start = i;
  return {bars.begin() + static_cast<long>(start), bars.end()};
}

const StepDebug* findStep(const GenerationDebug& d, const std::string& name) {
  for (const StepDebug& s : d.steps)
    if (s.step == name) return &s;
  return nullptr;
}

// "-removed/+added" of a step over the selection.
std::string change(const GenerationDebug& d, const char* name) {
  const StepDebug* s = findStep(d, name);
  if (!s) return "?";
  const int added = s->after - s->before + s->removed;
  std::ostringstream o;
  o << "-" << s->removed;
  if (added > 0) o << "/+" << added;
  return o.str();
}

void table(const Song& song, const std::vector<double>& densities) {
  nw::analysis::AnalyzeOptions ao;
  ao.right = &song.right;
  const nw::analysis::AnalysisRecord record = nw::analysis::analyzeSamples(song.left, ao);
  std::printf("\n%s: %.1f s, %.1f BPM, active %.1f s\n", song.name.c_str(), record.duration, record.bpm,
              record.actEnd - record.actStart);
  std::printf("%-10s %5s %6s %6s %6s %5s %6s %6s %5s %9s %9s %7s %7s %7s %5s %6s %6s %6s\n", "difficulty", "dens",
              "budget", "cands", "fill", "topup", "chosen", "kept", "drop", "chains", "impacts", "onsets", "doubles",
              "sweeps", "dbl", "notes", "nps", "target");
  std::vector<std::vector<std::size_t>> notes(densities.size());
  for (std::size_t di = 0; di < densities.size(); ++di) {
    const double density = densities[di];
    for (const nw::generator::DifficultyPreset& p : nw::generator::difficultyPresets()) {
      nw::analysis::AnalysisRecord a = record;
      GenerationDebug debug;
      const nw::generator::MapRecord m =
          nw::generator::generateDifficulty(a, p.name, {.density = density, .debug = &debug});
      int budget = 0, cands = 0, fill = 0, topUp = 0, chosen = 0, kept = 0;
      for (const SelectionDebug& b : lastRound(debug.bars)) {
        budget += b.budget;
        cands += b.cands;
        fill += std::min(b.budget, b.cands);
        topUp += b.topUp;
        chosen += b.chosen;
        kept += b.kept;
      }
      const StepDebug* walls = findStep(debug, "walls");
      std::printf("%-10s %5.2f %6d %6d %6d %5d %6d %6d %5d %9s %9s %7s %7s %7s %5.0f %6d %6.2f %6.2f\n", p.name.c_str(),
                  density, budget, cands, fill, topUp, chosen, kept, chosen - kept, change(debug, "chains").c_str(),
                  change(debug, "impacts").c_str(), change(debug, "onsets").c_str(), change(debug, "doubles").c_str(),
                  change(debug, "sweeps").c_str(), m.stats.doubles, walls ? walls->after : -1, m.stats.nps,
                  p.nps * density);
      notes[di].push_back(m.notes.size());
    }
  }
  // Notes against density 1, per difficulty: how far the setting moves the maps.
  const auto one = std::find(densities.begin(), densities.end(), 1.0);
  if (one == densities.end() || densities.size() < 2) return;
  const std::vector<std::size_t>& base = notes[static_cast<std::size_t>(one - densities.begin())];
  std::printf("%-10s", "notes/1");
  for (double d : densities) std::printf(" %7.2f", d);
  std::printf("\n");
  for (std::size_t k = 0; k < base.size(); ++k) {
    std::printf("%-10s", nw::generator::difficultyPresets()[k].name.c_str());
    for (const std::vector<std::size_t>& n : notes)
      std::printf(" %7.2f", base[k] > 0 ? static_cast<double>(n[k]) / static_cast<double>(base[k]) : 0.0);
    std::printf("\n");
  }
}

std::vector<double> parseDensities(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> densities = {1};
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--density" && i + 1 < argc) {
      densities = parseDensities(argv[++i]);
    } else {
      files.push_back(arg);
    }
  }
  std::printf(
      "budget, cands, fill (sum of min(budget, cands)), topup (chosen below the bar-relative floor),\n"
      "chosen and kept: sums over the bars of the last\n"
      "selection round; drop: chosen notes the spacing to the previous note took out; the steps show\n"
      "-removed/+added slots; dbl: double hits; notes: after walls and repair; target: preset nps x density\n");
  if (files.empty()) {
    for (const Song& s : synthesisedSongs()) table(s, densities);
    return 0;
  }
  for (const std::string& f : files) {
    try {
      nw::native::DecodedAudio audio = nw::native::decodeAudioFile(f);
      table({f, std::move(audio.left), std::move(audio.right)}, densities);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "density_table: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
