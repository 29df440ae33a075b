// Tempo and beat grid.
//
// Steps: tempo induction proposes tempos from the autocorrelation of the beat envelope
// (full + 0.6 kick + 0.5 snare), refines each by how well a beat comb lines up with the
// envelope and picks the best with a mild preference around 125 BPM and an octave check;
// a dynamic-programming tracker (tightness 120) follows the beats at that period; a robust
// straight-line fit k -> a + T k tells whether they keep one period. A song that fits a
// constant grid (90th percentile residual under 30 ms) gets an evenly spaced grid, snapped to
// a whole or half BPM when that drifts less than 20 ms over the song and nudged to the phase
// where the grid envelope (kick + snare + 0.5 full) is strongest. A song whose tracked beats
// stray is first searched for a constant grid that holds locally; failing that it keeps its
// smoothed tracked beats (a live tempo). Inputs: onset envelopes at 86.1328125 frames/s.
// Silence (or 8 or fewer tracked beats) gives a constant grid at the induced or requested tempo
// and no grid fit.
#pragma once

#include <optional>
#include <vector>

#include "core/analysis/record.h"
#include "core/signal/frames.h"

namespace nw::analysis {

inline constexpr double kMinTempoBpm = 60.0;
inline constexpr double kMaxTempoBpm = 200.0;
inline constexpr int kTempoMaxLag = 350;  // 4 x the longest beat lag (87 frames) + 2
// Beats whose 90th percentile residual from a straight line stays under this keep one period;
// the grid is then constant. Also the least tolerance when fitting that line.
inline constexpr double kConstantGridResidual = 0.03;

inline double secondsPerBeat(double bpm) { return 60.0 / bpm; }
inline double bpmOfPeriod(double seconds) { return 60.0 / seconds; }
// The same two conversions with the beat measured in analysis frames.
inline double framesPerBeat(double bpm) { return 60.0 * signal::kFrameRate / bpm; }
inline double bpmOfLag(double frames) { return 60.0 * signal::kFrameRate / frames; }

struct BeatGrid {
  double bpm = 0;
  double beatPeriod = 0;
  bool constantTempo = true;
  std::optional<GridFit> gridFit;
  std::vector<double> beatTimes;
};

// The whole beat grid step. requestedBpm: a positive finite tempo, or nullopt to detect. A
// requested tempo is the grid's tempo exactly: the detected grid halved or doubled when it is the
// detected tempo times a power of two (the detected grid itself at that tempo), else a grid of
// its own, constant on a steady song and following the beats on a drifting one, whose fit tells
// how well the song sits on it.
BeatGrid computeBeatGrid(const Envelopes& envs, double duration, std::optional<double> requestedBpm);

// How far apart halving and doubling still count as the heard grid's octaves.
inline constexpr int kMaxTempoOctaves = 3;
// Phase step of the search that places a constant grid at a requested tempo, s.
inline constexpr double kTypedPhaseStep = 0.001;

// k when requestedBpm is detectedBpm x 2^k exactly (to rounding), |k| <= kMaxTempoOctaves.
std::optional<int> octaveOf(double requestedBpm, double detectedBpm);

// Per frame: full + 0.6 kick + 0.5 snare; drives tempo induction and beat tracking.
Series beatEnvelope(const Envelopes& envs);
// Per frame: kick + snare + 0.5 full; places and tests a constant grid.
Series gridEnvelope(const Envelopes& envs);

// r[L] = sum of x[i] * x[i + L] over i + L < n, divided by (n - L), for L = 0..maxLag
// (0 for lags that reach past the series).
std::vector<double> autocorrelate(const Series& x, int maxLag);

struct TempoCandidate {
  double bpm = 0;
  double lagFrames = 0;  // frames per beat
  double alignment = 0;  // beatAlignment at the refined tempo
  double total = 0;      // alignment weighted by the tempo prior
};

struct TempoEstimate {
  double bpm = 0;
  double periodFrames = 0;
  std::vector<TempoCandidate> candidates;  // refined, best total first
};

// Tempos proposed from the autocorrelation r (lags 0..kTempoMaxLag) of the mean-removed beat
// envelope: up to 6 harmonic-sum peaks, then their multiples, all within 60-200 BPM and at
// least 0.8 % apart. At most 42.
std::vector<double> proposeTempos(const std::vector<double>& r);

// Octave check over candidates sorted best first: index of the one to use.
std::size_t pickTempoCandidate(const std::vector<TempoCandidate>& sorted);

TempoEstimate estimateTempo(const Series& beatEnv);

// Mean over 8 s windows (hop 4 s) of the best comb score at period periodSeconds, relative to
// the envelope's mean.
double beatAlignment(const Series& e, double periodSeconds);

// Tracked beat frames, increasing. periodFrames may be fractional.
std::vector<int> trackBeats(const Series& beatEnv, double periodFrames);

struct BeatGridFit {
  double period = 0;              // T, s
  double phase = 0;               // a, s: time of beat number 0
  std::vector<long> beatNumbers;  // per tracked beat
  std::vector<double> residuals;  // per tracked beat, t - (a + T k), s
  double p90 = 0;                 // of |residuals|
  double p50 = 0;
  bool fromSearch = false;  // period and phase came from searchConstantGrid
};

BeatGridFit fitBeatGrid(const std::vector<double>& times, double periodFrames);

// Mean of the envelope on the grid phase + k * period (k any integer) over [0, end).
double gridMean(const Series& e, double phase, double period, double end);

struct ConstantGrid {
  double period = 0;
  double phase = 0;
  double p90 = 0;
  double p50 = 0;
  double bpm = 0;
};

// The best constant grid within 0.6 % of tempo0, if it also holds locally (8 s windows).
std::optional<ConstantGrid> searchConstantGrid(const Series& g, double tempo0, double duration);

struct SnappedTempo {
  double bpm = 0;
  double period = 0;
  double phase = 0;
  bool snapped = false;
};

// Moves a fitted tempo to the nearest whole, else half, BPM when it lies within 0.06 BPM of it
// and the grid drifts less than 20 ms by the last tracked beat.
SnappedTempo snapTempo(double bpm, double period, double phase, const std::vector<double>& times,
                       const std::vector<long>& beatNumbers);

// Live tempo: each beat moved onto the local least-squares line through its 3 neighbours on
// either side.
std::vector<double> smoothBeats(const std::vector<double>& times);

}  // namespace nw::analysis
