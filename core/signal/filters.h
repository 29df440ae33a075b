// Second-order filters at 22050 Hz, a 5 ms band level track and the loudness weighting curve.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/signal/frames.h"

namespace nw::signal {

enum class FilterKind { LowPass, HighPass };

// One RBJ-cookbook biquad section from zero state; the state keeps unrounded outputs.
Series biquadFilter(const Series& x, FilterKind kind, double cornerHz, double q = 0.707);

// Two identical cascaded sections: the fourth-order slope every use in the analysis wants.
Series biquadFilter2(const Series& x, FilterKind kind, double cornerHz, double q = 0.707);

// biquadFilter2 written over its input, which a caller that owns the samples uses to save a copy
// of the song; the stereo form runs both channels (of equal length) in one pass, each exactly as
// alone.
void biquadFilter2InPlace(Series& x, FilterKind kind, double cornerHz, double q = 0.707);
void biquadFilter2StereoInPlace(Series& left, Series& right, FilterKind kind, double cornerHz, double q = 0.707);

inline constexpr int kLevelHopSamples = 110;
inline constexpr int kLevelWindowSamples = 220;

// Level in dB per 110-sample hop of x band-limited to [loHz, hiHz]; floor((n - 220) / 110) frames.
std::vector<float> bandLevelTrack(const Series& x, double loHz, double hiHz);

// A band of bandLevelTrack: no high-pass when loHz is 0, no low-pass within 200 Hz of Nyquist.
struct LevelBand {
  double loHz = 0;
  double hiHz = 0;
};

// The level tracks of several bands of one signal, each exactly bandLevelTrack's; bands are
// filtered two at a time in one pass, so list bands with the same filter kinds side by side.
std::vector<std::vector<float>> bandLevelTracks(const Series& x, std::span<const LevelBand> bands);

// Power factor of the loudness weighting curve at f Hz.
double loudnessWeight(double hz);

}  // namespace nw::signal
