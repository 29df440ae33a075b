#include "core/analysis/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/signal/stats.h"

namespace nw::analysis {
namespace {

constexpr double kRate = 22050.0;

Series sine(double hz, double seconds, double amp = 0.5) {
  Series x(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * i / kRate));
  return x;
}

TEST(SpectralFrontEnd, IdenticalChannelsHaveNoWidthAndAllPowerIsCentred) {
  const Series x = sine(440, 2.0);
  const Spectrum s = spectralFrontEnd(x, &x);
  EXPECT_EQ(s.nFrames, 1 + static_cast<int>(x.size()) / 256);
  EXPECT_NEAR(s.width, 0.0, 1e-9);
  for (std::size_t i = 0; i < s.mel.data.size(); ++i)
    ASSERT_NEAR(s.cmel.data[i], s.mel.data[i], 1e-5 * s.mel.data[i] + 1e-30);
  // No right channel: the left stands for both.
  const Spectrum mono = spectralFrontEnd(x, nullptr);
  EXPECT_EQ(mono.mel.data, s.mel.data);
}

TEST(SpectralFrontEnd, OppositeChannelsAreWide) {
  const Series l = sine(440, 2.0);
  Series r = l;
  for (float& v : r) v = -v;
  EXPECT_GT(spectralFrontEnd(l, &r).width, 0.9);
  // A melody in one channel only counts as side content.
  const Series silent(l.size(), 0.0f);
  EXPECT_GT(spectralFrontEnd(l, &silent).width, 0.04);
}

TEST(SpectralFrontEnd, ATonesPowerLandsInItsBandAndPitchClass) {
  const Series x = sine(440, 2.0);
  const Spectrum s = spectralFrontEnd(x, &x);
  const std::size_t f = s.nFrames / 2;
  int bestBand = 0, bestClass = 0;
  for (int b = 1; b < 96; ++b)
    if (s.mel.at(f, b) > s.mel.at(f, bestBand)) bestBand = b;
  for (int c = 1; c < 12; ++c)
    if (s.chroma.at(f, c) > s.chroma.at(f, bestClass)) bestClass = c;
  EXPECT_EQ(bestClass, 9);  // A
  EXPECT_NEAR(s.centers[bestBand], 440.0, 40.0);
}

TEST(SpectralFrontEnd, FirstFrameMirrorsTheSongsStart) {
  // A song that is its own mirror image around sample 0 looks the same in frame 0 as a song
  // with those samples really there: compare with the frame centred 1024 samples in.
  Series x(8192);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(std::cos(0.05 * (static_cast<double>(i) - 1024)));
  Series y(x.begin() + 1024, x.end());  // y[s] = cos(0.05 s), even around 0 like its mirror
  const Spectrum sx = spectralFrontEnd(x, nullptr), sy = spectralFrontEnd(y, nullptr);
  for (int b = 0; b < 96; ++b) EXPECT_NEAR(sy.mel.at(0, b), sx.mel.at(4, b), 1e-4 * sx.mel.at(4, b) + 1e-9) << b;
}

TEST(HarmonicPercussive, SteadyToneIsHarmonicAndClickIsPercussive) {
  Series x = sine(300, 3.0, 0.3);
  x[33075] += 0.9f;  // one click at 1.5 s
  const Spectrum s = spectralFrontEnd(x, nullptr);
  const HarmonicPercussive hp = separateHarmonicPercussive(s.mel);
  const std::size_t steady = 60, click = 33075 / 256;
  double harm = 0, perc = 0, clickPerc = 0, clickHarm = 0;
  for (int b = 0; b < 96; ++b) {
    harm += hp.harm.at(steady, b);
    perc += hp.perc.at(steady, b);
    if (b > 40) {  // high bands hold only the click
      clickPerc += hp.perc.at(click, b);
      clickHarm += hp.harm.at(click, b);
    }
  }
  EXPECT_GT(harm, 100 * perc);
  EXPECT_GT(clickPerc, 10 * clickHarm);
}

TEST(LogCompress, Formula) {
  Matrix m(1, 2);
  m.data = {0.0f, 4.0f};
  const Matrix out = logCompress(m, 16.0);
  EXPECT_FLOAT_EQ(out.data[0], 0.0f);
  EXPECT_FLOAT_EQ(out.data[1], static_cast<float>(std::log10(1 + 1000 * 2.0 / 4.0)));
}

TEST(BandFlux, PositiveRiseOverTheWidestReference) {
  Matrix s(4, 96);
  s.at(2, 10) = 1.0f;  // a rise at frame 2 in band 10
  s.at(2, 20) = 1.0f;
  s.at(1, 21) = 0.5f;  // band 20's neighbour was already up one frame before
  const Series lag1 = bandFlux(s, 0, 96, 1, 0);
  EXPECT_FLOAT_EQ(lag1[0], 0.0f);
  EXPECT_FLOAT_EQ(lag1[2], 2.0f / 96);
  const Series spread = bandFlux(s, 0, 96, 1, 1);
  EXPECT_FLOAT_EQ(spread[2], 1.5f / 96);  // band 20 is measured against 0.5
  const Series lag2 = bandFlux(s, 10, 11, 2, 0);
  EXPECT_FLOAT_EQ(lag2[1], 0.0f);
  EXPECT_FLOAT_EQ(lag2[2], 1.0f);
}

TEST(NormalizeEnvelope, ScalesThe98thPercentileToOneAndCaps) {
  Series x(1000, 0.0f);
  for (int i = 10; i < 1000; i += 40) x[i] = 1.0f;
  x[500] = 100.0f;
  const Series y = normalizeEnvelope(x);
  for (float v : y) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 2.5f);
  }
  EXPECT_FLOAT_EQ(y[500], 2.5f);
  // Almost no onsets: the 98th percentile is 0, so nothing is blown up.
  Series sparse(1000, 0.0f);
  sparse[3] = 0.01f;
  EXPECT_NEAR(normalizeEnvelope(sparse)[3], 0.01 - 0.85 * 0.01 / 30, 1e-6);
}

