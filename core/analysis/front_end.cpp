#include "core/analysis/front_end.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <span>

#include "core/signal/fft.h"
#include "core/signal/mel.h"
#include "core/signal/stats.h"
#include "core/signal/vector_clones.h"

namespace nw::analysis {

using signal::kFftSize;
using signal::kMelBands;
using signal::kSpectrumBins;

namespace {

constexpr int kChromaClasses = 12;
// Runs a frame- or cell-wise stage is cut into when a runner lends cores to spare.
constexpr std::size_t kFrontEndRuns = 4;

// Mirror a position outside the song without repeating the edge sample; -1 when still outside.
long mirrorIndex(long s, long n) {
  if (s < 0) s = -s;
  if (s >= n) s = 2 * n - 2 - s;
  return (s < 0 || s >= n) ? -1 : s;
}

// The mel bank applied to two power spectra at once, its bands in groups of four summed side by
// side: four independent running sums keep the adders busy where one band's sum would wait on
// itself. Each band still adds its bins in order, with its own weights widened to double, so the
// sums are those of the plain loop; shorter bands of a group read zero weights past their end,
// which add exactly nothing (the spectra are padded so those reads stay inside).
struct MelGroups {
  static constexpr int kLanes = 4;
  struct Group {
    int start[kLanes];
    int len = 0;
    std::vector<double> w;  // len x kLanes, lane-minor
  };
  std::vector<Group> groups;
  int paddedBins = kSpectrumBins;

  explicit MelGroups(const signal::MelBank& bank) {
    for (int b0 = 0; b0 < kMelBands; b0 += kLanes) {
      Group g;
      for (int l = 0; l < kLanes; ++l) g.len = std::max(g.len, bank.bands[b0 + l].len);
      g.w.assign(static_cast<std::size_t>(g.len) * kLanes, 0.0);
      for (int l = 0; l < kLanes; ++l) {
        const signal::MelBand& band = bank.bands[b0 + l];
        g.start[l] = band.start;
        for (int j = 0; j < band.len; ++j) g.w[static_cast<std::size_t>(j) * kLanes + l] = band.w[j];
        paddedBins = std::max(paddedBins, band.start + g.len);
      }
      groups.push_back(std::move(g));
    }
  }

  NW_VECTOR_CLONES void apply(const double* midPow, const double* centrePow, float* melRow, float* cmelRow) const {
    int b = 0;
    for (const Group& g : groups) {
      double sm[kLanes] = {}, sc[kLanes] = {};
      const double* w = g.w.data();
      for (int j = 0; j < g.len; ++j, w += kLanes)
        for (int l = 0; l < kLanes; ++l) {
          sm[l] += midPow[g.start[l] + j] * w[l];
          sc[l] += centrePow[g.start[l] + j] * w[l];
        }
      for (int l = 0; l < kLanes; ++l, ++b) {
        melRow[b] = static_cast<float>(sm[l]);
        cmelRow[b] = static_cast<float>(sc[l]);
      }
    }
  }
};

static_assert(kMelBands % MelGroups::kLanes == 0);

// One frame of both channels, windowed, straight into bit-reversed order (which the transform
// would otherwise sort): each entry gathers its sample, since scattered reads cost less than
// scattered writes.
NW_VECTOR_CLONES void gatherWindowed(const float* __restrict pl, const float* __restrict pr,
                                     const std::uint32_t* __restrict rev, const double* __restrict windowRev,
                                     double* __restrict re, double* __restrict im) {
  for (int i = 0; i < kFftSize; ++i) {
    const std::uint32_t t = rev[i];
    re[i] = windowRev[i] * pl[t];
    im[i] = windowRev[i] * pr[t];
  }
}

// The mid and the centre power of every bin from the transform of left + i right. Bin k of each
// channel pairs Z[k] with Z[(N - k) mod N]; with the partners copied into their own arrays the
// loop runs on whole vectors.
NW_VECTOR_CLONES void framePowers(const double* __restrict re, const double* __restrict im, double* __restrict mirRe,
                                  double* __restrict mirIm, double* __restrict midPow, double* __restrict centrePow) {
  mirRe[0] = re[0];
  mirIm[0] = im[0];
  for (int k = 1; k < kSpectrumBins; ++k) {
    mirRe[k] = re[kFftSize - k];
    mirIm[k] = im[kFftSize - k];
  }
  for (int k = 0; k < kSpectrumBins; ++k) {
    const double lr = (re[k] + mirRe[k]) / 2, li = (im[k] - mirIm[k]) / 2;
    const double rr = (im[k] + mirIm[k]) / 2, ri = (mirRe[k] - re[k]) / 2;
    const double mr = (lr + rr) / 2, mi = (li + ri) / 2;
    const double p = mr * mr + mi * mi;
    const double ll = lr * lr + li * li, rrp = rr * rr + ri * ri;
    double sim = 2.0 * (lr * rr + li * ri) / (ll + rrp + 1e-20);
    sim = sim < 0 ? 0.0 : sim;
    midPow[k] = p;
    centrePow[k] = p * sim * sim * sim;
  }
}

}  // namespace

Spectrum spectralFrontEnd(const Series& left, const Series* right, const StageProgress& progress,
                          const signal::TaskRunner& runner) {
  const Series& r = right ? *right : left;
  const long n = static_cast<long>(left.size());
  Spectrum out;
  out.nFrames = static_cast<int>(signal::frameCount(left.size()));
  const auto frames = static_cast<std::size_t>(out.nFrames);
  out.mel = Matrix(frames, kMelBands);
  out.cmel = Matrix(frames, kMelBands);
  out.chroma = Matrix(frames, kChromaClasses);

  const signal::Fft fft = signal::makeFft(kFftSize);
  const signal::MelBank bank = signal::buildMelBank();
  out.centers = bank.centers;

  std::vector<double> window(kFftSize);
  for (int t = 0; t < kFftSize; ++t) window[t] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / kFftSize);

