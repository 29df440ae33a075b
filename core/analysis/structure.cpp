// Song structure: act, meter and downbeats, bars, sections and their statistics.
//
// Act: the frames whose smoothed `loud` lies within 30 dB of the song's 99th percentile;
// actStart/actEnd are the first/last of them in seconds (0 / duration when none).
// Meter: evidence per beat = kick peak + 0.6 · hit peak (±40 ms) + 1.8 · chroma change
// (1 − cosine of the unit chroma profiles of the beat-long spans before and after it); a phase's
// contrast is its in-act beats' mean evidence less the others'; three beats win only when their
// best contrast is 1.35 times four's and above 0.05.
// Downbeats: the phase that several cues agree on, each cue's contrast in units of its spread:
// that accent evidence, the snare on the next beat rather than this one, a cymbal ringing on
// (bright bands' median rising, the strongest rises only), the low band's spectrum changing shape
// (a new bass note under an unchanging kick), a jump of 3 dB or more between the bar-long levels
// on either side (a section boundary), a strong beat after a beat of silence, and the bass layer
// striking a note.
// Sections: 29 features per bar (12 band levels of log mel, 0.6 · chroma, kick/snare/hat/
// melody activity, loud / 10), standardised across bars; cosine similarity of all bar pairs;
// Foote novelty with a Gaussian checkerboard (σ 2.4 bars, 8 × 8); local novelty peaks above
// mean + 0.25 σ, favoured on 2/4/8-bar multiples from the act start, accepted best first at
// least max(4 bars, 8 s) apart. Per section: loud (dB), drums, hats, layer levels (dB of the
// power relative to the song's mel peak) and activity, intensity 0..1 from relative loudness
// (0 at 14 dB below the loudest section), drums and hats, a level name, a letter label shared
// by alike sections, build-up and drop flags. Silence: `loud` is −100 dB throughout, the act is
// the whole song, and every bar looks alike.

#include "core/analysis/structure.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/signal/frames.h"
#include "core/signal/mel.h"
#include "core/signal/stats.h"

