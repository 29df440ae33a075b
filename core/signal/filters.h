// Second-order filters at 22050 Hz, a 5 ms band level track and the loudness weighting curve.
#pragma once

#include <string_view>
#include <vector>

#include "core/signal/frames.h"

namespace nw::signal {

enum class FilterKind { LowPass, HighPass };

// One RBJ-cookbook biquad section from zero state; the state keeps unrounded outputs.
Series biquadFilter(const Series& x, FilterKind kind, double cornerHz, double q = 0.707);

// Two identical cascaded sections: the fourth-order slope every use in the analysis wants.
Series biquadFilter2(const Series& x, FilterKind kind, double cornerHz, double q = 0.707);

inline constexpr int kLevelHopSamples = 110;
inline constexpr int kLevelWindowSamples = 220;

// Level in dB per 110-sample hop of x band-limited to [loHz, hiHz]; floor((n - 220) / 110) frames.
std::vector<float> bandLevelTrack(const Series& x, double loHz, double hiHz);

// Power factor of the loudness weighting curve at f Hz.
double loudnessWeight(double hz);

}  // namespace nw::signal
