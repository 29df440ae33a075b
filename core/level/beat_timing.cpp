#include "core/level/beat_timing.h"

#include <algorithm>
#include <cmath>

#include "core/signal/frames.h"

namespace nw::level {

using signal::roundHalfUp;

double snapBeats48(double x) { return roundHalfUp(x * 48) / 48; }
double roundBeats4(double x) { return roundHalfUp(x * 10000) / 10000; }

namespace {

// Notes between two beats sit on halves, thirds, quarters... of the interval: on the 1/48 grid
// to rounding. Anything else keeps 4 decimals (a twentieth of a millisecond at 300 BPM).
constexpr double kSnapSlackSeconds = 0.0001;

// The beat of padded time `at` under a tempo map, unrounded.
double mappedBeat(const std::vector<TempoSegment>& map, double at) {
  auto it = std::upper_bound(map.begin(), map.end(), at, [](double t, const TempoSegment& s) { return t < s.time; });
  const TempoSegment& s = it == map.begin() ? map.front() : *(it - 1);
  return s.beat + (at - s.time) * s.bpm / 60;
}

// The tempo at padded time `at`.
double mappedBpm(const std::vector<TempoSegment>& map, double at) {
  auto it = std::upper_bound(map.begin(), map.end(), at, [](double t, const TempoSegment& s) { return t < s.time; });
  return (it == map.begin() ? map.front() : *(it - 1)).bpm;
}

double snapMapped(double beat, double bpm) {
  const double snapped = snapBeats48(beat);
  return std::fabs(snapped - beat) * 60 / bpm < kSnapSlackSeconds ? snapped : roundBeats4(beat);
}

// One segment a beat from the first beat that lies at least half a beat into the padded song;
// before it a whole number of beats (at least one) at the tempo that ends them there. Empty
// when the beats do not keep going forward.
std::vector<TempoSegment> tempoMapOf(const std::vector<double>& beatTimes, double pad) {
  std::vector<TempoSegment> map;
  const std::size_t n = beatTimes.size();
  std::size_t j = 0;
  while (j + 1 < n && beatTimes[j] + pad < 0.5 * (beatTimes[j + 1] - beatTimes[j])) ++j;
  if (j + 1 >= n) return map;
  const double first = beatTimes[j] + pad;
  const double lead = std::max(1.0, roundHalfUp(first / (beatTimes[j + 1] - beatTimes[j])));
  if (!(first > 0) || !std::isfinite(first)) return map;
  map.push_back({0, 0, 60 * lead / first});
  for (std::size_t i = j; i + 1 < n; ++i) {
    const double interval = beatTimes[i + 1] - beatTimes[i];
    if (!(interval > 0) || !std::isfinite(interval)) return {};
    // Where the tempo holds from one beat to the next (a steady stretch), one change is enough.
    if (60 / interval == map.back().bpm) continue;
    map.push_back({lead + static_cast<double>(i - j), beatTimes[i] + pad, 60 / interval});
  }
  return map;
}

}  // namespace

double BeatTiming::toBeat(double t) const {
  if (snapped) return snapBeats48((t + pad) / secondsPerBeat);
  if (tempoMap.empty()) return roundBeats4((t + pad) * beatsPerSecond);
  return snapMapped(mappedBeat(tempoMap, t + pad), mappedBpm(tempoMap, t + pad));
}

double BeatTiming::durBeats(double x) const {
  return snapped ? snapBeats48(x / secondsPerBeat) : roundBeats4(x * beatsPerSecond);
}

double BeatTiming::spanBeats(double t, double x) const {
  if (snapped || tempoMap.empty()) return durBeats(x);
  const double from = mappedBeat(tempoMap, t + pad);
  return snapMapped(mappedBeat(tempoMap, t + x + pad) - from, mappedBpm(tempoMap, t + pad));
}

BeatTiming beatTiming(const analysis::AnalysisRecord& a, double leadTime) {
  BeatTiming bt;
  bt.bpm = a.bpm;
  bt.meter = a.meter;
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
    bt.tempoMap = tempoMapOf(a.beatTimes, bt.pad);
  }
  return bt;
}

}  // namespace nw::level