namespace nw::analysis {

using signal::kFrameRate;

namespace {

constexpr double kActWindowDb = 30.0;
constexpr int kStructureBandCount = 12;
constexpr double kStructureEdgesHz[kStructureBandCount + 1] = {30,   80,   160,  300,  500,  800,  1200,
                                                               1800, 2700, 4000, 6000, 8500, 11000};
constexpr double kChromaWeight = 0.6;
constexpr int kNoveltyReach = 4;              // the kernel spans bars i-4 .. i+3
constexpr double kNoveltyTwoSigmaSq = 11.52;  // 2 · 2.4²
constexpr double kLabelSimilarity = 0.85;

// The downbeat cues and their weights. Each cue's phase contrast is measured in units of its own
// spread, so the weights compare how far each cue is trusted, not its scale. The accents of the
// kick, the hits and the harmony weigh most: a song whose first beat is clearly accented keeps
// the phase they give; the other cues decide where every beat sounds alike.
constexpr double kAccentWeight = 1.0;
constexpr double kBackbeatWeight = 0.5;  // the snare on 2 and 4 tells 1 and 3 from the others
constexpr double kBassWeight = 0.5;
constexpr double kChangeWeight = 0.5;
constexpr double kCymbalWeight = 0.4;  // hats and snare tails blur it on songs without cymbals
constexpr double kEntryWeight = 0.4;   // a pickup may come first
// A bass note is struck on the downbeat more than elsewhere: in a waltz without drums the "oom"
// is all that tells 1 from the louder chords on 2 and 3.
constexpr double kLowOnsetWeight = 0.5;
constexpr double kBassLowHz = 30.0, kBassHighHz = 300.0;
constexpr double kCymbalLowHz = 5000.0, kCymbalHighHz = 11000.0;
constexpr double kCymbalQuantile = 0.9;  // the brightest rises only: cymbals mark phrases, not beats
constexpr double kSectionJumpDb = 3.0;   // a change of level between whole bars that reads as a new section
constexpr double kEntryMargin = 0.05;    // s before the beat where its own attack may already sound

struct FrameSpan {
  std::size_t f0 = 0, f1 = 0;
};

// A bar's frames: at least one frame even when the bar is shorter than a frame.
FrameSpan barFrames(const Bar& bar, int nFrames) {
  const double f0 = std::max(0.0, std::floor(bar.start * kFrameRate));
  const double f1 = std::min(static_cast<double>(nFrames), std::max(f0 + 1, std::ceil(bar.end * kFrameRate)));
  if (f1 <= f0) return {0, 0};
  return {static_cast<std::size_t>(f0), static_cast<std::size_t>(f1)};
}

FrameSpan sectionFrames(double start, double end, int nFrames) {
  const double f0 = std::max(0.0, std::floor(start * kFrameRate));
  const double f1 = std::min(static_cast<double>(nFrames), std::ceil(end * kFrameRate));
  if (f1 <= f0) return {0, 0};
  return {static_cast<std::size_t>(f0), static_cast<std::size_t>(f1)};
}

double mean(const Series& s, FrameSpan span) { return signal::meanOf(s, span.f0, std::min(span.f1, s.size())); }

// Boundary preference by distance from the act's start: phrases run in 8, 4 and 2 bars.
double phraseWeight(int bars) {
  const int d = std::abs(bars);
  if (d % 8 == 0) return 1.3;
  if (d % 4 == 0) return 1.15;
  if (d % 2 == 0) return 1.0;
  return 0.85;
}

std::array<std::pair<int, int>, kStructureBandCount> structureBands(const std::vector<float>& centers) {
  std::array<std::pair<int, int>, kStructureBandCount> bands{};
  for (int k = 0; k < kStructureBandCount; ++k)
    bands[static_cast<std::size_t>(k)] = signal::bandRange(centers, kStructureEdgesHz[k], kStructureEdgesHz[k + 1]);
  return bands;
}

BarFeatures featuresOf(const AnalysisRecord& rec, const StructureInputs& in,
                       const std::array<std::pair<int, int>, kStructureBandCount>& bands, const Bar& bar) {
  BarFeatures v{};
  const FrameSpan span = barFrames(bar, rec.nFrames);
  const signal::Matrix& logMel = *in.logMel;
  for (int k = 0; k < kStructureBandCount; ++k) {
    const auto [b0, b1] = bands[static_cast<std::size_t>(k)];
    double sum = 0.0;
    for (std::size_t f = span.f0; f < span.f1; ++f) {
      const float* row = logMel.row(f);
      for (int b = b0; b < b1; ++b) sum += row[b];
    }
    const double cells = static_cast<double>(span.f1 - span.f0) * (b1 - b0);
    v[static_cast<std::size_t>(k)] = cells > 0 ? sum / cells : 0.0;
  }
  const Chroma12 chroma = chromaProfile(*in.chroma, bar.start, bar.end);
  for (int c = 0; c < 12; ++c)
    v[static_cast<std::size_t>(12 + c)] = kChromaWeight * chroma[static_cast<std::size_t>(c)];
  v[24] = mean(rec.envs[Env::Kick], span);
  v[25] = mean(rec.envs[Env::Snare], span);
  v[26] = mean(rec.envs[Env::Hat], span);
  v[27] = mean(rec.envs[Env::Melody], span);
  v[28] = mean(rec.loud, span) / 10.0;
  return v;
}

}  // namespace

void computeAct(AnalysisRecord& rec) {
  const double p = signal::quantile(rec.loud, 0.99);
  long first = -1, last = -1;
  for (std::size_t f = 0; f < rec.loud.size(); ++f)
    if (rec.loud[f] > p - kActWindowDb) {
      if (first < 0) first = static_cast<long>(f);
      last = static_cast<long>(f);
    }
  rec.actStart = first >= 0 ? first / kFrameRate : 0.0;
  rec.actEnd = last >= 0 ? last / kFrameRate : rec.duration;
}

Chroma12 chromaProfile(const signal::Matrix& chroma, double t0, double t1) {
  Chroma12 sum{};
  const double f0 = std::max(0.0, std::floor(t0 * kFrameRate));
  const double f1 = std::min(static_cast<double>(chroma.frames), std::ceil(t1 * kFrameRate));
  for (double f = f0; f < f1; f += 1) {
    const float* row = chroma.row(static_cast<std::size_t>(f));
    for (std::size_t c = 0; c < 12; ++c) sum[c] += row[c];
  }
  double len = 0.0;
  for (double v : sum) len += v * v;
  len = std::sqrt(len);
  if (len == 0.0) len = 1.0;
  for (double& v : sum) v /= len;
  return sum;
}

double downbeatEvidence(const AnalysisRecord& rec, const signal::Matrix& chroma, std::size_t beat) {
  const std::vector<double>& bt = rec.beatTimes;
  const double t = bt[beat];
  const double span = beat + 1 < bt.size() ? bt[beat + 1] - t : rec.beatPeriod;
  const Chroma12 before = chromaProfile(chroma, t - span, t);
  const Chroma12 after = chromaProfile(chroma, t, t + span);
  double dot = 0.0;
  for (std::size_t c = 0; c < 12; ++c) dot += before[c] * after[c];
  const double change = 1.0 - dot;
  return signal::envelopePeak(rec.envs[Env::Kick], t, 0.04) + 0.6 * signal::envelopePeak(rec.envs[Env::Hit], t, 0.04) +
         1.8 * change;
}

double phaseContrast(const std::vector<double>& evidence, const std::vector<double>& beatTimes, int meter, int phase,
                     double actStart, double actEnd) {
  double inSum = 0.0, outSum = 0.0;
  int inCount = 0, outCount = 0;
  for (std::size_t i = 0; i < beatTimes.size() && i < evidence.size(); ++i) {
    if (beatTimes[i] < actStart || beatTimes[i] > actEnd) continue;
    if (static_cast<int>(i % static_cast<std::size_t>(meter)) == phase) {
      inSum += evidence[i];
      ++inCount;
    } else {
      outSum += evidence[i];
      ++outCount;
    }
  }
  return inSum / (inCount > 0 ? inCount : 1) - outSum / (outCount > 0 ? outCount : 1);
}

BarPhase bestBarPhase(const std::vector<double>& evidence, const std::vector<double>& beatTimes, int meter,
                      double actStart, double actEnd) {
  BarPhase best;
  for (int p = 0; p < meter; ++p) {
    const double contrast = phaseContrast(evidence, beatTimes, meter, p, actStart, actEnd);
    if (p == 0 || contrast > best.contrast) best = {p, contrast};
  }
  return best;
}

int meterFromContrasts(double contrast3, double contrast4) {
  return (contrast3 > 1.35 * contrast4 && contrast3 > 0.05) ? 3 : 4;
}

namespace {

// Mean of log mel over bands [b0, b1) and frames of [t0, t1), clipped to the song.
double bandLevel(const signal::Matrix& logMel, int b0, int b1, double t0, double t1) {
  const double f0 = std::max(0.0, std::floor(t0 * kFrameRate));
  const double f1 = std::min(static_cast<double>(logMel.frames), std::ceil(t1 * kFrameRate));
  if (f1 <= f0 || b1 <= b0) return 0.0;
  double sum = 0.0;
  for (double f = f0; f < f1; f += 1) {
    const float* row = logMel.row(static_cast<std::size_t>(f));
    for (int b = b0; b < b1; ++b) sum += row[b];
  }
  return sum / ((f1 - f0) * (b1 - b0));
}

// The median over the frames of [t0, t1) of the mean log mel of bands [b0, b1).
double bandMedian(const signal::Matrix& logMel, int b0, int b1, double t0, double t1) {
  const double f0 = std::max(0.0, std::floor(t0 * kFrameRate));
  const double f1 = std::min(static_cast<double>(logMel.frames), std::ceil(t1 * kFrameRate));
  if (f1 <= f0 || b1 <= b0) return 0.0;
  std::vector<double> levels;
  for (double f = f0; f < f1; f += 1) {
    const float* row = logMel.row(static_cast<std::size_t>(f));
    double sum = 0.0;
    for (int b = b0; b < b1; ++b) sum += row[b];
    levels.push_back(sum / (b1 - b0));
  }
  return signal::quantile(levels, 0.5);
}

// The level of every band of [b0, b1) over [t0, t1), less their mean: the shape of the band's spectrum.
std::vector<double> bandShape(const signal::Matrix& logMel, int b0, int b1, double t0, double t1) {
  std::vector<double> v;
  for (int b = b0; b < b1; ++b) v.push_back(bandLevel(logMel, b, b + 1, t0, t1));
  double mu = 0.0;
  for (double x : v) mu += x;
  if (!v.empty()) mu /= static_cast<double>(v.size());
  for (double& x : v) x -= mu;
  return v;
}

double meanLoud(const AnalysisRecord& rec, double t0, double t1) {
  const double f0 = std::max(0.0, std::floor(t0 * kFrameRate));
  const double f1 = std::min(static_cast<double>(rec.loud.size()), std::ceil(t1 * kFrameRate));
  return f1 > f0 ? signal::meanOf(rec.loud, static_cast<std::size_t>(f0), static_cast<std::size_t>(f1)) : -100.0;
}

}  // namespace

DownbeatCues downbeatCues(const AnalysisRecord& rec, const StructureInputs& in, int meter) {
  const std::vector<double>& bt = rec.beatTimes;
  const std::size_t n = bt.size();
  const std::size_t reach = static_cast<std::size_t>(std::max(1, meter) - 1);
  DownbeatCues c;
  c.accent.assign(n, 0.0);
  c.backbeat.assign(n, 0.0);
  c.crash.assign(n, 0.0);
  c.bass.assign(n, 0.0);
  c.change.assign(n, 0.0);
  c.entry.assign(n, 0.0);
  c.lowOnset.assign(n, 0.0);
  // Without the spectrum (records built by hand) the bass and cymbal cues stay silent.
  const bool spectrum = in.logMel && in.centers;
  const auto [low0, low1] = spectrum ? signal::bandRange(*in.centers, kBassLowHz, kBassHighHz) : std::pair{0, 0};
  const auto [high0, high1] = spectrum ? signal::bandRange(*in.centers, kCymbalLowHz, kCymbalHighHz) : std::pair{0, 0};
  const signal::Matrix empty;
  const signal::Matrix& logMel = spectrum ? *in.logMel : empty;
  const auto span = [&](std::size_t i) { return i + 1 < n ? bt[i + 1] - bt[i] : rec.beatPeriod; };
  const auto peak = [&](Env e, std::size_t i) { return i < n ? signal::envelopePeak(rec.envs[e], bt[i], 0.04) : 0.0; };
  // Only the beat where a series peaks within a bar's reach counts: its neighbours hear part of
  // the same event.
  const auto peakOnly = [&](const std::vector<double>& x, double floor, std::vector<double>& out) {
    for (std::size_t i = 0; i < n; ++i) {
      bool top = x[i] > 0 && x[i] >= floor;
      for (std::size_t k = i >= reach ? i - reach : 0; top && k < std::min(n, i + reach + 1); ++k)
        if (k != i && x[k] > x[i]) top = false;
      out[i] = top ? x[i] : 0.0;
    }
  };

  std::vector<double> ring(n), jump(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = bt[i];
    const double p = span(i);
    c.accent[i] = downbeatEvidence(rec, *in.chroma, i);
    c.lowOnset[i] = peak(Env::Bass, i);
    c.backbeat[i] = peak(Env::Snare, i + 1) - peak(Env::Snare, i);
    // A cymbal keeps ringing between the hits, where hats and snares have died away: the median
    // frame of the bright bands rises.
    ring[i] = bandMedian(logMel, high0, high1, t + 0.35 * p, t + p) - bandMedian(logMel, high0, high1, t - 0.65 * p, t);
    // The kick is the same on every beat; the bass note is what changes the low band's shape.
    const std::vector<double> before = bandShape(logMel, low0, low1, t - p, t);
    const std::vector<double> after = bandShape(logMel, low0, low1, t, t + p);
    double d = 0.0;
    for (std::size_t k = 0; k < before.size(); ++k) d += std::fabs(after[k] - before[k]);
    c.bass[i] = before.empty() ? 0.0 : d / static_cast<double>(before.size());
    // Bar-long levels on either side: whatever repeats inside a bar cancels out.
    const double bar = meter * p;
    jump[i] = std::fabs(meanLoud(rec, t, t + bar) - meanLoud(rec, t - bar, t));
  }
  peakOnly(ring, signal::quantile(ring, kCymbalQuantile), c.crash);
  peakOnly(jump, kSectionJumpDb, c.change);

  // A beat as strong as the song's accents that follows a beat of silence.
  const double silent = signal::quantile(rec.loud, 0.99) - kActWindowDb;
  std::vector<double> strength(n);
  for (std::size_t i = 0; i < n; ++i) strength[i] = peak(Env::Kick, i) + peak(Env::Hit, i);
  const double strong = 0.5 * signal::quantile(strength, 0.9);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = span(i);
    if (bt[i] - p >= 0 && strength[i] >= strong && meanLoud(rec, bt[i] - p, bt[i] - kEntryMargin) <= silent &&
        meanLoud(rec, bt[i], bt[i] + p) > silent)
      c.entry[i] = 1.0;
  }
  return c;
}

