// The analysis driver: two channels at 22050 Hz in, one Analysis record out.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/analysis/record.h"
#include "core/options/option_table.h"
#include "core/signal/tasks.h"

namespace nw::analysis {

// Progress of the whole analysis: the stage's name and the overall fraction done (0..1).
using Progress = std::function<void(std::string_view stage, double fraction)>;

struct AnalyzeOptions {
  const Series* right = nullptr;  // second channel, same length; null for a one-channel song
  double bpm = 0;                 // requested tempo; 0 or not-a-number means detect
  int meter = 0;                  // requested meter; 0 means detect
  Progress progress;
  // Runs independent pieces of the analysis side by side (the core makes no threads itself);
  // without one they run in turn. The record is the same either way.
  signal::TaskRunner runner;
};

// A song the analysis cannot work on (too short, silent, channels of different lengths).
struct AnalysisError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The shortest song the analysis accepts: the tempo autocorrelation looks 350 frames ahead.
inline constexpr int kMinFrames = 351;

// A requested tempo must lie within options::kTempo.

AnalysisRecord analyzeSamples(const Series& mono, const AnalyzeOptions& options = {});
// The same record from samples handed over: the analysis filters them in place instead of making
// filtered copies, which spares a 4-minute song about 40 MB of fresh memory. `right` is empty for
// a one-channel song; options.right is not read.
AnalysisRecord analyzeSamples(Series&& left, Series&& right, const AnalyzeOptions& options = {});

}  // namespace nw::analysis
