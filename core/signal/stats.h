// Statistics and smoothing over number lists and frame series.
// Stored values are 32-bit; running sums are 64-bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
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

// The running median down every column of a rows x cols row-major matrix at once, reading it
// row by row (along time of a frame-major matrix without striding through it per band). `out`
// has the same shape and must not overlap `in`; rowDone, if given, is told each finished row.
void medianFilterColumns(const float* in, float* out, std::size_t rows, std::size_t cols, int width,
                         const std::function<void(std::size_t row)>& rowDone = {});

// The running median along every row of a rows x cols row-major matrix (across bands of a
// frame-major matrix); the same shape and overlap rules.
void medianFilterRows(const float* in, float* out, std::size_t rows, std::size_t cols, int width);

// Cosine similarity of two vectors of n values, summed in double; a zero denominator counts as 1,
// so a silent vector is unlike everything rather than a division by zero.
template <class A, class B>
double cosineSimilarity(const A* a, const B* b, std::size_t n) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = a[k], y = b[k];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  const double norm = std::sqrt(aa * bb);
  return ab / (norm != 0.0 ? norm : 1.0);
}

}  // namespace nw::signal