TEST(LayerFeatures, SilenceInsideASongGivesFloorLoudnessAndNoOnsets) {
  // Tone pulses every quarter second, with 4 s of digital silence in the middle.
  Series x = sine(220, 8.0, 0.4);
  for (std::size_t i = 0; i < x.size(); ++i)
    if ((i / 2756) % 2 == 1 || (i >= 2 * 22050 && i < 6 * 22050)) x[i] = 0.0f;
  const Spectrum s = spectralFrontEnd(x, nullptr);
  const HarmonicPercussive hp = separateHarmonicPercussive(s.mel);
  LayerFeatures lf;
  computeLayerFeatures(s, hp, lf);
  const std::size_t mid = static_cast<std::size_t>(4.0 * 86.1328125);
  EXPECT_FLOAT_EQ(lf.loud[mid], -100.0f);
  for (const Series& e : lf.envs.series) {
    EXPECT_LT(e[mid], 1e-9f);  // the running mean leaves only rounding dust
    EXPECT_EQ(e.front(), 0.0f);
    for (float v : e) ASSERT_LE(v, 2.5f);
  }
  EXPECT_FALSE(lf.stereoSplit);
  EXPECT_EQ(lf.timbre.size(), static_cast<std::size_t>(s.nFrames) * 12);
  // The pitch carries its last value through the silence.
  EXPECT_EQ(lf.pitch[mid], lf.pitch[mid + 50]);
  for (float v : lf.pitch) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(LayerFeatures, SidePannedContentSplitsVocalsFromMelody) {
  // A centred tone and a left-only tone: the vocals source keeps the centre, the melody the side.
  const Series centre = sine(330, 4.0, 0.3), side = sine(1500, 4.0, 0.3);
  Series l(centre.size()), r(centre.size());
  for (std::size_t i = 0; i < l.size(); ++i) {
    l[i] = centre[i] + side[i];
    r[i] = centre[i];
  }
  const Spectrum s = spectralFrontEnd(l, &r);
  const HarmonicPercussive hp = separateHarmonicPercussive(s.mel);
  LayerFeatures lf;
  computeLayerFeatures(s, hp, lf);
  ASSERT_TRUE(lf.stereoSplit);
  const std::size_t f = 150;
  int band330 = 0, band1500 = 0;
  for (int b = 0; b < 96; ++b) {
    if (std::fabs(s.centers[b] - 330) < std::fabs(s.centers[band330] - 330)) band330 = b;
    if (std::fabs(s.centers[b] - 1500) < std::fabs(s.centers[band1500] - 1500)) band1500 = b;
  }
  EXPECT_GT(lf.centreHarm.at(f, band330), 5 * lf.sideHarm.at(f, band330));
  EXPECT_GT(lf.sideHarm.at(f, band1500), 5 * lf.centreHarm.at(f, band1500));
  EXPECT_EQ(lf.layerSrc[static_cast<int>(Layer::Vocals)].matrix, &lf.centreHarm);
  EXPECT_EQ(lf.layerSrc[static_cast<int>(Layer::Melody)].matrix, &lf.sideHarm);
}

}  // namespace
}  // namespace nw::analysis
