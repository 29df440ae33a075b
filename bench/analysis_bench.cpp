// Analysis stages on a synthesised 4-minute stereo song, one core.
// The stages are reported beside the whole analysis so their shares can be read as ratios.
#include <benchmark/benchmark.h>

#include "core/analysis/analyze.h"
#include "core/analysis/front_end.h"
#include "core/analysis/onsets.h"
#include "core/analysis/tempo.h"
#include "core/signal/filters.h"
#include "tests/fixtures/song.h"

namespace {

const nw::fixtures::SynthSong& song() {
  static const nw::fixtures::SynthSong s = nw::fixtures::longSong(240);
  return s;
}

struct Stages {
  nw::analysis::Spectrum spec;
  nw::analysis::HarmonicPercussive hp;
  nw::analysis::LayerFeatures lf;
  Stages() {
    spec = nw::analysis::spectralFrontEnd(song().left, &song().right);
    hp = nw::analysis::separateHarmonicPercussive(spec.mel);
    nw::analysis::computeLayerFeatures(spec, hp, lf);
  }
};

const Stages& stages() {
  static const Stages s;
  return s;
}

void HighPass(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(nw::signal::biquadFilter2(song().left, nw::signal::FilterKind::HighPass, 50));
}
void SpectralFrontEnd(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(nw::analysis::spectralFrontEnd(song().left, &song().right));
}
void HarmonicPercussive(benchmark::State& st) {
  const auto& s = stages();
  for (auto _ : st) benchmark::DoNotOptimize(nw::analysis::separateHarmonicPercussive(s.spec.mel));
}
void LayerFeatures(benchmark::State& st) {
  const auto& s = stages();
  for (auto _ : st) {
    nw::analysis::LayerFeatures lf;
    nw::analysis::computeLayerFeatures(s.spec, s.hp, lf);
    benchmark::DoNotOptimize(lf.envs);
  }
}
void BeatGrid(benchmark::State& st) {
  const auto& s = stages();
  for (auto _ : st)
    benchmark::DoNotOptimize(nw::analysis::computeBeatGrid(s.lf.envs, song().left.size() / 22050.0, std::nullopt));
}
void OnsetConfirmation(benchmark::State& st) {
  const auto& s = stages();
  nw::Series mid(song().left.size());
  for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = static_cast<float>(0.5 * (song().left[i] + song().right[i]));
  for (auto _ : st) {
    nw::analysis::Envelopes envs = s.lf.envs;
    nw::analysis::confirmLayerOnsets(envs, s.lf.layerSrc, s.spec.mel, s.spec.centers, s.spec.nFrames, 0, mid);
    benchmark::DoNotOptimize(envs);
  }
}
void FullAnalysis(benchmark::State& st) {
  nw::analysis::AnalyzeOptions o;
  o.right = &song().right;
  for (auto _ : st) benchmark::DoNotOptimize(nw::analysis::analyzeSamples(song().left, o));
}

BENCHMARK(HighPass)->Unit(benchmark::kMillisecond);
BENCHMARK(SpectralFrontEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(HarmonicPercussive)->Unit(benchmark::kMillisecond);
BENCHMARK(LayerFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BeatGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(OnsetConfirmation)->Unit(benchmark::kMillisecond);
BENCHMARK(FullAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Synthesise the song and run the early stages once before any timing starts.
  stages();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
