#include "core/signal/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace nw::signal {
namespace {

constexpr double kPi = 3.14159265358979323846;

Series tone(double hz, int rate, std::size_t n, double amp = 0.5) {
  Series s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<float>(amp * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
  return s;
}

double rmsOf(const Series& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

struct RateCase {
  int from, to;
};

class ResampleRates : public ::testing::TestWithParam<RateCase> {};

// A tone well inside both bands comes out as the same tone at the new rate, and the output
// holds the input's duration rounded up.
TEST_P(ResampleRates, KeepsAToneAndTheDuration) {
  const auto [from, to] = GetParam();
  const std::size_t n = static_cast<std::size_t>(from) * 2 + 7;
  const Series out = resample(tone(997, from, n), from, to);
  const auto expected = static_cast<std::size_t>((static_cast<std::int64_t>(n) * to + from - 1) / from);
  ASSERT_EQ(out.size(), expected);
  const Series want = tone(997, to, out.size());
  double worst = 0;
  for (std::size_t i = 200; i + 200 < out.size(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - want[i]));
  EXPECT_LT(worst, 2e-4) << from << " -> " << to;
}

// The same samples however the input is cut into pieces: the page and the command line feed
// different piece sizes.
TEST_P(ResampleRates, PiecesGiveTheSameSamples) {
  const auto [from, to] = GetParam();
  Series in = tone(3001, from, static_cast<std::size_t>(from) + 333);
  for (std::size_t i = 0; i < in.size(); i += 97) in[i] += 0.3f;  // clicks, so no two windows agree
  const Series whole = resample(in, from, to);
  Resampler r(from, to);
  Series pieces;
  std::size_t at = 0, size = 1;
  while (at < in.size()) {
    const std::size_t n = std::min(size, in.size() - at);
    r.push(std::span<const float>(in).subspan(at, n), pieces);
    at += n;
    size = size * 3 % 4099 + 1;
  }
  r.finish(pieces);
  ASSERT_EQ(pieces.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(pieces[i], whole[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleRates,
                         ::testing::Values(RateCase{44100, 22050}, RateCase{48000, 22050}, RateCase{32000, 22050},
                                           RateCase{96000, 22050}, RateCase{16000, 22050}, RateCase{8000, 22050},
                                           RateCase{44056, 22050}),
                         [](const auto& info) {
                           return std::to_string(info.param.from) + "to" + std::to_string(info.param.to);
                         });

// What the new rate cannot hold is filtered out before it folds back as a false tone.
TEST(Resample, RemovesWhatTheNewRateCannotHold) {
  const double rms = 0.5 / std::sqrt(2.0);
  // 60 dB down from 1.6 kHz past the new Nyquist frequency (11025 Hz) on.
  for (double hz : {12600.0, 15000.0, 20000.0}) {
    const Series out = resample(tone(hz, 48000, 48000), 48000, 22050);
    EXPECT_LT(rmsOf(out, 500, out.size() - 500), rms * 1e-3) << hz << " Hz";
  }
  // Within 0.05 dB up to 8 kHz.
  for (double hz : {50.0, 1000.0, 8000.0}) {
    const Series kept = resample(tone(hz, 48000, 48000), 48000, 22050);
    EXPECT_NEAR(rmsOf(kept, 500, kept.size() - 500) / rms, 1.0, 0.006) << hz << " Hz";
  }
}

TEST(Resample, ConstantPassesUnchangedAndSilenceAroundTheSong) {
  const Series out = resample(Series(44100, 0.25f), 44100, 22050);
  for (std::size_t i = 100; i + 100 < out.size(); ++i) ASSERT_NEAR(out[i], 0.25f, 1e-6f) << i;
  // The edges meet silence: the first sample is part of the way up.
  EXPECT_GT(out.front(), 0.0f);
  EXPECT_LT(out.front(), 0.25f);
  EXPECT_TRUE(resample(Series{}, 44100, 22050).empty());
  EXPECT_EQ(resample(Series{1.0f}, 44100, 22050).size(), 1u);
}

// 16-bit samples scaled by 1/32767 above zero (as Chromium's decoder does) come back to FFmpeg's
// k / 32768, also at full scale where the two scales' floats meet; FFmpeg's own pass unchanged.
TEST(Resample, SnapsEitherScaleOf16BitSamplesToOne) {
  const int ks[] = {-32768, -32767, -16385, -1, 0, 1, 2, 16383, 16384, 16385, 30000, 32735, 32736, 32766, 32767};
  Series ffmpeg, other;
  for (int k : ks) {
    ffmpeg.push_back(static_cast<float>(k / 32768.0));
    other.push_back(k > 0 ? static_cast<float>(k / 32767.0) : ffmpeg.back());
  }
  Series unchanged = ffmpeg;
  snapToPcm16(unchanged);
  snapToPcm16(other);
  for (std::size_t i = 0; i < std::size(ks); ++i) {
    EXPECT_EQ(unchanged[i], ffmpeg[i]) << ks[i];
    EXPECT_EQ(other[i], ffmpeg[i]) << ks[i];
  }
}

TEST(Resample, RefusesRatesOutsideAudio) {
  for (auto [from, to] : {RateCase{0, 22050}, RateCase{-44100, 22050}, RateCase{44100, 999}, RateCase{10000000, 22050}})
    EXPECT_THROW(Resampler(from, to), std::invalid_argument) << from << " -> " << to;
}

}  // namespace
}  // namespace nw::signal
