// Beat tracking and the beat grid: a dynamic-programming tracker follows the beats at the
// induced period, a straight-line fit tells a constant grid from a live tempo, and the grid is
// snapped, phased and laid out over the whole song. A tempo the user asks for is laid over what
// was detected: an octave of it keeps the heard beats, any other tempo gets its own grid.
#include "core/analysis/tempo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/signal/frames.h"
#include "core/signal/stats.h"

namespace nw::analysis {

using signal::kFrameRate;
using signal::roundHalfUp;
using signal::valueAt;

namespace {

void leastSquaresLine(const std::vector<double>& t, const std::vector<long>& k, const std::vector<std::size_t>& set,
                      double fallbackPeriod, double& a, double& T) {
  const double n = static_cast<double>(set.size());
  double sk = 0, st = 0, skt = 0, skk = 0;
  for (std::size_t i : set) {
    const double ki = static_cast<double>(k[i]);
    sk += ki;
    st += t[i];
    skt += ki * t[i];
    skk += ki * ki;
  }
  const double den = n * skk - sk * sk;
  // A single beat (or none) fixes no slope: keep the guessed period.
  T = den != 0 ? (n * skt - sk * st) / den : fallbackPeriod;
  a = n > 0 ? (st - T * sk) / n : 0.0;
}

double meanPhase(const std::vector<double>& times, const std::vector<long>& beatNumbers, double period) {
  if (times.empty()) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < times.size(); ++i) sum += times[i] - static_cast<double>(beatNumbers[i]) * period;
  return sum / static_cast<double>(times.size());
}

}  // namespace
std::vector<int> trackBeats(const Series& beatEnv, double periodFrames) {
  const auto n = static_cast<long>(beatEnv.size());
  if (n == 0) return {};
  const double P = periodFrames;

  // Local score: the envelope in units of its RMS, blurred by a Gaussian of P/32 frames so that
  // a beat a frame or two off still scores.
  double sq = 0.0;
  for (float v : beatEnv) sq += static_cast<double>(v) * v;
  double rms = std::sqrt(sq / static_cast<double>(n));
  if (rms == 0) rms = 1.0;
  Series norm(beatEnv.size());
  for (long i = 0; i < n; ++i) norm[i] = static_cast<float>(beatEnv[i] / rms);
  // Offsets and lags beyond the series reach only zeros or nothing, so capping them at the
  // series length changes no value and keeps an absurdly slow requested tempo cheap.
  const long radius = std::min(n, static_cast<long>(roundHalfUp(P)));
  std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
  for (long j = -radius; j <= radius; ++j) {
    const double z = 32.0 * static_cast<double>(j) / P;
    kernel[static_cast<std::size_t>(j + radius)] = std::exp(-0.5 * z * z);
  }
  Series local(beatEnv.size());
  for (long i = 0; i < n; ++i) {
    const long j0 = std::max(-radius, -i), j1 = std::min(radius, n - 1 - i);
    double s = 0.0;
    for (long j = j0; j <= j1; ++j) s += norm[i + j] * kernel[static_cast<std::size_t>(j + radius)];
    local[i] = static_cast<float>(s);
  }

  float peakStart = 0.0f;
  for (long i = 0; i < std::min<long>(n, 2000); ++i) peakStart = std::max(peakStart, local[i]);
  const double threshold = 0.01 * peakStart;

  // Forward pass: best predecessor between half and twice the period, penalised by the log
  // of its deviation from the period (tightness 120).
  const long minLag = std::min(n, std::max<long>(1, static_cast<long>(roundHalfUp(0.5 * P))));
  const long maxLag = std::max(minLag, std::min(n, static_cast<long>(roundHalfUp(2.0 * P))));
  std::vector<double> penalty(static_cast<std::size_t>(maxLag + 1), 0.0);
  for (long L = minLag; L <= maxLag; ++L) {
    const double z = std::log(static_cast<double>(L) / P);
    penalty[static_cast<std::size_t>(L)] = 120.0 * z * z;
  }
  Series cumulative(beatEnv.size());
  std::vector<long> pred(beatEnv.size(), -1);
  bool started = false;
  for (long h = 0; h < n; ++h) {
    if (!started) {
      cumulative[h] = local[h];
      if (local[h] > threshold) started = true;
      continue;
    }
    double best = -std::numeric_limits<double>::infinity();
    long from = -1;
    const long lastLag = std::min(maxLag, h);
    for (long L = minLag; L <= lastLag; ++L) {
      const double v = cumulative[h - L] - penalty[static_cast<std::size_t>(L)];
      if (v > best) {
        best = v;
        from = h - L;
      }
    }
    if (from < 0) {
      cumulative[h] = local[h];
    } else {
      cumulative[h] = static_cast<float>(local[h] + best);
      pred[h] = from;
    }
  }

  // End on the last strong peak of the cumulative score; a weak tail is not a beat.
  std::vector<long> peaks;
  Series peakValues;
  for (long h = 1; h + 1 < n; ++h)
    if (cumulative[h] >= cumulative[h - 1] && cumulative[h] > cumulative[h + 1]) {
      peaks.push_back(h);
      peakValues.push_back(cumulative[h]);
    }
  long end = n - 1;
  if (!peaks.empty()) {
    const double M = signal::quantile(peakValues, 0.5);
    end = peaks.back();
    for (std::size_t i = peaks.size(); i-- > 0;)
      if (peakValues[i] > 0.5 * M) {
        end = peaks[i];
        break;
      }
  }

  std::vector<int> path;
  for (long h = end; h >= 0; h = pred[h]) path.push_back(static_cast<int>(h));
  std::reverse(path.begin(), path.end());

  // Trim quiet beats the tracker ran through before the music starts and after it stops.
  double pathSq = 0.0;
  for (int h : path) pathSq += static_cast<double>(local[h]) * local[h];
  const double cut = 0.35 * std::sqrt(pathSq / static_cast<double>(path.size()));
  std::size_t lo = 0, hi = path.size();
  while (hi - lo > 1 && local[path[lo]] < cut) ++lo;
  while (hi - lo > 1 && local[path[hi - 1]] < cut) --hi;
  return {path.begin() + static_cast<std::ptrdiff_t>(lo), path.begin() + static_cast<std::ptrdiff_t>(hi)};
}