  // Pitch class of every bin between 55 Hz and 4000 Hz; -1 elsewhere.
  std::vector<int> pitchClass(kSpectrumBins, -1);
  for (int k = 1; k < kSpectrumBins; ++k) {
    const double f = k * signal::kSampleRate / kFftSize;
    if (f < 55.0 || f > 4000.0) continue;
    const int midi = static_cast<int>(signal::roundHalfUp(12.0 * std::log2(f / 440.0) + 69.0));
    pitchClass[k] = ((midi % 12) + 12) % 12;
  }

  // The bit-reversal permutation (its own inverse) and the window in that order.
  std::vector<std::uint32_t> rev(kFftSize);
  std::vector<double> windowRev(kFftSize);
  for (int i = 0; i < kFftSize; ++i) {
    rev[i] = static_cast<std::uint32_t>(fft.rev[i]);
    windowRev[i] = window[fft.rev[i]];
  }

  const MelGroups melGroups(bank);
  // Runs of neighbouring bins of one pitch class: a run adds its bins in a register, in the
  // same order as bin by bin, instead of through the class's slot in memory each time.
  struct ChromaRun {
    int pitchClass, first, end;
  };
  std::vector<ChromaRun> chromaRuns;
  for (int k = 0; k < kSpectrumBins; ++k) {
    if (pitchClass[k] < 0) continue;
    if (!chromaRuns.empty() && chromaRuns.back().end == k && chromaRuns.back().pitchClass == pitchClass[k])
      chromaRuns.back().end = k + 1;
    else
      chromaRuns.push_back({pitchClass[k], k, k + 1});
  }

