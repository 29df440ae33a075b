// Small measures over the Analysis record that several passes share. Envelopes are read at
// the analysis frame rate (86.1328125 frames per second).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/analysis/record.h"

namespace nw::generator {

inline constexpr double kFps = signal::kFrameRate;

// The beat period, 0.5 s when missing or 0.
double beatPeriodOf(const analysis::AnalysisRecord& a);

// The envelope's value at its clear local peak within t +- 0.025 s, when no frame within
// 5 frames of that peak is larger and it reaches `floor`; else 0.
double localPeakAt(const Series& env, double t, double floor);

// Index of the first section with start <= t < end; the last section when none holds t.
int sectionAt(const analysis::AnalysisRecord& a, double t);

// Distance of t to the nearest beat or half beat around it; 9 when there are no beats.
double gridDistance(const analysis::AnalysisRecord& a, double t);

// The same value as signal::quantile over frames [from, to) of the series (clipped), found by
// selection rather than a full sort because the scoring asks for many of them.
double quantileOfRange(const Series& series, long from, long to, double q);

// signal::quantile kept in double precision, for short lists of section values.
double quantileOf(std::vector<double> values, double q);

// floor(t * fps) and ceil(t * fps) as frame numbers.
// Puts notes, walls or events in time order, keeping the order of equal times.
template <class Timed>
void sortByTime(std::vector<Timed>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Timed& x, const Timed& y) { return x.t < y.t; });
}

// Puts slot indices in the time order of their slots, keeping the order of equal times.
template <class Slots>
void sortByTime(std::vector<int>& indices, const Slots& slots) {
  std::stable_sort(indices.begin(), indices.end(), [&](int x, int y) { return slots[x].t < slots[y].t; });
}

// Notes count as simultaneous when their times agree to four decimals: this is their shared key.
std::string timeKey(double t);

long floorFrame(double t);
long ceilFrame(double t);

}  // namespace nw::generator