std::vector<double> cuePhaseScores(const std::vector<double>& cue, const std::vector<double>& beatTimes, int meter,
                                   double actStart, double actEnd) {
  std::vector<double> z(static_cast<std::size_t>(meter), 0.0);
  double mu = 0.0;
  int count = 0;
  for (std::size_t i = 0; i < beatTimes.size() && i < cue.size(); ++i)
    if (beatTimes[i] >= actStart && beatTimes[i] <= actEnd) {
      mu += cue[i];
      ++count;
    }
  if (count == 0) return z;
  mu /= count;
  double var = 0.0;
  for (std::size_t i = 0; i < beatTimes.size() && i < cue.size(); ++i)
    if (beatTimes[i] >= actStart && beatTimes[i] <= actEnd) var += (cue[i] - mu) * (cue[i] - mu);
  const double sd = std::sqrt(var / count);
  if (sd <= 1e-9) return z;
  for (int p = 0; p < meter; ++p)
    z[static_cast<std::size_t>(p)] = phaseContrast(cue, beatTimes, meter, p, actStart, actEnd) / sd;
  return z;
}

int bestDownbeatPhase(const DownbeatCues& cues, const std::vector<double>& beatTimes, int meter, double actStart,
                      double actEnd) {
  const std::pair<const std::vector<double>*, double> weighted[] = {
      {&cues.accent, kAccentWeight},    {&cues.backbeat, kBackbeatWeight}, {&cues.crash, kCymbalWeight},
      {&cues.bass, kBassWeight},        {&cues.change, kChangeWeight},     {&cues.entry, kEntryWeight},
      {&cues.lowOnset, kLowOnsetWeight}};
  std::vector<double> total(static_cast<std::size_t>(meter), 0.0);
  for (const auto& [cue, weight] : weighted) {
    const std::vector<double> z = cuePhaseScores(*cue, beatTimes, meter, actStart, actEnd);
    for (std::size_t p = 0; p < total.size(); ++p) total[p] += weight * z[p];
  }
  int best = 0;
  for (int p = 1; p < meter; ++p)
    if (total[static_cast<std::size_t>(p)] > total[static_cast<std::size_t>(best)]) best = p;
  return best;
}