BeatGridFit fitBeatGrid(const std::vector<double>& times, double periodFrames) {
  BeatGridFit fit;
  const std::size_t n = times.size();
  const double guess = periodFrames / kFrameRate;
  if (n == 0) {
    fit.period = guess;
    return fit;
  }
  // Beat numbers count skipped beats, so a gap in the tracking does not bend the line.
  fit.beatNumbers.assign(n, 0);
  for (std::size_t i = 1; i < n; ++i)
    fit.beatNumbers[i] =
        fit.beatNumbers[i - 1] + std::max(1L, static_cast<long>(roundHalfUp((times[i] - times[i - 1]) / guess)));

  std::vector<std::size_t> set(n);
  for (std::size_t i = 0; i < n; ++i) set[i] = i;
  double a = 0, T = guess;
  leastSquaresLine(times, fit.beatNumbers, set, guess, a, T);
  std::vector<double> res;
  std::vector<std::size_t> kept;
  // Drop outliers (a tracked off-beat, a fill) and refit, at most three times.
  for (int iter = 0; iter < 3; ++iter) {
    res.clear();
    for (std::size_t i : set) res.push_back(std::fabs(times[i] - (a + T * static_cast<double>(fit.beatNumbers[i]))));
    const double limit = std::max(kConstantGridResidual, 2.0 * static_cast<double>(signal::quantile(res, 0.8)));
    kept.clear();
    for (std::size_t j = 0; j < set.size(); ++j)
      if (res[j] <= limit) kept.push_back(set[j]);
    if (kept.size() < 8 || kept.size() == set.size()) break;
    set.swap(kept);
    leastSquaresLine(times, fit.beatNumbers, set, guess, a, T);
  }
  fit.period = T;
  fit.phase = a;
  fit.residuals.resize(n);
  std::vector<double> absRes(n);
  for (std::size_t i = 0; i < n; ++i) {
    fit.residuals[i] = times[i] - (a + T * static_cast<double>(fit.beatNumbers[i]));
    absRes[i] = std::fabs(fit.residuals[i]);
  }
  fit.p90 = signal::quantile(absRes, 0.9);
  fit.p50 = signal::quantile(absRes, 0.5);
  return fit;
}

