// Analysis stages on a synthesised 4-minute stereo song, one core.
// The stages are reported beside the whole analysis so their shares can be read as ratios; the
// whole analysis also runs with the command line's thread runner (real time is what it saves).
#include <benchmark/benchmark.h>

#include "core/analysis/analyze.h"
#include "core/analysis/front_end.h"
#include "core/analysis/onsets.h"
#include "core/analysis/tempo.h"
#include "core/signal/fft.h"
#include "core/signal/filters.h"
#include "core/signal/stats.h"
#include "native/task_threads.h"
#include "tests/fixtures/song.h"

namespace {

// The song is built on the first call and kept until the process ends. Callers hold references and
// pointers into it, such as &song().right, so it must stay one shared object.
const nw::fixtures::SynthSong& song() {
  static const nw::fixtures::SynthSong s = nw::fixtures::longSong(240);
  return s;
}

struct Stages {
  nw::analysis::Spectrum spec;
  nw::analysis::HarmonicPercussive hp;
  nw::analysis::LayerFeatures lf;
  // The order matters: the split reads spec.mel, and the layer features read both earlier results.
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
// The transforms of the front end alone: one 2048-point FFT per 256-sample hop of the song.
void Fft(benchmark::State& st) {
  // Set up outside the loop, so that only the copies and transforms are timed.
  const nw::signal::Fft fft = nw::signal::makeFft(2048);
  std::vector<double> re(2048), im(2048);
  const std::size_t hops = song().left.size() / 256;
  for (auto _ : st)
    for (std::size_t h = 0; h < hops; ++h) {
      // The last hops would read past the end, so their start is held at size - 2048. With 5120
      // samples there are 20 hops: hop 19 would start at 4864 but starts at 3072. The song must
      // have at least 2048 samples, or the unsigned subtraction wraps.
      const float* x = song().left.data() + std::min(h * 256, song().left.size() - 2048);
      for (int i = 0; i < 2048; ++i) re[i] = x[i], im[i] = x[i] * 0.5;
      fft.transformReordered(re.data(), im.data());
      benchmark::DoNotOptimize(re.data());
    }
}
// The median along time of the harmonic/percussive split, all 96 bands.
void MedianAlongTime(benchmark::State& st) {
  const auto& s = stages();
  // Allocated once and reused by each round, which keeps the allocation out of the timing.
  std::vector<float> out(s.spec.mel.data.size());
  for (auto _ : st) {
    nw::signal::medianFilterColumns(s.spec.mel.data.data(), out.data(), s.spec.mel.frames, 96, 31);
    benchmark::DoNotOptimize(out.data());
  }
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
    // A fresh result each round, so no round starts from the one before; its construction and
    // destruction count in the time.
    nw::analysis::LayerFeatures lf;
    nw::analysis::computeLayerFeatures(s.spec, s.hp, lf);
    benchmark::DoNotOptimize(lf.envs);
  }
}
void BeatGrid(benchmark::State& st) {
  const auto& s = stages();
  // The length in seconds comes from the sample count at 22050 Hz: 5,292,000 samples make 240 s.
  for (auto _ : st)
    benchmark::DoNotOptimize(nw::analysis::computeBeatGrid(s.lf.envs, song().left.size() / 22050.0, std::nullopt));
}
void OnsetConfirmation(benchmark::State& st) {
  const auto& s = stages();
  nw::Series mid(song().left.size());
  // The mono mix is made before the loop and so is not timed. It indexes the right channel by the
  // left's length, so both must be equally long. Samples 0.8 and 0.4 give 0.6.
  for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = static_cast<float>(0.5 * (song().left[i] + song().right[i]));
  for (auto _ : st) {
    // The confirmation takes a copy because the shared stages are const and serve other benchmarks
    // too. The copying is part of the measured time.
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
BENCHMARK(Fft)->Unit(benchmark::kMillisecond);
BENCHMARK(MedianAlongTime)->Unit(benchmark::kMillisecond);
BENCHMARK(SpectralFrontEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(HarmonicPercussive)->Unit(benchmark::kMillisecond);
BENCHMARK(LayerFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BeatGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(OnsetConfirmation)->Unit(benchmark::kMillisecond);
void FullAnalysisThreads(benchmark::State& st) {
  nw::analysis::AnalyzeOptions o;
  o.right = &song().right;
  // The runner is the one difference from FullAnalysis, so the two rows can be compared directly.
  o.runner = nw::native::threadRunner();
  for (auto _ : st) benchmark::DoNotOptimize(nw::analysis::analyzeSamples(song().left, o));
}

BENCHMARK(FullAnalysis)->Unit(benchmark::kMillisecond);
// By default the library sizes its runs by the main thread's CPU time, which leaves out work done
// on other threads.
BENCHMARK(FullAnalysisThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Synthesise the song and run the early stages once before any timing starts.
  stages();
  // Takes the library's own flags, such as --benchmark_filter, out of argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