void computeMeterAndBars(AnalysisRecord& rec, const StructureInputs& in, std::optional<int> requestedMeter) {
  std::vector<double> evidence(rec.beatTimes.size());
  for (std::size_t i = 0; i < evidence.size(); ++i) evidence[i] = downbeatEvidence(rec, *in.chroma, i);
  const BarPhase c4 = bestBarPhase(evidence, rec.beatTimes, 4, rec.actStart, rec.actEnd);
  const BarPhase c3 = bestBarPhase(evidence, rec.beatTimes, 3, rec.actStart, rec.actEnd);

  if (requestedMeter) {
    rec.meter = *requestedMeter >= 2 ? *requestedMeter : 4;
  } else {
    rec.meter = meterFromContrasts(c3.contrast, c4.contrast);
  }
  const int phaseMeter = rec.meter == 3 ? 3 : 4;
  rec.downPhase =
      bestDownbeatPhase(downbeatCues(rec, in, phaseMeter), rec.beatTimes, phaseMeter, rec.actStart, rec.actEnd) %
      rec.meter;

  rec.bars.clear();
  const auto n = static_cast<long long>(rec.beatTimes.size());
  for (long long i = rec.downPhase; i < n; i += rec.meter) {
    const double start = rec.beatTimes[static_cast<std::size_t>(i)];
    if (start > rec.duration) break;
    const double end = i + rec.meter < n ? rec.beatTimes[static_cast<std::size_t>(i + rec.meter)]
                                         : rec.beatTimes.back() + rec.beatPeriod;
    rec.bars.push_back({static_cast<int>(i), start, end});
  }
}

