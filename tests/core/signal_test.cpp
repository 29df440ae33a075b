/*
 * Checks the quantile, smoothing, median, FFT, mel, biquad and level track helpers in two ways:
 * against small results worked out by hand, and against slow, literal versions written here.
 * Inputs are computed by formula or by a fixed-seed generator, so each run sees the same numbers.
 * Where a fast form must give the same bits as a plain one, the comparison is exact; where the
 * order of rounding may differ, it allows a small tolerance. The tests share no state, and
 * in-place transforms get their expected values or copies made before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "core/signal/fft.h"
#include "core/signal/filters.h"
#include "core/signal/mel.h"
#include "core/signal/stats.h"

namespace nw::signal {
namespace {

// The index is q * (size - 1), rounded, in the sorted list: for three values and q = 0.5 it is 1,
// which picks 2 from {3, 1, 2}. An empty list gives 0.
TEST(Quantile, PicksTheRoundedIndexOfTheSortedList) {
  struct Case {
    Series list;
    double q;
    float want;
  };
  const Case cases[] = {
      {{}, 0.5, 0.0f},
      {{3, 1, 2}, 0.5, 2.0f},
      {{3, 1, 2}, 0.0, 1.0f},
      {{3, 1, 2}, 1.0, 3.0f},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0.98, 9.0f},  // round(8.82) = 9
      {{0, 1, 2, 3}, 0.5, 2.0f},                     // index 1.5 rounds half up to 2
  };
  for (const Case& c : cases) EXPECT_EQ(quantile(c.list, c.q), c.want) << "q=" << c.q;
}

// The sum is divided by the number of values really inside the window. With width 3 the first
// result is (1 + 2) / 2 = 1.5 and the last (4 + 5) / 2 = 4.5; a width of 10 over two values
// averages both everywhere.
TEST(MovingAverage, WindowShrinksAtTheEnds) {
  EXPECT_EQ(movingAverage({1, 2, 3, 4, 5}, 3), (Series{1.5f, 2, 3, 4, 4.5f}));
  EXPECT_EQ(movingAverage({1, 2, 3}, 1), (Series{1, 2, 3}));
  EXPECT_EQ(movingAverage({4, 8}, 10), (Series{6, 6}));
  EXPECT_TRUE(movingAverage({}, 5).empty());
}

TEST(MovingAverage, EvenWidthUsesTheSameOddWindow) {
  // width 34 and 35 both average 35 frames in the middle of the series
  Series x(100);
  for (int i = 0; i < 100; ++i) x[i] = static_cast<float>(i * i % 17);
  EXPECT_EQ(movingAverage(x, 34), movingAverage(x, 35));
}

// Output i reads the input at i - delay, between two neighbours. With 1.5, output 2 reads position
// 0.5, giving 3, and output 3 reads 1.5, giving 5. A position without a right neighbour counts as
// outside, so even a delay of 0 ends in 0.
TEST(FractionalDelay, ShiftsLaterAndZeroesTheEdges) {
  const Series x = {2, 4, 6, 8};
  EXPECT_EQ(fractionalDelay(x, 0), (Series{2, 4, 6, 0}));
  EXPECT_EQ(fractionalDelay(x, 1.5), (Series{0, 0, 3, 5}));
  EXPECT_EQ(fractionalDelay(x, -1), (Series{4, 6, 0, 0}));
}

// The first window holds only {5, 1} and yields 1, the last {2, 3} yields 2; the full window {5,
// 1, 4} between them yields 4.
TEST(MedianFilter, EvenWindowsAtTheEndsTakeTheLowerMiddle) {
  EXPECT_EQ(medianFilter({5, 1, 4, 2, 3}, 3), (Series{1, 4, 2, 3, 2}));
  EXPECT_EQ(medianFilter({7}, 31), (Series{7}));
}

TEST(MedianFilter, RunningWindowEqualsSortingEveryWindow) {
  Series x(300);
  std::uint32_t s = 7;
  for (float& v : x) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<float>(s >> 24);  // many repeated values exercise removal of equals
  }
  for (int width : {3, 9, 31}) {
    const int half = (width - 1) / 2;
    const Series got = medianFilter(x, width);
    for (int i = 0; i < 300; ++i) {
      // The window is cut at both ends of the series, and the + 1 makes the end exclusive. At i =
      // 0 with width 9 it holds five values, and the index below picks the third smallest.
      Series w(x.begin() + std::max(0, i - half), x.begin() + std::min(299, i + half) + 1);
      std::sort(w.begin(), w.end());
      ASSERT_EQ(got[i], w[(w.size() - 1) / 2]) << "width " << width << " at " << i;
    }
  }
}

TEST(MedianFilter, ColumnsAndRowsOfAMatrixEqualTheirOwnRunningMedians) {
  // 40 rows x 7 columns with many equal values; columns run along rows, rows across columns.
  constexpr std::size_t kRows = 40, kCols = 7;
  Series m(kRows * kCols);
  std::uint32_t s = 11;
  for (float& v : m) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<float>(s >> 27);
  }
  // Width 1 must return the input itself, while 101 reaches past both dimensions, so each window
  // then covers its whole row or column.
  for (int width : {1, 3, 9, 31, 101}) {
    Series byColumns(m.size()), byRows(m.size());
    std::vector<std::size_t> done;
    medianFilterColumns(m.data(), byColumns.data(), kRows, kCols, width, [&](std::size_t r) { done.push_back(r); });
    medianFilterRows(m.data(), byRows.data(), kRows, kCols, width);
    ASSERT_EQ(done.size(), kRows);
    // The callback must come once per row and report the last row last; the order of the earlier
    // calls is not checked here.
    EXPECT_EQ(done.back(), kRows - 1);
    for (std::size_t c = 0; c < kCols; ++c) {
      Series column(kRows);
      for (std::size_t r = 0; r < kRows; ++r) column[r] = m[r * kCols + c];
      const Series want = medianFilter(column, width);
      for (std::size_t r = 0; r < kRows; ++r)
        ASSERT_EQ(byColumns[r * kCols + c], want[r]) << width << " " << r << " " << c;
    }
    for (std::size_t r = 0; r < kRows; ++r) {
      const Series row(m.begin() + static_cast<long>(r * kCols), m.begin() + static_cast<long>((r + 1) * kCols));
      const Series want = medianFilter(row, width);
      for (std::size_t c = 0; c < kCols; ++c)
        ASSERT_EQ(byRows[r * kCols + c], want[c]) << width << " " << r << " " << c;
    }
  }
}

TEST(MedianFilter, NotANumberInOneColumnLeavesTheOthersAlone) {
  // A NaN can never be found again to leave its window; the window must still keep its size
  // (its neighbours' windows sit right behind it in memory).
  constexpr std::size_t kRows = 120, kCols = 3;
  Series m(kRows * kCols);
  for (std::size_t r = 0; r < kRows; ++r) {
    m[r * kCols] = static_cast<float>((r * 7) % 13);
    m[r * kCols + 1] = r % 5 == 0 ? std::nanf("") : static_cast<float>(r % 11);
    m[r * kCols + 2] = static_cast<float>((r * 5) % 17);
  }
  Series out(m.size());
  medianFilterColumns(m.data(), out.data(), kRows, kCols, 31);
  // Only the columns on either side of the NaN one are compared. Any window of 31 rows holds six
  // or seven NaNs, so a window that grew or shrank by them would soon disturb its neighbours.
  for (std::size_t c : {std::size_t{0}, std::size_t{2}}) {
    Series column(kRows);
    for (std::size_t r = 0; r < kRows; ++r) column[r] = m[r * kCols + c];
    const Series want = medianFilter(column, 31);
    for (std::size_t r = 0; r < kRows; ++r) ASSERT_EQ(out[r * kCols + c], want[r]) << r << " " << c;
  }
}

TEST(Fft, MatchesANaiveDft) {
  const Fft fft = makeFft(64);
  std::vector<double> re(64), im(64);
  for (int n = 0; n < 64; ++n) {
    re[n] = std::sin(0.3 * n) + 0.1 * n;
    im[n] = std::cos(1.7 * n);
  }
  std::vector<std::complex<double>> want(64);
  // Forward transform: negative exponent and no scaling by 1/64. It has to be summed before the
  // call below, which overwrites re and im.
  for (int k = 0; k < 64; ++k)
    for (int n = 0; n < 64; ++n)
      want[k] += std::complex<double>(re[n], im[n]) * std::polar(1.0, -2 * std::numbers::pi * k * n / 64);
  fft.transform(re.data(), im.data());
  for (int k = 0; k < 64; ++k) {
    EXPECT_NEAR(re[k], want[k].real(), 1e-9) << k;
    EXPECT_NEAR(im[k], want[k].imag(), 1e-9) << k;
  }
}

// A cosine of amplitude 1 splits evenly between bin 100 and its mirror, bin 1948, so each holds
// 2048 / 2 = 1024. A size that is no power of two, such as 1000, is refused.
TEST(Fft, OneSinusoidLandsInOneBin) {
  const Fft fft = makeFft(2048);
  std::vector<double> re(2048), im(2048, 0.0);
  for (int n = 0; n < 2048; ++n) re[n] = std::cos(2 * std::numbers::pi * 100 * n / 2048);
  fft.transform(re.data(), im.data());
  EXPECT_NEAR(re[100], 1024.0, 1e-6);
  EXPECT_NEAR(std::hypot(re[101], im[101]), 0.0, 1e-6);
  EXPECT_THROW(makeFft(1000), std::invalid_argument);
}

// The bands are given as a first bin and a length: the lowest covers bins 3 to 6, the highest bins
// 962 to 1021. The last check takes a mel value to Hz and back.
TEST(MelBank, EdgesCentresAndBins) {
  const MelBank bank = buildMelBank();
  ASSERT_EQ(bank.bands.size(), 96u);
  EXPECT_NEAR(bank.centers[0], 51.18, 0.01);
  EXPECT_NEAR(bank.centers[95], 10670.11, 0.01);
  EXPECT_EQ(bank.bands[0].start, 3);
  EXPECT_EQ(bank.bands[0].len, 4);
  EXPECT_EQ(bank.bands[95].start, 962);
  EXPECT_EQ(bank.bands[95].start + bank.bands[95].len - 1, 1021);
  for (const MelBand& b : bank.bands) EXPECT_GE(b.len, 4);
  EXPECT_NEAR(hzToMel(melToHz(1234.5)), 1234.5, 1e-9);
}

TEST(BandRange, TheAnalysisRanges) {
  const MelBank bank = buildMelBank();
  struct Case {
    double lo, hi;
    std::pair<int, int> want;
  };
  const Case cases[] = {
      {50, 200, {0, 7}},       {180, 3500, {6, 61}}, {5000, 11000, {71, 96}}, {150, 5000, {5, 71}},
      {250, 3500, {9, 61}},    {50, 250, {0, 9}},    {220, 4000, {8, 65}},    {30, 80, {0, 2}},
      {8500, 11000, {88, 96}}, {20, 40, {0, 0}},  // no centre inside: empty
  };
  for (const Case& c : cases) EXPECT_EQ(bandRange(bank.centers, c.lo, c.hi), c.want) << c.lo << "-" << c.hi;
}

// The exponent, not the weight itself, runs in a straight line over log frequency between the
// curve's points.
TEST(LoudnessWeight, CurvePoints) {
  EXPECT_DOUBLE_EQ(loudnessWeight(1000), 1.0);
  EXPECT_NEAR(loudnessWeight(100), std::pow(10.0, -0.9), 1e-12);
  EXPECT_NEAR(loudnessWeight(12000), std::pow(10.0, -0.8), 1e-12);
  EXPECT_NEAR(loudnessWeight(std::sqrt(1000.0 * 2500.0)), std::pow(10.0, 0.1), 1e-12);  // half-way in log f
}

// The count is (samples - 220) / 110 rounded down: 329 gives 0, 330 gives 1 and 22050 gives 198. A
// band of 0 to 20000 needs neither filter, so the constant reaches the level unchanged.
TEST(BandLevelTrack, FrameCountAndLevel) {
  EXPECT_TRUE(bandLevelTrack(Series(329, 0.5f), 0, 20000).empty());
  EXPECT_EQ(bandLevelTrack(Series(330, 0.5f), 0, 20000).size(), 1u);
  EXPECT_EQ(bandLevelTrack(Series(22050, 0.5f), 0, 20000).size(), 198u);
  // A full-band constant of 0.5 has power 0.25 per sample: -6.02 dB.
  EXPECT_NEAR(bandLevelTrack(Series(1000, 0.5f), 0, 20000)[0], 10 * std::log10(0.25), 1e-4);
}

// Only the last sample is checked, since the filters start from silence and need time to settle.
TEST(Biquad, HighPassRemovesDcAndLowPassKeepsIt) {
  const Series dc(22050, 1.0f);
  const Series hp = biquadFilter2(dc, FilterKind::HighPass, 50.0);
  EXPECT_NEAR(hp.back(), 0.0, 1e-6);
  const Series lp = biquadFilter2(dc, FilterKind::LowPass, 200.0);
  EXPECT_NEAR(lp.back(), 1.0, 1e-4);
}

// Times are in seconds, hence the divisions by kFrameRate. Reads between frames are interpolated
// and reads outside give 0. Halves round towards plus infinity, so -2.5 becomes -2, where
// std::round would give -3.
TEST(FrameReaders, ValueAtAndEnvelopePeak) {
  const Series s = {0, 1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(valueAt(s, 1.5 / kFrameRate), 1.5);
  EXPECT_DOUBLE_EQ(valueAt(s, -0.001), 0.0);
  EXPECT_DOUBLE_EQ(valueAt(s, 4 / kFrameRate), 0.0);  // j + 1 beyond the end
  EXPECT_DOUBLE_EQ(envelopePeak(s, 2 / kFrameRate, 0.5 / kFrameRate), 3.0);
  EXPECT_DOUBLE_EQ(envelopePeak({-3, -2}, 0, 0.03), 0.0);  // never below 0
  EXPECT_EQ(roundHalfUp(2.5), 3.0);
  EXPECT_EQ(roundHalfUp(-2.5), -2.0);
  EXPECT_EQ(frameCount(0), 1u);
  EXPECT_EQ(frameCount(512), 3u);
}

}  // namespace
}  // namespace nw::signal

namespace nw::signal {
namespace {

// The cookbook recursion written out literally, division and all: the filters must match it
// to within rounding of the 64-bit state.
Series referenceBiquad(const Series& x, bool highPass, double fc, double q) {
  // The rate is fixed at 22050, so a cutoff of 180 Hz gives w0 of about 0.0513 radians per sample.
  const double w0 = 2 * std::numbers::pi * fc / 22050, c = std::cos(w0), alpha = std::sin(w0) / (2 * q);
  const double b0 = highPass ? (1 + c) / 2 : (1 - c) / 2, b1 = highPass ? -(1 + c) : 1 - c, b2 = b0;
  const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
  Series y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double yn = (b0 * x[n] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    // The older value moves first; the other way round, both delays would hold the newest sample.
    x2 = x1;
    x1 = x[n];
    y2 = y1;
    y1 = yn;
    // Only the output is narrowed to float. The feedback keeps the double in y1, or the rounding
    // error would run back into the recursion.
    y[n] = static_cast<float>(yn);
  }
  return y;
}

TEST(Biquad, MatchesTheLiteralRecursion) {
  Series x(20000);
  // One tone lies below the 180 Hz cutoff (0.01 against 0.0513 radians per sample) and one above
  // it, so both filter kinds have something to pass and something to remove.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.01 * i) + 0.3 * std::sin(0.9 * i));
  for (bool hp : {true, false}) {
    // The reference runs twice because biquadFilter2 applies the same section two times, with the
    // float output of the first pass feeding the second.
    const Series want = referenceBiquad(referenceBiquad(x, hp, 180, 0.707), hp, 180, 0.707);
    const Series got = biquadFilter2(x, hp ? FilterKind::HighPass : FilterKind::LowPass, 180);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6 * std::fabs(want[i]) + 1e-9) << i;
  }
}

TEST(Biquad, StereoPassGivesEachChannelsOwnBits) {
  Series l(3000), r(3000);
  for (std::size_t i = 0; i < l.size(); ++i) {
    l[i] = static_cast<float>(std::sin(0.05 * i) + 0.2 * std::sin(1.3 * i));
    r[i] = static_cast<float>(std::cos(0.011 * i) - 0.4 * std::sin(2.1 * i));
  }
  for (FilterKind kind : {FilterKind::HighPass, FilterKind::LowPass}) {
    const Series fl = biquadFilter2(l, kind, 50.0), fr = biquadFilter2(r, kind, 50.0);
    // Both channels in one pass, written over the inputs: each channel's own bits.
    Series inL = l, inR = r, inMono = l;
    biquadFilter2StereoInPlace(inL, inR, kind, 50.0);
    biquadFilter2InPlace(inMono, kind, 50.0);
    EXPECT_EQ(inL, fl);
    EXPECT_EQ(inR, fr);
    EXPECT_EQ(inMono, fl);
  }
  Series shorter(2999);
  EXPECT_THROW(biquadFilter2StereoInPlace(l, shorter, FilterKind::HighPass, 50.0), std::invalid_argument);
}

// The level track of the scalar filters, framed as the level track frames: hop sums of every
// second sample in double, two hops per frame.
std::vector<float> scalarLevelTrack(const Series& x, double lo, double hi) {
  Series y = x;
  if (lo > 0) y = biquadFilter2(y, FilterKind::HighPass, lo);
  // The limit is 10825 Hz: an upper edge of 8000 gets the low-pass, while 11000, 11025 and 20000
  // go without it.
  if (hi < 22050 / 2 - 200) y = biquadFilter2(y, FilterKind::LowPass, hi);
  // A series shorter than a frame would make this negative, so it is held at 0.
  const long count = std::max(0L, (static_cast<long>(y.size()) - 220) / 110);
  // One hop more than there are frames, because frame k adds hops k and k + 1.
  std::vector<double> hop(static_cast<std::size_t>(count + 1), 0.0);
  // Without the count > 0 test, h = 0 would still run and could read past the end of a very short
  // series.
  for (long h = 0; h <= count && count > 0; ++h)
    for (long j = 0; j < 110; j += 2) hop[h] += static_cast<double>(y[h * 110 + j]) * y[h * 110 + j];
  std::vector<float> level(static_cast<std::size_t>(count));
  // Two hops of 55 samples each make the 110 in the divisor. The added 1e-12 keeps the logarithm
  // finite and puts silence at -120 dB.
  for (long k = 0; k < count; ++k)
    level[k] = static_cast<float>(10.0 * std::log10((hop[k] + hop[k + 1]) / 110 + 1e-12));
  return level;
}

TEST(BandLevelTrack, SeveralBandsInOnePassGiveEachBandsOwnBits) {
  Series x(9000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(std::sin(0.3 * i) * std::sin(0.002 * i) + 0.1 * std::sin(2.9 * i));
  // Pairs that mix a band with both filters, one with only a high-pass, one with only a
  // low-pass and one with neither; an odd count leaves the last band alone in its pass.
  const LevelBand bands[] = {{50, 11025}, {0, 200}, {2000, 8000}, {5000, 11000}, {0, 20000}};
  const std::vector<std::vector<float>> got = bandLevelTracks(x, bands);
  ASSERT_EQ(got.size(), std::size(bands));
  for (std::size_t b = 0; b < std::size(bands); ++b) {
    const std::vector<float> want = scalarLevelTrack(x, bands[b].loHz, bands[b].hiHz);
    EXPECT_EQ(got[b], want) << bands[b].loHz << "-" << bands[b].hiHz;
    EXPECT_EQ(bandLevelTrack(x, bands[b].loHz, bands[b].hiHz), want) << bands[b].loHz << "-" << bands[b].hiHz;
  }
  // 300 samples are too few for a frame, yet the result still has an entry for each band, here the
  // fifth, which is empty.
  EXPECT_TRUE(bandLevelTracks(Series(300, 0.5f), bands)[4].empty());
}

TEST(BandLevelTrack, MatchesFilteringThenFraming) {
  Series x(5000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.2 * i) * std::sin(0.001 * i));
  const Series y = referenceBiquad(
      referenceBiquad(referenceBiquad(referenceBiquad(x, true, 180, 0.707), true, 180, 0.707), false, 3500, 0.707),
      false, 3500, 0.707);
  const std::vector<float> got = bandLevelTrack(x, 180, 3500);
  ASSERT_EQ(got.size(), (5000u - 220) / 110);
  // Each frame is summed afresh from its 220 samples, taking every second one, instead of from
  // shared hops. Frames start 110 samples apart and so overlap by half.
  for (std::size_t k = 0; k < got.size(); ++k) {
    double sum = 0;
    for (int j = 0; j < 220; j += 2) sum += static_cast<double>(y[110 * k + j]) * y[110 * k + j];
    ASSERT_NEAR(got[k], 10 * std::log10(sum / 110 + 1e-12), 1e-4) << k;
  }
}

}  // namespace
}  // namespace nw::signal

namespace nw::signal {
namespace {

// The textbook radix-2 form, one stage at a time: the transform must give its bits exactly.
void textbookFft(std::vector<double>& re, std::vector<double>& im) {
  const std::size_t n = re.size();
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  for (std::size_t i = 0; i < n; ++i) {
    // r is i with its bits in reverse order: for n = 8, i = 1 (001) gives r = 4 (100).
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b)
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    // Each pair is swapped only from its smaller index; a second swap at the larger one would undo
    // the first.
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  for (std::size_t span = 2; span <= n; span *= 2) {
    const std::size_t half = span / 2, step = n / span;
    for (std::size_t block = 0; block < n; block += span)
      for (std::size_t j = 0; j < half; ++j) {
        // The angle comes straight from the index, not from repeated multiplication, whose
        // rounding would build up and change the bits. For n = 8 and span 4, step is 2, so j = 1
        // gives a quarter turn.
        const double a = 2.0 * std::numbers::pi * static_cast<double>(j * step) / static_cast<double>(n);
        const double c = std::cos(a), s = std::sin(a);
        const std::size_t p = block + j, q = p + half;
        const double vr = re[q] * c + im[q] * s, vi = -re[q] * s + im[q] * c;
        // The lower half is written first, while re[p] and im[p] still hold the values it needs.
        re[q] = re[p] - vr;
        im[q] = im[p] - vi;
        re[p] += vr;
        im[p] += vi;
      }
  }
}

TEST(Fft, GivesTheTextbookRadix2BitsForOddAndEvenStageCounts) {
  // These sizes take 1, 2, 3, 6, 9 and 11 stages, so both odd and even counts occur.
  for (std::size_t n : {2u, 4u, 8u, 64u, 512u, 2048u}) {
    SCOPED_TRACE(n);
    const Fft fft = makeFft(n);
    std::vector<double> re(n), im(n);
    for (std::size_t k = 0; k < n; ++k) {
      re[k] = std::sin(0.37 * static_cast<double>(k)) * static_cast<double>(k % 7);
      im[k] = std::cos(0.11 * static_cast<double>(k)) - 0.5;
    }
    std::vector<double> wantRe = re, wantIm = im;
    textbookFft(wantRe, wantIm);
    fft.transform(re.data(), im.data());
    EXPECT_EQ(re, wantRe);
    EXPECT_EQ(im, wantIm);
  }
}

TEST(Fft, ReorderedInputGivesTheSameBits) {
  const Fft fft = makeFft(2048);
  std::vector<double> re(2048), im(2048), re2(2048), im2(2048);
  for (int n = 0; n < 2048; ++n) {
    re[n] = std::sin(0.37 * n) * (n % 7);
    im[n] = std::cos(0.11 * n);
    // Value n goes straight to place rev[n], the order transformReordered expects, so a caller can
    // fill its buffers that way and do without the separate reordering.
    re2[fft.rev[n]] = re[n];
    im2[fft.rev[n]] = im[n];
  }
  fft.transform(re.data(), im.data());
  fft.transformReordered(re2.data(), im2.data());
  EXPECT_EQ(re, re2);
  EXPECT_EQ(im, im2);
}

}  // namespace
}  // namespace nw::signal
