// Generating all five difficulties for a synthesised 4-minute song; the analysis runs once
// before any timing. A slider drag in the page regenerates everything, so this is the figure
// that decides whether the page keeps up.
#include <benchmark/benchmark.h>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "tests/fixtures/song.h"

namespace {

const nw::analysis::AnalysisRecord& record() {
  static const nw::analysis::AnalysisRecord rec = [] {
    const nw::fixtures::SynthSong song = nw::fixtures::longSong(240);
    nw::analysis::AnalyzeOptions o;
    o.right = &song.right;
    return nw::analysis::analyzeSamples(song.left, o);
  }();
  return rec;
}

const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

void AllDifficulties(benchmark::State& st) {
  nw::analysis::AnalysisRecord rec = record();
  for (auto _ : st) benchmark::DoNotOptimize(nw::generator::generateMaps(rec, kAll, {}));
}

// The first generation of a record also computes its automatic focus.
void AllDifficultiesFreshRecord(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    nw::analysis::AnalysisRecord rec = record();
    st.ResumeTiming();
    benchmark::DoNotOptimize(nw::generator::generateMaps(rec, kAll, {}));
  }
}

// Everything on: fitness walls (with their position repair) and the lightshow.
void AllDifficultiesWithWallsAndLights(benchmark::State& st) {
  nw::analysis::AnalysisRecord rec = record();
  nw::generator::GenerationOptions opts;
  opts.walls = 0.4;
  opts.lights = true;
  for (auto _ : st) benchmark::DoNotOptimize(nw::generator::generateMaps(rec, kAll, opts));
}

void ExpertPlusOnly(benchmark::State& st) {
  nw::analysis::AnalysisRecord rec = record();
  for (auto _ : st) benchmark::DoNotOptimize(nw::generator::generateMaps(rec, {"ExpertPlus"}, {}));
}

BENCHMARK(AllDifficulties)->Unit(benchmark::kMillisecond);
BENCHMARK(AllDifficultiesFreshRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(AllDifficultiesWithWallsAndLights)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpertPlusOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  record();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