  // The frames are cut into a few runs that can go side by side; each run has its own work
  // arrays (the mirrored bins, and the two power spectra padded with zeros for the shorter bands
  // of a mel group) and writes only its own rows. The power sums behind the stereo width are
  // kept per frame and added in frame order afterwards, so they do not depend on the runs.
  std::vector<double> frameTotal(frames), frameCentreTotal(frames);
  // In turn, one run: task 0 reports the progress, and it should be that of the whole stage.
  const std::size_t runs = runner ? std::min<std::size_t>(kFrontEndRuns, std::max<std::size_t>(frames, 1)) : 1;
  signal::runTasks(runner, runs, [&](std::size_t run) {
    const std::size_t begin = frames * run / runs, end = frames * (run + 1) / runs;
    std::vector<double> re(kFftSize), im(kFftSize), mirRe(kSpectrumBins), mirIm(kSpectrumBins);
    std::vector<double> midPow(melGroups.paddedBins, 0.0), centrePow(melGroups.paddedBins, 0.0);
    for (std::size_t x = begin; x < end; ++x) {
      // Task 0 runs on the caller's thread and stands for all of them.
      if (run == 0 && progress && (x - begin) % 512 == 0)
        progress(static_cast<double>(x - begin) / static_cast<double>(end - begin));
      const long first = static_cast<long>(x) * signal::kHopSamples - kFftSize / 2;
      if (first >= 0 && first + kFftSize <= n) {
        gatherWindowed(left.data() + first, r.data() + first, rev.data(), windowRev.data(), re.data(), im.data());
      } else {
        for (int t = 0; t < kFftSize; ++t) {
          const long s = mirrorIndex(first + t, n);
          re[fft.rev[t]] = s < 0 ? 0.0 : window[t] * left[static_cast<std::size_t>(s)];
          im[fft.rev[t]] = s < 0 ? 0.0 : window[t] * r[static_cast<std::size_t>(s)];
        }
      }
      fft.transformReordered(re.data(), im.data());

      framePowers(re.data(), im.data(), mirRe.data(), mirIm.data(), midPow.data(), centrePow.data());
      double total = 0.0, centreTotal = 0.0;
      for (int k = 21; k <= 399; ++k) {
        total += midPow[k];
        centreTotal += centrePow[k];
      }
      frameTotal[x] = total;
      frameCentreTotal[x] = centreTotal;

      melGroups.apply(midPow.data(), centrePow.data(), out.mel.row(x), out.cmel.row(x));
      double chroma[kChromaClasses] = {};
      for (const ChromaRun& cr : chromaRuns) {
        double sum = chroma[cr.pitchClass];
        for (int k = cr.first; k < cr.end; ++k) sum += midPow[k];
        chroma[cr.pitchClass] = sum;
      }
      float* chromaRow = out.chroma.row(x);
      for (int c = 0; c < kChromaClasses; ++c) chromaRow[c] = static_cast<float>(chroma[c]);
    }
  });
  double total = 0.0, centreTotal = 0.0;
  for (std::size_t x = 0; x < frames; ++x) {
    total += frameTotal[x];
    centreTotal += frameCentreTotal[x];
  }
  out.width = 1.0 - centreTotal / (total == 0.0 ? 1.0 : total);
  return out;
}

HarmonicPercussive separateHarmonicPercussive(const Matrix& mel, const StageProgress& progress) {
  const std::size_t frames = mel.frames;
  Matrix h(frames, kMelBands), p(frames, kMelBands);
  // All bands' medians along time advance together, row by row; the progress still counts in
  // 96ths of that pass, as one band's worth of rows is done.
  int reported = 0;
  signal::medianFilterColumns(mel.data.data(), h.data.data(), frames, kMelBands, 31, [&](std::size_t row) {
    while (progress && reported < kMelBands && (row + 1) * kMelBands >= (reported + 1) * frames)
      progress(0.8 * reported++ / kMelBands);
  });
  signal::medianFilterRows(mel.data.data(), p.data.data(), frames, kMelBands, 9);

  // The median buffers become the outputs: each cell is read before it is overwritten.
  for (std::size_t i = 0; i < mel.data.size(); ++i) {
    const double x = mel.data[i];
    const double h2 = static_cast<double>(h.data[i]) * h.data[i];
    const double p2 = static_cast<double>(p.data[i]) * p.data[i];
    const double denom = h2 + p2 + 1e-20;
    h.data[i] = static_cast<float>(x * h2 / denom);
    p.data[i] = static_cast<float>(x * p2 / denom);
  }
  HarmonicPercussive out{std::move(h), std::move(p)};
  return out;
}

namespace {

// The flux of one row against the row `lag` before it over bands [firstBand, endBand), divided by
// the band count. The reference of each band, the largest earlier value within `spread` bands, is
// found for the whole row first, one neighbour offset at a time: loops without branches over
// vectors. The largest of floats is exact, so widening it afterwards gives what widening first
// gave. `ref` has room for `cols` values.
float fluxOfRow(const float* cur, const float* prev, int firstBand, int endBand, int cols, int spread, float* ref) {
  std::copy(prev + firstBand, prev + endBand, ref + firstBand);
  for (int o = 1; o <= spread; ++o) {
    for (int k = std::max(firstBand, o); k < endBand; ++k) ref[k] = std::max(ref[k], prev[k - o]);
    for (int k = firstBand; k < std::min(endBand, cols - o); ++k) ref[k] = std::max(ref[k], prev[k + o]);
  }
  double sum = 0.0;
  for (int k = firstBand; k < endBand; ++k) {
    const double d = static_cast<double>(cur[k]) - ref[k];
    sum += d > 0 ? d : 0.0;
  }
  return static_cast<float>(sum / (endBand - firstBand));
}

// One row of the log compression over columns [firstBand, endBand).
void logRow(const float* in, float* out, int firstBand, int endBand, double scale) {
  for (int b = firstBand; b < endBand; ++b)
    out[b] = static_cast<float>(std::log10(1.0 + std::sqrt(static_cast<double>(in[b])) * scale));
}

double logScale(double peak) { return 1000.0 / std::sqrt(peak + 1e-20); }

}  // namespace