BarFeatures barFeatures(const AnalysisRecord& rec, const StructureInputs& in, const Bar& bar) {
  return featuresOf(rec, in, structureBands(*in.centers), bar);
}

std::vector<double> noveltyCurve(const std::vector<double>& similarity, int bars) {
  double weight[2 * kNoveltyReach][2 * kNoveltyReach];
  for (int a = -kNoveltyReach; a < kNoveltyReach; ++a)
    for (int b = -kNoveltyReach; b < kNoveltyReach; ++b) {
      const double sign = ((a < 0) == (b < 0)) ? 1.0 : -1.0;
      weight[a + kNoveltyReach][b + kNoveltyReach] =
          sign * std::exp(-((a + 0.5) * (a + 0.5) + (b + 0.5) * (b + 0.5)) / kNoveltyTwoSigmaSq);
    }
  std::vector<double> novelty(static_cast<std::size_t>(std::max(0, bars)));
  for (int i = 0; i < bars; ++i) {
    double sum = 0.0;
    for (int a = -kNoveltyReach; a < kNoveltyReach; ++a) {
      const int ia = i + a;
      if (ia < 0 || ia >= bars) continue;
      for (int b = -kNoveltyReach; b < kNoveltyReach; ++b) {
        const int ib = i + b;
        if (ib < 0 || ib >= bars) continue;
        sum += weight[a + kNoveltyReach][b + kNoveltyReach] *
               similarity[static_cast<std::size_t>(ia) * static_cast<std::size_t>(bars) + static_cast<std::size_t>(ib)];
      }
    }
    novelty[static_cast<std::size_t>(i)] = std::max(0.0, sum);
  }
  return novelty;
}

