#include "core/level/beat_timing.h"

#include <cmath>

#include "core/signal/frames.h"

namespace nw::level {

using signal::roundHalfUp;

double snapBeats48(double x) { return roundHalfUp(x * 48) / 48; }
double roundBeats4(double x) { return roundHalfUp(x * 10000) / 10000; }

double BeatTiming::toBeat(double t) const {
  return snapped ? snapBeats48((t + pad) / secondsPerBeat) : roundBeats4((t + pad) * beatsPerSecond);
}

double BeatTiming::durBeats(double x) const {
  return snapped ? snapBeats48(x / secondsPerBeat) : roundBeats4(x * beatsPerSecond);
}

BeatTiming beatTiming(const analysis::AnalysisRecord& a, double leadTime) {
  BeatTiming bt;
  bt.bpm = a.bpm;
  const double beat = a.beatPeriod;
  const double bar = a.meter * beat;
  // A record without a usable beat length cannot be put on a bar grid: it is timed as varying.
  if (a.constantTempo && std::isfinite(bar) && bar > 0) {
    bt.snapped = true;
    bt.secondsPerBeat = beat;
    double d = 0;  // no beats at all: the song's start stands in for the downbeat
    if (a.downPhase >= 0 && static_cast<std::size_t>(a.downPhase) < a.beatTimes.size())
      d = a.beatTimes[static_cast<std::size_t>(a.downPhase)];
    else if (!a.beatTimes.empty())
      d = a.beatTimes[0];
    bt.pad = std::fmod(std::fmod(bar - std::fmod(d, bar), bar) + bar, bar);
    if (std::isfinite(leadTime)) {
      // Whole bars at once for absurd lead times, so that no input can make this loop long.
      const double missingBars = (kMinLeadSeconds - leadTime - bt.pad) / bar;
      if (missingBars > 1000) bt.pad += (std::ceil(missingBars) - 1000) * bar;
      while (leadTime + bt.pad < kMinLeadSeconds) bt.pad += bar;
    }
  } else {
    bt.snapped = false;
    bt.pad = std::isfinite(leadTime) ? std::max(0.0, kMinLeadSeconds - leadTime) : 0.0;
    bt.beatsPerSecond = a.bpm / 60;
  }
  return bt;
}

}  // namespace nw::level