Matrix logCompress(const Matrix& x, double peak, const signal::TaskRunner& runner) {
  Matrix out(x.frames, x.cols);
  const double scale = logScale(peak);
  // Every cell on its own: the frames can be cut into runs that go side by side.
  const std::size_t runs = runner ? kFrontEndRuns : 1;
  signal::runTasks(runner, runs, [&](std::size_t run) {
    for (std::size_t f = x.frames * run / runs; f < x.frames * (run + 1) / runs; ++f)
      logRow(x.row(f), out.row(f), 0, static_cast<int>(x.cols), scale);
  });
  return out;
}

Series bandFlux(const Matrix& logS, int firstBand, int endBand, int lag, int spread) {
  const std::size_t frames = logS.frames;
  const int cols = static_cast<int>(logS.cols);
  Series out(frames, 0.0f);
  if (endBand <= firstBand) return out;
  std::vector<float> ref(static_cast<std::size_t>(cols));
  for (std::size_t f = static_cast<std::size_t>(lag); f < frames; ++f)
    out[f] = fluxOfRow(logS.row(f), logS.row(f - static_cast<std::size_t>(lag)), firstBand, endBand, cols, spread,
                       ref.data());
  return out;
}

Series normalizeEnvelope(const Series& x) {
  const int width = std::max(3, static_cast<int>(signal::roundHalfUp(0.6 * signal::kFrameRate)));
  const Series m = signal::movingAverage(x, width);
  Series y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = static_cast<float>(std::max(0.0, x[i] - 0.85 * m[i]));
  double q = signal::quantile(y, 0.98);
  if (q == 0.0) q = 1.0;
  for (float& v : y) v = static_cast<float>(std::min(v / q, 2.5));
  return y;
}