std::vector<int> sectionBoundaries(const std::vector<double>& novelty, int actBar, int meter, double beatPeriod) {
  const int n = static_cast<int>(novelty.size());
  double mu = 0.0, var = 0.0;
  for (double v : novelty) mu += v;
  if (n > 0) mu /= n;
  for (double v : novelty) var += (v - mu) * (v - mu);
  if (n > 0) var /= n;
  const double threshold = mu + 0.25 * std::sqrt(var);

  struct Candidate {
    int bar;
    double score;
  };
  std::vector<Candidate> candidates;
  for (int i = 2; i <= n - 3; ++i) {
    const double v = novelty[static_cast<std::size_t>(i)];
    bool peak = v >= threshold;
    for (int j = std::max(0, i - 2); peak && j <= std::min(n - 1, i + 2); ++j)
      if (novelty[static_cast<std::size_t>(j)] > v) peak = false;
    if (peak) candidates.push_back({i, v * phraseWeight(i - actBar)});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  // At least 4 bars and at least 8 s between boundaries.
  const double spacing = std::max(4.0, std::ceil(8.0 / (meter * beatPeriod)));
  std::vector<int> accepted;
  for (const Candidate& c : candidates) {
    bool farEnough = true;
    for (int a : accepted)
      if (std::abs(c.bar - a) < spacing) farEnough = false;
    if (farEnough) accepted.push_back(c.bar);
  }
  if (actBar > 0) {
    bool clearOfAct = true;
    for (int a : accepted)
      if (std::abs(a - actBar) < 2) clearOfAct = false;
    if (clearOfAct) accepted.push_back(actBar);
  }
  std::sort(accepted.begin(), accepted.end());
  std::vector<int> bounds;
  bounds.reserve(accepted.size() + 2);
  bounds.push_back(0);
  bounds.insert(bounds.end(), accepted.begin(), accepted.end());
  bounds.push_back(n);
  return bounds;
}

std::string labelLetter(int n) { return std::string(1, static_cast<char>('A' + (n % 26 + 26) % 26)); }

std::vector<std::string> sectionLabels(const std::vector<std::vector<double>>& vectors) {
  std::vector<std::string> labels(vectors.size());
  int fresh = 0;
  for (std::size_t s = 0; s < vectors.size(); ++s) {
    for (std::size_t e = 0; e < s && labels[s].empty(); ++e)
      if (vectors[e].size() == vectors[s].size() &&
          signal::cosineSimilarity(vectors[e].data(), vectors[s].data(), vectors[s].size()) > kLabelSimilarity)
        labels[s] = labels[e];
    if (labels[s].empty()) labels[s] = labelLetter(fresh++);
  }
  return labels;
}

SectionLevel levelOf(double intensity) {
  if (intensity >= 0.82) return SectionLevel::Peak;
  if (intensity >= 0.64) return SectionLevel::High;
  if (intensity >= 0.42) return SectionLevel::Mid;
  return SectionLevel::Calm;
}

void rateSections(std::vector<Section>& sections) {
  if (sections.empty()) return;
  double maxLoud = sections[0].loud, maxDrums = sections[0].drums, maxHats = sections[0].hats;
  for (const Section& s : sections) {
    maxLoud = std::max(maxLoud, s.loud);
    maxDrums = std::max(maxDrums, s.drums);
    maxHats = std::max(maxHats, s.hats);
  }
  if (maxDrums == 0) maxDrums = 1;
  if (maxHats == 0) maxHats = 1;
  for (Section& s : sections) {
    const double rel = signal::clamp(1.0 + (s.loud - maxLoud) / 14.0, 0.0, 1.0);
    s.intensity = signal::clamp(0.6 * rel + 0.28 * s.drums / maxDrums + 0.12 * s.hats / maxHats, 0.0, 1.0);
    s.level = levelOf(s.intensity);
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    Section& s = sections[i];
    s.buildup = i + 1 < sections.size() && sections[i + 1].intensity - s.intensity > 0.12 && s.end - s.start < 40.0;
    s.drop = i > 0 && s.intensity - sections[i - 1].intensity > 0.18;
  }
}

void computeSections(AnalysisRecord& rec, const StructureInputs& in) {
  rec.sections.clear();
  const int nb = static_cast<int>(rec.bars.size());
  if (nb == 0) {
    rec.preview = 0.3 * rec.duration;
    return;
  }
  const auto nbs = static_cast<std::size_t>(nb);

  // Standardised bar features, bar-major.
  const auto bands = structureBands(*in.centers);
  std::vector<double> feat(nbs * kBarFeatureCount);
  for (std::size_t i = 0; i < nbs; ++i) {
    const BarFeatures v = featuresOf(rec, in, bands, rec.bars[i]);
    std::copy(v.begin(), v.end(), feat.begin() + static_cast<std::ptrdiff_t>(i * kBarFeatureCount));
  }
  for (std::size_t k = 0; k < kBarFeatureCount; ++k) {
    double mu = 0.0;
    for (std::size_t i = 0; i < nbs; ++i) mu += feat[i * kBarFeatureCount + k];
    mu /= nb;
    double var = 0.0;
    for (std::size_t i = 0; i < nbs; ++i) {
      const double d = feat[i * kBarFeatureCount + k] - mu;
      var += d * d;
    }
    double sd = std::sqrt(var / nb);
    if (sd == 0.0) sd = 1.0;
    for (std::size_t i = 0; i < nbs; ++i) feat[i * kBarFeatureCount + k] = (feat[i * kBarFeatureCount + k] - mu) / sd;
  }

  // Cosine similarity of all bar pairs.
  std::vector<double> sq(nbs, 0.0);
  for (std::size_t i = 0; i < nbs; ++i)
    for (std::size_t k = 0; k < kBarFeatureCount; ++k)
      sq[i] += feat[i * kBarFeatureCount + k] * feat[i * kBarFeatureCount + k];
  std::vector<double> sim(nbs * nbs);
  for (std::size_t i = 0; i < nbs; ++i)
    for (std::size_t j = i; j < nbs; ++j) {
      const double* a = &feat[i * kBarFeatureCount];
      const double* b = &feat[j * kBarFeatureCount];
      double ab = 0.0;
      for (std::size_t k = 0; k < kBarFeatureCount; ++k) ab += a[k] * b[k];
      const double norm = std::sqrt(sq[i] * sq[j]);
      sim[i * nbs + j] = sim[j * nbs + i] = ab / (norm != 0.0 ? norm : 1.0);
    }

  const std::vector<double> novelty = noveltyCurve(sim, nb);
  int actBar = 0;
  for (int i = 0; i < nb; ++i)
    if (rec.bars[static_cast<std::size_t>(i)].end > rec.actStart) {
      actBar = i;
      break;
    }
  const std::vector<int> bounds = sectionBoundaries(novelty, actBar, rec.meter, rec.beatPeriod);

  std::vector<std::vector<double>> vectors;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const int b0 = bounds[k], b1 = bounds[k + 1];
    if (b1 <= b0) continue;
    Section s;
    s.startBar = b0;
    s.endBar = b1;
    s.start = rec.bars[static_cast<std::size_t>(b0)].start;
    s.end = rec.bars[static_cast<std::size_t>(b1 - 1)].end;
    const FrameSpan span = sectionFrames(s.start, s.end, rec.nFrames);
    s.loud = mean(rec.loud, span);
    s.drums = mean(rec.envs[Env::Kick], span) + mean(rec.envs[Env::Snare], span);
    s.hats = mean(rec.envs[Env::Hat], span);
    for (int l = 0; l < kLayerCount; ++l) {
      const auto li = static_cast<std::size_t>(l);
      s.layerDb[li] = 10.0 * std::log10(mean((*in.layerPow)[li], span) + 1e-12);
      s.layerAct[li] = mean(rec.envs[static_cast<Layer>(l)], span);
    }
    std::vector<double> v(kBarFeatureCount, 0.0);
    for (int i = b0; i < b1; ++i)
      for (std::size_t f = 0; f < kBarFeatureCount; ++f)
        v[f] += feat[static_cast<std::size_t>(i) * kBarFeatureCount + f];
    for (double& x : v) x /= (b1 - b0);
    vectors.push_back(std::move(v));
    rec.sections.push_back(std::move(s));
  }

  rateSections(rec.sections);
  const std::vector<std::string> labels = sectionLabels(vectors);
  for (std::size_t k = 0; k < rec.sections.size(); ++k) rec.sections[k].label = labels[k];

  std::size_t top = 0;
  for (std::size_t k = 1; k < rec.sections.size(); ++k)
    if (rec.sections[k].intensity > rec.sections[top].intensity) top = k;
  rec.preview = rec.sections.empty() ? 0.3 * rec.duration : rec.sections[top].start;
}

}  // namespace nw::analysis
