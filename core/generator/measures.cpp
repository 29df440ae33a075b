/*
 * Reads single figures out of the analysis: envelope peaks, sections, grid distances and
 * quantiles. The functions keep no state, and empty input gives a fixed answer instead of an
 * error.
 */
#include "core/generator/measures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/signal/stats.h"

namespace nw::generator {

double beatPeriodOf(const analysis::AnalysisRecord& a) { return a.beatPeriod > 0 ? a.beatPeriod : 0.5; }

// Rounds to four decimals, so 1.00001 and 1.00002 share the key "1.0000".
std::string timeKey(double t) {
  char buf[400];  // room for every double: up to 309 digits before the point
  std::snprintf(buf, sizeof buf, "%.4f", t);
  return buf;
}

long floorFrame(double t) { return static_cast<long>(std::floor(t * kFps)); }
long ceilFrame(double t) { return static_cast<long>(std::ceil(t * kFps)); }

double localPeakAt(const Series& env, double t, double floor) {
  const long n = static_cast<long>(env.size());
  if (n == 0) return 0;
  // At t = 1 the window runs from frame 84 to frame 88.
  const long lo = std::max(0L, static_cast<long>(signal::roundHalfUp((t - 0.025) * kFps)));
  const long hi = std::min(n - 1, static_cast<long>(signal::roundHalfUp((t + 0.025) * kFps)));
  // The window can lie wholly outside the series, for example when t is past its end.
  if (lo > hi) return 0;
  long p = lo;
  for (long i = lo + 1; i <= hi; ++i)
    if (env[i] > env[p]) p = i;
  const float v = env[p];
  // Only a strictly larger frame rejects the peak, so a flat top still counts.
  for (long i = std::max(0L, p - 5); i <= std::min(n - 1, p + 5); ++i)
    if (env[i] > v) return 0;
  return v >= floor ? v : 0;
}

// Without sections the result is -1, so callers must check before indexing.
int sectionAt(const analysis::AnalysisRecord& a, double t) {
  const int n = static_cast<int>(a.sections.size());
  for (int i = 0; i < n; ++i)
    if (a.sections[i].start <= t && t < a.sections[i].end) return i;
  return n - 1;
}

double gridDistance(const analysis::AnalysisRecord& a, double t) {
  const auto& beats = a.beatTimes;
  if (beats.empty()) return 9;
  const double P = beatPeriodOf(a);
  auto it = std::lower_bound(beats.begin(), beats.end(), t);
  std::size_t b = it == beats.end() ? beats.size() - 1 : static_cast<std::size_t>(it - beats.begin());
  double best = 9;
  // Looks at the beats on both sides of t. With beats at 1.0 and 1.5 and a period of 0.5, t = 1.3
  // is nearest the half beat at 1.25, giving 0.05.
  for (std::size_t k = (b > 0 ? b - 1 : b); k <= b; ++k) {
    const double x = beats[k];
    best = std::min({best, std::fabs(t - x), std::fabs(t - (x + P / 2)), std::fabs(t - (x - P / 2))});
  }
  return best;
}

double quantileOfRange(const Series& series, long from, long to, double q) {
  from = std::max(0L, from);
  to = std::min(static_cast<long>(series.size()), to);
  if (to <= from) return 0;
  // A copy, because nth_element reorders what it works on.
  std::vector<float> v(series.begin() + from, series.begin() + to);
  const double last = static_cast<double>(v.size()) - 1;
  // Five values with q = 0.75 give index 3; the clamp keeps the index valid for q outside 0..1.
  const auto idx = static_cast<std::size_t>(signal::clamp(signal::roundHalfUp(last * q), 0.0, last));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(idx), v.end());
  return v[idx];
}

double quantileOf(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double last = static_cast<double>(v.size()) - 1;
  return v[static_cast<std::size_t>(signal::clamp(signal::roundHalfUp(last * q), 0.0, last))];
}

}  // namespace nw::generator