namespace {

struct BandRanges {
  std::pair<int, int> kick, snare, hat, melody, pitch, bass, vocals, all;
};

BandRanges layerBandRanges(const std::vector<float>& centers) {
  using signal::bandRange;
  return {bandRange(centers, 50, 200),     bandRange(centers, 180, 3500),
          bandRange(centers, 5000, 11000), bandRange(centers, 150, 5000),
          bandRange(centers, 250, 3500),   bandRange(centers, 50, 250),
          bandRange(centers, 220, 4000),   {0, kMelBands}};
}

// The pitch position of one frame's harmonic log row within `band` (0..1), or `last` when the row
// holds no harmonic content.
double pitchOfRow(const float* y, std::pair<int, int> band, double last) {
  double sum3 = 0.0, moment = 0.0;
  for (int b = band.first; b < band.second; ++b) {
    const double y3 = static_cast<double>(y[b]) * y[b] * y[b];
    sum3 += y3;
    moment += y3 * (b - band.first);
  }
  return sum3 > 1e-9 ? moment / sum3 / (band.second - band.first) : last;
}

// The frame pitches smoothed over 60 ms and stretched between their 5th and 95th percentiles.
Series smoothPitch(const Series& raw) {
  Series smooth = signal::movingAverage(raw, static_cast<int>(signal::roundHalfUp(0.06 * signal::kFrameRate)));
  const double lo = signal::quantile(smooth, 0.05), hi = signal::quantile(smooth, 0.95);
  for (float& v : smooth) v = static_cast<float>(signal::clamp((v - lo) / (hi - lo + 1e-9), 0.0, 1.0));
  return smooth;
}

// One flux read off a stream of log rows: its bands, the row distance and the neighbour spread.
struct FluxRequest {
  std::pair<int, int> bands;
  int lag = 1;
  int spread = 0;
};

// The fluxes of a log-compressed matrix over columns [first, end) (and the raw frame pitch, when
// asked), without the log matrix: each log row is made once into a ring of the last three rows,
// which is all a flux (at most two rows back) reads. Columns outside [first, end) read as 0, as
// in a log matrix limited to those columns, and every value is the one such a matrix would hold.
std::vector<Series> streamFluxes(const Matrix& source, double peak, int first, int end,
                                 std::span<const FluxRequest> requests, Series* pitchRaw = nullptr,
                                 std::pair<int, int> pitchBand = {}) {
  const std::size_t frames = source.frames;
  const int cols = static_cast<int>(source.cols);
  constexpr std::size_t kRing = 3;
  std::vector<float> ring(kRing * static_cast<std::size_t>(cols), 0.0f), ref(static_cast<std::size_t>(cols));
  const auto rowAt = [&](std::size_t f) { return ring.data() + (f % kRing) * static_cast<std::size_t>(cols); };
  std::vector<Series> out(requests.size(), Series(frames, 0.0f));
  if (pitchRaw) pitchRaw->assign(frames, 0.0f);
  const double scale = logScale(peak);
  double lastPitch = 0.5;  // before the first frame with harmonic content
  for (std::size_t f = 0; f < frames; ++f) {
    float* cur = rowAt(f);
    logRow(source.row(f), cur, first, end, scale);
    for (std::size_t r = 0; r < requests.size(); ++r) {
      const FluxRequest& q = requests[r];
      const auto lag = static_cast<std::size_t>(q.lag);
      if (f < lag || q.bands.second <= q.bands.first) continue;
      out[r][f] = fluxOfRow(cur, rowAt(f - lag), q.bands.first, q.bands.second, cols, q.spread, ref.data());
    }
    if (pitchRaw) {
      lastPitch = pitchOfRow(cur, pitchBand, lastPitch);
      (*pitchRaw)[f] = static_cast<float>(lastPitch);
    }
  }
  return out;
}

}  // namespace

