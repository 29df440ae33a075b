#include "core/analysis/tempo.h"

namespace nw::analysis {

BeatGrid computeBeatGrid(const Envelopes&, double duration, std::optional<double> requestedBpm) {
  BeatGrid g;
  g.bpm = requestedBpm.value_or(120.0);
  g.beatPeriod = 60.0 / g.bpm;
  for (double t = 0; t < duration + g.beatPeriod; t += g.beatPeriod) g.beatTimes.push_back(t);
  return g;
}

}  // namespace nw::analysis
