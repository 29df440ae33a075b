#include "core/analysis/analyze.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/analysis/front_end.h"
#include "core/analysis/onsets.h"
#include "core/analysis/structure.h"
#include "core/analysis/tempo.h"
#include "core/signal/filters.h"
#include "core/signal/stats.h"

namespace nw::analysis {

namespace {

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

// What every caller is checked for before any work: channels of one length, a tempo request
// within music, enough frames.
void checkInput(std::size_t samples, std::size_t rightSamples, const AnalyzeOptions& options) {
  if (rightSamples > 0 && rightSamples != samples) throw AnalysisError("The two channels differ in length");
  const double duration = static_cast<double>(samples) / signal::kSampleRate;
  // A requested tempo far outside music would ask for billions of beats (or none at all).
  if (std::isfinite(options.bpm) && options.bpm != 0 && !options::inRange(options::kTempo, options.bpm))
    throw AnalysisError("The requested tempo must be " + options::rangeText(options::kTempo) + " BPM");
  if (signal::frameCount(samples) < static_cast<std::size_t>(kMinFrames))
    throw AnalysisError("The song is too short to map: " + secondsText(duration) + " (at least " +
                        secondsText(signal::framesToSeconds(kMinFrames - 1)) + " are needed)");
}

}  // namespace

AnalysisRecord analyzeSamples(const Series& mono, const AnalyzeOptions& options) {
  // Checked here too: an empty right channel would read as a one-channel song below.
  if (options.right && options.right->size() != mono.size()) throw AnalysisError("The two channels differ in length");
  return analyzeSamples(Series(mono), options.right ? Series(*options.right) : Series(), options);
}

AnalysisRecord analyzeSamples(Series&& left, Series&& right, const AnalyzeOptions& options) {
  const bool stereo = !right.empty();
  checkInput(left.size(), right.size(), options);
  // Rumble below 50 Hz carries no onsets and would only swamp the low bands.
  if (stereo && options.runner) {
    // Each channel on its own core: a recursive filter runs no faster than its chain allows, so
    // two chains at once are what saves time. The bits are those of the two lanes side by side.
    signal::runTasks(options.runner, 2, [&](std::size_t channel) {
      signal::biquadFilter2InPlace(channel == 0 ? left : right, signal::FilterKind::HighPass, 50.0);
    });
  } else if (stereo) {
    signal::biquadFilter2StereoInPlace(left, right, signal::FilterKind::HighPass, 50.0);
  } else {
    signal::biquadFilter2InPlace(left, signal::FilterKind::HighPass, 50.0);
  }
  const auto report = [&](std::string_view stage, double p) {
    if (options.progress) options.progress(stage, p);
  };
  const double duration = static_cast<double>(left.size()) / signal::kSampleRate;

  AnalysisRecord rec;
  rec.duration = duration;

  const Spectrum spec = spectralFrontEnd(
      left, stereo ? &right : nullptr, [&](double f) { report("Spectrum", 0.35 * f); }, options.runner);
  rec.nFrames = spec.nFrames;

  bool silent = true;
  for (float v : spec.mel.data)
    if (v > 0.0f) {
      silent = false;
      break;
    }
  if (silent) throw AnalysisError("The song is silent: there is nothing to map");

  // Past the spectrum only the mid signal is read: make it in the left channel's place and let
  // the right channel go, before the matrices of the next stages are made.
  Series mid = std::move(left);
  if (stereo) {
    for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = static_cast<float>(0.5 * (mid[i] + right[i]));
    right = Series();
  }

  // The fine level tracks read only the mid samples: they are made beside the harmonic/percussive
  // split, which reads only the spectrum.
  HarmonicPercussive hp;
  FineLevels fineLevels;
  signal::runTasks(options.runner, 2, [&](std::size_t task) {
    if (task == 1)
      fineLevels = fineLevelTracks(mid);
    else
      hp = separateHarmonicPercussive(spec.mel, [&](double f) { report("Separating drums / melody", 0.35 + 0.3 * f); });
  });

  report("Onsets", 0.66);
  LayerFeatures lf;
  computeLayerFeatures(spec, hp, lf, options.runner);
  rec.stereoSplit = lf.stereoSplit;

  report("Tempo", 0.72);
  const std::optional<double> requestedBpm =
      (std::isfinite(options.bpm) && options.bpm != 0) ? std::optional<double>(options.bpm) : std::nullopt;
  BeatGrid grid = computeBeatGrid(lf.envs, duration, requestedBpm);

  // Align beats and envelopes with the audible attacks.
  std::vector<double> inner;
  for (double t : grid.beatTimes)
    if (t > 1.0 && t < duration - 1.0) inner.push_back(t);
  const double shift = measureAttackShift(mid, inner);
  int attackFrames = 0;
  if (std::fabs(shift) >= 0.002 && std::fabs(shift) <= 0.045) {
    for (double& t : grid.beatTimes) t += shift;
    for (Series& e : lf.envs.series) e = signal::fractionalDelay(e, shift * signal::kFrameRate);
    attackFrames = static_cast<int>(signal::roundHalfUp(shift * signal::kFrameRate));
  }
  confirmLayerOnsets(lf.envs, lf.layerSrc, spec.mel, spec.centers, spec.nFrames, attackFrames, std::move(fineLevels),
                     options.runner);

  rec.bpm = grid.bpm;
  rec.beatPeriod = grid.beatPeriod;
  rec.constantTempo = grid.constantTempo;
  rec.gridFit = grid.gridFit;
  rec.beatTimes = std::move(grid.beatTimes);
  rec.envs = lf.envs;
  rec.loud = lf.loud;
  rec.pitch = lf.pitch;
  rec.timbre = lf.timbre;

  computeAct(rec);

  report("Downbeats", 0.8);
  const StructureInputs in{&spec.chroma, &lf.logMel, &spec.centers, &lf.layerPow};
  computeMeterAndBars(rec, in, options.meter != 0 ? std::optional<int>(options.meter) : std::nullopt);

  report("Song structure", 0.86);
  computeSections(rec, in);

  report("Done", 1.0);
  return rec;
}

}  // namespace nw::analysis
