// Statistics and smoothing over number lists and frame series.
// Stored values are 32-bit; running sums are 64-bit.
#pragma once

#include <cstddef>
#include <vector>

#include "core/signal/frames.h"

namespace nw::signal {

inline double clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The element at index round((n - 1) * q) of the sorted list (halves up); 0 for an empty list.
float quantile(const Series& list, double q);
float quantile(const std::vector<double>& list, double q);

// Mean of entries [from, to); 0 when to <= from.
double meanOf(const Series& list, std::size_t from, std::size_t to);
inline double meanOf(const Series& list) { return meanOf(list, 0, list.size()); }

// Centred moving mean of 2*floor(width/2)+1 values, shrinking at both ends.
Series movingAverage(const Series& series, int width);

// Shifts a series later by d frames (fractional, may be negative) with linear interpolation.
Series fractionalDelay(const Series& series, double d);

// Running median of an odd-width window; even counts at the ends take the lower middle.
Series medianFilter(const Series& list, int width);

// The running median over a strided view (used along time of a frame-major matrix):
// reads n values in[i * stride], writes out[i * stride].
void medianFilterStrided(const float* in, float* out, std::size_t n, std::size_t stride, int width);

}  // namespace nw::signal