void computeLayerFeatures(const Spectrum& spec, const HarmonicPercussive& hp, LayerFeatures& out,
                          const signal::TaskRunner& runner) {
  const std::size_t frames = spec.mel.frames;
  out.stereoSplit = spec.width > 0.04;

  float peak = 0.0f;
  for (float v : spec.mel.data) peak = std::max(peak, v);
  out.peak = peak;
  out.logMel = logCompress(spec.mel, peak, runner);

  const BandRanges br = layerBandRanges(spec.centers);
  // The columns a flux reads: its bands and `spread` neighbours on each side.
  auto reach = [](std::pair<int, int> r, int spread) {
    return std::pair<int, int>{std::max(0, r.first - spread), std::min(kMelBands, r.second + spread)};
  };
  if (out.stereoSplit) {
    out.centreHarm = Matrix(frames, kMelBands);
    out.sideHarm = Matrix(frames, kMelBands);
    // Every cell on its own: runs of cells can go side by side.
    const std::size_t cells = spec.mel.data.size(), runs = runner ? kFrontEndRuns : 1;
    signal::runTasks(runner, runs, [&](std::size_t run) {
      for (std::size_t i = cells * run / runs; i < cells * (run + 1) / runs; ++i) {
        const double ratio = std::min(1.0, spec.cmel.data[i] / (static_cast<double>(spec.mel.data[i]) + 1e-20));
        const double r2 = ratio * ratio;
        out.centreHarm.data[i] = static_cast<float>(hp.harm.data[i] * r2);
        out.sideHarm.data[i] = static_cast<float>(hp.harm.data[i] * (1.0 - 0.85 * r2));
      }
    });
  }
  // Without a stereo split both parts are the whole harmonic power: share it instead of copying.
  const Matrix& centre = out.stereoSplit ? out.centreHarm : hp.harm;
  const Matrix& side = out.stereoSplit ? out.sideHarm : hp.harm;

  auto src = [](const Matrix& m, std::pair<int, int> r) { return LayerSource{&m, r.first, r.second}; };
  out.layerSrc = {src(hp.perc, br.kick), src(hp.perc, br.snare), src(hp.perc, br.hat),
                  src(hp.harm, br.bass), src(centre, br.vocals), src(side, br.melody)};

  for (int l = 0; l < kLayerCount; ++l) {
    const LayerSource& s = out.layerSrc[l];
    Series pow(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      const float* row = s.matrix->row(f);
      double sum = 0.0;
      for (int b = s.b0; b < s.b1; ++b) sum += row[b];
      pow[f] = static_cast<float>(sum / peak);
    }
    out.layerPow[l] = std::move(pow);
  }

  const auto envelopeOf = [&](Env e, const Series& flux) {
    out.envs[e] =
        signal::fractionalDelay(normalizeEnvelope(flux), envelopeDelays[static_cast<int>(e)] * signal::kFrameRate);
  };
  // Independent pieces that can go side by side, each writing only its own fields of `out`. The
  // other log-compressed sources are streamed a row at a time, only over the columns their fluxes
  // read: no log matrix but the mel one (which the structure reads) is ever made.
  const auto vocalsCols = reach(br.vocals, 2), melodyCols = reach(br.melody, 2);
  const std::function<void()> pieces[] = {
      [&] {
        const FluxRequest drums[] = {{br.kick, 1, 0}, {br.snare, 1, 0}, {br.hat, 1, 0}, {br.all, 1, 0}};
        const std::vector<Series> flux = streamFluxes(hp.perc, peak, 0, kMelBands, drums);
        envelopeOf(Env::Kick, flux[0]);
        envelopeOf(Env::Snare, flux[1]);
        envelopeOf(Env::Hat, flux[2]);
        envelopeOf(Env::Hit, flux[3]);
      },
      [&] {
        const auto bassCols = reach(br.bass, 1);
        int first = std::min(bassCols.first, br.pitch.first), end = std::max(bassCols.second, br.pitch.second);
        std::vector<FluxRequest> harmonic = {{br.bass, 2, 1}};
        if (!out.stereoSplit) {
          first = std::min({first, vocalsCols.first, melodyCols.first});
          end = std::max({end, vocalsCols.second, melodyCols.second});
          harmonic.push_back({br.melody, 2, 2});
          harmonic.push_back({br.vocals, 2, 2});
        }
        Series pitchRaw;
        const std::vector<Series> flux = streamFluxes(hp.harm, peak, first, end, harmonic, &pitchRaw, br.pitch);
        envelopeOf(Env::Bass, flux[0]);
        out.pitch = smoothPitch(pitchRaw);
        if (!out.stereoSplit) {
          envelopeOf(Env::Melody, flux[1]);
          envelopeOf(Env::Vocals, flux[2]);
        }
      },
      [&] {
        if (!out.stereoSplit) return;
        const FluxRequest melody[] = {{br.melody, 2, 2}};
        envelopeOf(Env::Melody, streamFluxes(out.sideHarm, peak, melodyCols.first, melodyCols.second, melody)[0]);
      },
      [&] {
        if (!out.stereoSplit) return;
        const FluxRequest vocals[] = {{br.vocals, 2, 2}};
        envelopeOf(Env::Vocals, streamFluxes(out.centreHarm, peak, vocalsCols.first, vocalsCols.second, vocals)[0]);
      },
      [&] {
        envelopeOf(Env::Full, bandFlux(out.logMel, br.all.first, br.all.second, 1, 1));
        Series loud(frames);
        for (std::size_t f = 0; f < frames; ++f) {
          const float* row = spec.mel.row(f);
          double sum = 0.0;
          for (int b = 0; b < kMelBands; ++b) sum += row[b];
          loud[f] = static_cast<float>(10.0 * std::log10(sum / peak + 1e-10));
        }
        out.loud = signal::movingAverage(loud, static_cast<int>(signal::roundHalfUp(0.4 * signal::kFrameRate)));

        constexpr int kTimbreGroups = 12, kBandsPerGroup = 8;
        out.timbre.assign(frames * kTimbreGroups, 0.0f);
        for (std::size_t f = 0; f < frames; ++f) {
          const float* row = out.logMel.row(f);
          for (int g = 0; g < kTimbreGroups; ++g) {
            double sum = 0.0;
            for (int b = 0; b < kBandsPerGroup; ++b) sum += row[g * kBandsPerGroup + b];
            out.timbre[f * kTimbreGroups + g] = static_cast<float>(sum / kBandsPerGroup);
          }
        }
      },
  };
  signal::runTasks(runner, std::size(pieces), [&](std::size_t piece) { pieces[piece](); });
}

}  // namespace nw::analysis
