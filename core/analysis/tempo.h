// Tempo and beat grid.
#pragma once

#include <optional>
#include <vector>

#include "core/analysis/record.h"

namespace nw::analysis {

struct BeatGrid {
  double bpm = 0;
  double beatPeriod = 0;
  bool constantTempo = true;
  std::optional<GridFit> gridFit;
  std::vector<double> beatTimes;
};

// The whole beat grid step. requestedBpm: a positive finite tempo, or nullopt to detect.
BeatGrid computeBeatGrid(const Envelopes& envs, double duration, std::optional<double> requestedBpm);

}  // namespace nw::analysis
