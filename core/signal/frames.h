// The analysis time grid: 22050 Hz samples, frames of 256 samples, and the
// readers that look up a frame series at a time in seconds.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace nw {

using Series = std::vector<float>;

namespace signal {

inline constexpr double kSampleRate = 22050.0;
inline constexpr int kHopSamples = 256;
inline constexpr double kFrameRate = kSampleRate / kHopSamples;  // 86.1328125 frames per second

// Rounds halves up (towards +infinity), as every "round" of the analysis does.
inline double roundHalfUp(double x) { return std::floor(x + 0.5); }

inline double framesToSeconds(double frames) { return frames / kFrameRate; }
inline double secondsToFrames(double seconds) { return seconds * kFrameRate; }

// Number of analysis frames of a song of `samples` samples.
inline std::size_t frameCount(std::size_t samples) { return 1 + samples / kHopSamples; }

// Linear interpolation between the two frames around time t; 0 outside the series.
double valueAt(const Series& series, double t);

// Largest value within t ± tolSeconds, never below 0.
double envelopePeak(const Series& series, double t, double tolSeconds = 0.03);

}  // namespace signal
}  // namespace nw