double gridMean(const Series& e, double phase, double period, double end) {
  if (!(period > 0)) return 0.0;
  const double first = phase - std::floor(phase / period) * period;
  double sum = 0.0;
  long count = 0;
  for (long m = 0;; ++m) {
    const double t = first + static_cast<double>(m) * period;
    if (!(t < end)) break;
    sum += valueAt(e, t);
    ++count;
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

std::optional<ConstantGrid> searchConstantGrid(const Series& g, double tempo0, double duration) {
  if (!(tempo0 > 0 && std::isfinite(tempo0))) return std::nullopt;
  constexpr double kRange = 0.006;  // how far the tracked tempo may be off, relative
  constexpr double kPhaseStep = 0.002;
  std::vector<double> tempos;
  for (int i = -12; i <= 12; ++i) tempos.push_back(tempo0 * (1.0 + 0.0005 * i));
  const double whole = roundHalfUp(tempo0), half = roundHalfUp(2.0 * tempo0) / 2.0;
  if (std::fabs(whole - tempo0) <= kRange * tempo0) tempos.push_back(whole);
  if (std::fabs(half - tempo0) <= kRange * tempo0) tempos.push_back(half);

  ConstantGrid best;
  double bestScore = -std::numeric_limits<double>::infinity();
  for (double bpm : tempos) {
    const double T = secondsPerBeat(bpm);
    for (int k = 0;; ++k) {
      const double phi = kPhaseStep * k;
      if (!(phi < T)) break;
      const double score = gridMean(g, phi, T, duration);
      if (score > bestScore) {
        bestScore = score;
        best.period = T;
        best.phase = phi;
        best.bpm = bpm;
      }
    }
  }
  if (!(bestScore > -std::numeric_limits<double>::infinity())) return std::nullopt;

  // The grid must also hold locally: in every 8 s window with clear beats, the best offset of
  // the grid from the envelope's peaks stays small.
  const double T = best.period, a = best.phase;
  std::vector<double> offsets;
  for (int w = 0;; ++w) {
    const double s = 4.0 * w;
    if (s + 8.0 > duration) break;
    const double first = a + std::ceil((s - a) / T) * T;
    double bestMean = -std::numeric_limits<double>::infinity(), bestOffset = 0.0;
    for (int k = 0;; ++k) {
      const double o = -0.5 * T + kPhaseStep * k;
      if (!(o < 0.5 * T)) break;
      double sum = 0.0;
      long count = 0;
      for (long m = 0;; ++m) {
        const double t = first + o + static_cast<double>(m) * T;
        if (!(t < s + 8.0)) break;
        sum += valueAt(g, t);
        ++count;
      }
      const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
      if (mean > bestMean) {
        bestMean = mean;
        bestOffset = o;
      }
    }
    if (bestMean > 0.15) offsets.push_back(std::fabs(bestOffset));
  }
  if (offsets.size() < 4) return std::nullopt;
  best.p90 = signal::quantile(offsets, 0.9);
  best.p50 = signal::quantile(offsets, 0.5);
  if (!(best.p90 < 0.035)) return std::nullopt;
  return best;
}

SnappedTempo snapTempo(double bpm, double period, double phase, const std::vector<double>& times,
                       const std::vector<long>& beatNumbers) {
  long K = beatNumbers.empty() ? 1 : beatNumbers.back();
  if (K == 0) K = 1;
  for (double step : {1.0, 0.5}) {
    const double R = roundHalfUp(bpm / step) * step;
    if (!(std::fabs(R - bpm) < 0.06)) continue;
    const double candPeriod = secondsPerBeat(R);
    // The rounded tempo must not drift more than 20 ms from the fitted grid by the last beat.
    if (static_cast<double>(K) * std::fabs(candPeriod - period) < 0.02)
      return {R, candPeriod, meanPhase(times, beatNumbers, candPeriod), true};
  }
  return {bpm, period, phase, false};
}

std::vector<double> smoothBeats(const std::vector<double>& times) {
  const auto n = static_cast<long>(times.size());
  std::vector<double> out(times.size());
  for (long i = 0; i < n; ++i) {
    const long lo = std::max(0L, i - 3), hi = std::min(n - 1, i + 3);
    double c = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (long j = lo; j <= hi; ++j) {
      const double x = static_cast<double>(j - i), y = times[static_cast<std::size_t>(j)];
      c += 1;
      sx += x;
      sy += y;
      sxy += x * y;
      sxx += x * x;
    }
    double den = c * sxx - sx * sx;
    if (den == 0) den = 1.0;
    const double slope = (c * sxy - sx * sy) / den;
    out[static_cast<std::size_t>(i)] = (sy - slope * sx) / c;
  }
  return out;
}

namespace {

// How far the tracked beats sit from the nearest line of a grid: the median and the 90th
// percentile of the distances, in seconds.
GridFit fitOfGrid(const std::vector<double>& times, double phase, double period) {
  std::vector<double> off(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double k = std::round((times[i] - phase) / period);
    off[i] = std::fabs(times[i] - (phase + k * period));
  }
  return GridFit{signal::quantile(off, 0.5), signal::quantile(off, 0.9)};
}

// Tracked frames are whole frames late or early by up to half a frame: the offset within
// ±40 ms, to the millisecond, that puts the grid best onto the drums (the first of equals).
double bestPhaseOffset(const Series& gridEnv, double phase, double period, double duration) {
  double bestScore = -std::numeric_limits<double>::infinity(), bestOffset = 0.0;
  for (int ms = -40; ms <= 40; ++ms) {
    const double o = ms / 1000.0;
    const double score = gridMean(gridEnv, phase + o, period, duration);
    if (score > bestScore) {
      bestScore = score;
      bestOffset = o;
    }
  }
  return bestOffset;
}

// Constant-tempo beats: every period from the first grid line at or after 0 to the first at or
// after the song's end.
std::vector<double> constantBeats(double phase, double period, double duration) {
  std::vector<double> beats;
  const double first = phase - std::floor(phase / period) * period;
  for (long m = 0;; ++m) {
    const double t = first + static_cast<double>(m) * period;
    if (!(t < duration + period)) break;
    beats.push_back(t);
  }
  return beats;
}

// Live-tempo beats: the given ones, extended back towards 0 by their first interval and on past
// the song's end by their last (by `period` should either interval not be positive).
std::vector<double> extendBeats(const std::vector<double>& beats, double period, double duration) {
  const std::size_t n = beats.size();
  double d1 = n > 1 ? beats[1] - beats[0] : period;
  double d2 = n > 1 ? beats[n - 1] - beats[n - 2] : period;
  if (!(d1 > 0)) d1 = period;
  if (!(d2 > 0)) d2 = period;
  std::vector<double> before;
  for (long m = 1;; ++m) {
    const double t = beats.front() - static_cast<double>(m) * d1;
    if (!(t > -0.000001)) break;
    before.push_back(t);
  }
  std::vector<double> out(before.rbegin(), before.rend());
  out.insert(out.end(), beats.begin(), beats.end());
  for (long m = 1;; ++m) {
    const double t = beats.back() + static_cast<double>(m) * d2;
    if (!(t < duration + d2)) break;
    out.push_back(t);
  }
  return out;
}

// Tracked beat times at a period of `periodFrames`.
std::vector<double> trackedTimes(const Series& beatEnv, double periodFrames) {
  const std::vector<int> frames = trackBeats(beatEnv, periodFrames);
  std::vector<double> times(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) times[i] = frames[i] / kFrameRate;
  return times;
}

// The grid the song itself gives: induced tempo, tracked beats, a constant grid where they keep
// one period, else the smoothed tracked beats.
BeatGrid detectedGrid(const Series& beatEnv, const Series& gridEnv, double duration) {
  const TempoEstimate est = estimateTempo(beatEnv);
  double bpm = est.bpm;
  const double periodFrames = est.periodFrames;

  const std::vector<double> times = trackedTimes(beatEnv, periodFrames);

  std::optional<BeatGridFit> fit;
  if (times.size() > 8) fit = fitBeatGrid(times, periodFrames);

  // Tracked beats that stray may still sit on a constant grid that the tracker wandered off.
  if (fit && fit->p90 >= kConstantGridResidual) {
    if (auto grid = searchConstantGrid(gridEnv, bpm, duration)) {
      fit->period = grid->period;
      fit->phase = grid->phase;
      fit->p90 = grid->p90;
      fit->p50 = grid->p50;
      for (std::size_t i = 0; i < times.size(); ++i) {
        fit->beatNumbers[i] = static_cast<long>(roundHalfUp((times[i] - fit->phase) / fit->period));
        fit->residuals[i] = times[i] - (fit->phase + fit->period * static_cast<double>(fit->beatNumbers[i]));
      }
      fit->fromSearch = true;
    }
  }

  BeatGrid out;
  double period = 0, phase = 0;
  if (!fit) {
    out.constantTempo = true;
    period = secondsPerBeat(bpm);
    phase = times.empty() ? 0.0 : times.front();
  } else {
    period = fit->period;
    phase = fit->phase;
    bpm = bpmOfPeriod(period);
    out.constantTempo = fit->p90 < kConstantGridResidual;
    out.gridFit = GridFit{fit->p50, fit->p90};
  }

  if (out.constantTempo && fit) {
    const SnappedTempo snap = snapTempo(bpm, period, phase, times, fit->beatNumbers);
    bpm = snap.bpm;
    period = snap.period;
    phase = snap.phase + bestPhaseOffset(gridEnv, snap.phase, period, duration);
  }

  if (out.constantTempo) {
    out.beatTimes = constantBeats(phase, period, duration);
  } else {
    const std::vector<double> smooth = smoothBeats(times);
    out.beatTimes = extendBeats(smooth, period, duration);
    bpm = 60.0 * static_cast<double>(smooth.size() - 1) / (smooth.back() - smooth.front());
  }
  out.bpm = bpm;
  out.beatPeriod = period;
  return out;
}

// The detected grid at 2^octave times its tempo: the detected beats with evenly spaced beats
// between them, or every 2^-octave-th of them, starting where the drums are strongest. The grid
// still sits where the song's beats are, so it keeps the detected fit.
BeatGrid scaledGrid(const BeatGrid& detected, int octave, double bpm, const Series& gridEnv, double duration) {
  BeatGrid out = detected;
  out.bpm = bpm;
  const double factor = std::ldexp(1.0, octave);
  out.beatPeriod = detected.beatPeriod / factor;
  const std::vector<double>& beats = detected.beatTimes;
  if (beats.size() < 2) {
    out.beatTimes = constantBeats(beats.empty() ? 0.0 : beats.front(), out.beatPeriod, duration);
    return out;
  }
  std::vector<double> scaled;
  if (octave > 0) {
    const long parts = 1L << octave;
    for (std::size_t i = 0; i + 1 < beats.size(); ++i)
      for (long k = 0; k < parts; ++k)
        scaled.push_back(beats[i] + (beats[i + 1] - beats[i]) * static_cast<double>(k) / static_cast<double>(parts));
    scaled.push_back(beats.back());
  } else {
    const std::size_t step = std::size_t{1} << static_cast<unsigned>(-octave);
    std::size_t from = 0;
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t o = 0; o < step && o < beats.size(); ++o) {
      double sum = 0.0;
      long count = 0;
      for (std::size_t i = o; i < beats.size(); i += step, ++count) sum += valueAt(gridEnv, beats[i]);
      const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
      if (mean > best) {
        best = mean;
        from = o;
      }
    }
    for (std::size_t i = from; i < beats.size(); i += step) scaled.push_back(beats[i]);
  }
  if (detected.constantTempo) {
    out.beatTimes = constantBeats(scaled.front(), out.beatPeriod, duration);
  } else {
    // Trim what lies past the end, then extend again at the new spacing.
    while (scaled.size() > 2 && scaled[scaled.size() - 2] >= duration) scaled.pop_back();
    out.beatTimes = scaled.size() > 1 ? extendBeats(scaled, out.beatPeriod, duration) : scaled;
  }
  return out;
}

// A grid at exactly `bpm`, a tempo that is not the detected one times a power of two. A steady
// song gets a constant grid at that tempo through the beats tracked at it, nudged onto the drums; a song
// whose tempo drifts gets its beats tracked around that tempo. Either way the fit tells how far
// the beats tracked at that tempo lie from the grid, so a tempo the song does not have shows.
BeatGrid typedGrid(const BeatGrid& detected, double bpm, const Series& beatEnv, const Series& gridEnv,
                   double duration) {
  BeatGrid out;
  out.bpm = bpm;
  out.beatPeriod = secondsPerBeat(bpm);
  out.constantTempo = detected.constantTempo;
  const double periodFrames = framesPerBeat(bpm);
  const std::vector<double> times = trackedTimes(beatEnv, periodFrames);
  const double period = out.beatPeriod;
  if (out.constantTempo || times.size() < 2) {
    out.constantTempo = true;
    double phase = times.empty() ? 0.0 : times.front();
    if (times.size() > 8) {
      // The grid goes through the beats tracked at that tempo, as near as one period allows.
      const BeatGridFit fit = fitBeatGrid(times, periodFrames);
      phase = meanPhase(times, fit.beatNumbers, period);
      phase += bestPhaseOffset(gridEnv, phase, period, duration);
      out.gridFit = fitOfGrid(times, phase, period);
    } else {
      // Too few beats to go by: where the drums sit best on the grid.
      double bestScore = -std::numeric_limits<double>::infinity();
      for (long k = 0;; ++k) {
        const double phi = kTypedPhaseStep * static_cast<double>(k);
        if (!(phi < period)) break;
        const double score = gridMean(gridEnv, phi, period, duration);
        if (score > bestScore) {
          bestScore = score;
          phase = phi;
        }
      }
    }
    out.beatTimes = constantBeats(phase, period, duration);
    return out;
  }
  const std::vector<double> smooth = smoothBeats(times);
  out.beatTimes = extendBeats(smooth, period, duration);
  if (times.size() > 8) {
    const BeatGridFit fit = fitBeatGrid(times, periodFrames);
    out.gridFit = GridFit{fit.p50, fit.p90};
  }
  return out;
}

}  // namespace

std::optional<int> octaveOf(double requestedBpm, double detectedBpm) {
  if (!(requestedBpm > 0 && detectedBpm > 0)) return std::nullopt;
  const double ratio = requestedBpm / detectedBpm;
  const int octave = static_cast<int>(std::lround(std::log2(ratio)));
  if (std::abs(octave) > kMaxTempoOctaves) return std::nullopt;
  const double exact = std::ldexp(detectedBpm, octave);
  if (std::fabs(requestedBpm - exact) > 1e-9 * exact) return std::nullopt;
  return octave;
}

BeatGrid computeBeatGrid(const Envelopes& envs, double duration, std::optional<double> requestedBpm) {
  // A tempo that is not positive has no grid: detect instead.
  const bool useRequested = requestedBpm && *requestedBpm > 0 && std::isfinite(*requestedBpm);
  const Series beatEnv = beatEnvelope(envs);
  const Series gridEnv = gridEnvelope(envs);
  BeatGrid detected = detectedGrid(beatEnv, gridEnv, duration);
  if (!useRequested) return detected;
  const double requested = *requestedBpm;
  // Halving or doubling what was heard keeps the heard beats, so that halving and doubling again
  // comes back to the very same grid.
  if (const std::optional<int> octave = octaveOf(requested, detected.bpm)) {
    if (*octave == 0) return detected;
    return scaledGrid(detected, *octave, requested, gridEnv, duration);
  }
  return typedGrid(detected, requested, beatEnv, gridEnv, duration);
}

}  // namespace nw::analysis
