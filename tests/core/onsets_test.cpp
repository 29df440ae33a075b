#include "core/analysis/onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/signal/frames.h"
#include "core/signal/mel.h"

namespace nw::analysis {
namespace {

using signal::kFrameRate;
using signal::kSampleRate;

// ---------------------------------------------------------------- attack shift

// A full-scale square burst of constant power: its 1 ms level is flat, so the steepest rise
// starts exactly at the first 1 ms frame the burst fills.
void addBurst(Series& x, double t, double seconds = 0.04) {
  const auto s0 = static_cast<long>(std::floor(t * kSampleRate + 0.5));
  const auto n = static_cast<long>(seconds * kSampleRate);
  for (long i = 0; i < n; ++i)
    if (s0 + i >= 0 && s0 + i < static_cast<long>(x.size()))
      x[static_cast<std::size_t>(s0 + i)] = (i % 2) ? 0.5f : -0.5f;
}

std::vector<double> beatGrid(int count, double first = 1.5, double period = 0.5) {
  std::vector<double> beats;
  for (int i = 0; i < count; ++i) beats.push_back(first + i * period);
  return beats;
}

// The rise is timed three 1 ms frames before the first frame that holds the whole burst, so a
// sharp attack at offset d reads as d - 3 ms plus up to one frame.
constexpr double kStepReadsEarly = 0.0025;

TEST(AttackShift, MeasuresTheOffsetOfSharpAttacks) {
  for (double offset : {-0.030, -0.010, 0.0, 0.012, 0.040}) {
    const std::vector<double> beats = beatGrid(30);
    Series x(static_cast<std::size_t>(18 * kSampleRate), 0.0f);
    for (double t : beats) addBurst(x, t + offset);
    EXPECT_NEAR(measureAttackShift(x, beats), offset - kStepReadsEarly, 0.0006) << "offset " << offset;
  }
}

TEST(AttackShift, TakesTheMedianOffsetNotTheMean) {
  const std::vector<double> beats = beatGrid(40);
  Series x(static_cast<std::size_t>(23 * kSampleRate), 0.0f);
  // 24 attacks 10 ms late and 16 attacks 30 ms late: the median is a 10 ms attack, the mean 18 ms.
  for (std::size_t i = 0; i < beats.size(); ++i) addBurst(x, beats[i] + (i % 5 < 3 ? 0.010 : 0.030));
  EXPECT_NEAR(measureAttackShift(x, beats), 0.010 - kStepReadsEarly, 0.0006);

  // An even split takes the upper of the two middle offsets.
  Series even(x.size(), 0.0f);
  for (std::size_t i = 0; i < beats.size(); ++i) addBurst(even, beats[i] + (i % 2 == 0 ? 0.010 : 0.030));
  EXPECT_NEAR(measureAttackShift(even, beats), 0.030 - kStepReadsEarly, 0.0006);
}

TEST(AttackShift, NeedsEnoughBeatsWithAnAttack) {
  struct Case {
    int beats, attacks;
    bool measured;
  };
  for (const Case c : {Case{7, 7, false}, Case{8, 8, true}, Case{40, 9, false}, Case{40, 10, true}, Case{40, 40, true},
                       Case{0, 0, false}}) {
    const std::vector<double> beats = beatGrid(c.beats);
    Series x(static_cast<std::size_t>(23 * kSampleRate), 0.0f);
    for (int i = 0; i < c.attacks; ++i) addBurst(x, beats[static_cast<std::size_t>(i)] + 0.02);
    const double shift = measureAttackShift(x, beats);
    if (c.measured)
      EXPECT_NEAR(shift, 0.02 - kStepReadsEarly, 0.0006) << c.beats << " beats, " << c.attacks << " attacks";
    else
      EXPECT_EQ(shift, 0.0) << c.beats << " beats, " << c.attacks << " attacks";
  }
}

TEST(AttackShift, IgnoresAttacksBeyond45MsAndSmallRises) {
  const std::vector<double> beats = beatGrid(20);
  Series far(static_cast<std::size_t>(13 * kSampleRate), 0.0f);
  for (double t : beats) addBurst(far, t + 0.08);
  EXPECT_EQ(measureAttackShift(far, beats), 0.0);

  // A 5 dB step on a steady tone is no attack.
  Series soft(static_cast<std::size_t>(13 * kSampleRate), 0.1f);
  for (double t : beats) {
    const auto s0 = static_cast<std::size_t>(t * kSampleRate);
    for (std::size_t i = s0; i < s0 + 800; ++i) soft[i] = 0.1f * std::sqrt(std::pow(10.0f, 0.5f));
  }
  EXPECT_EQ(measureAttackShift(soft, beats), 0.0);
}

TEST(AttackShift, TooShortASignalGivesNothing) {
  Series x(549, 0.0f);  // 19 frames of 1 ms
  addBurst(x, 0.01, 0.005);
  EXPECT_EQ(measureAttackShift(x, {0.01}), 0.0);
}

// ---------------------------------------------------------------- echo lags

TEST(OnsetEchoLags, OnlyRepeatsAtOneSteadyLagCount) {
  struct Case {
    const char* name;
    std::vector<EchoCandidate> candidates;
    std::vector<bool> cleared;
  };
  const std::vector<Case> cases = {
      {"five at one lag", {{20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}}, {0, 0, 0, 0, 0}},
      {"six at one lag", {{20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}}, {1, 1, 1, 1, 1, 1}},
      {"six wobbling by a frame",
       {{19, -10}, {20, -11}, {21, -9}, {20, -10}, {19, -12}, {21, -10}},
       {1, 1, 1, 1, 1, 1}},
      {"six with scattered drops", {{20, -6}, {20, -7}, {20, -20}, {20, -21}, {20, -22}, {20, -8}}, {0, 0, 0, 0, 0, 0}},
      {"a stray lag stays",
       {{20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}, {40, -10}},
       {1, 1, 1, 1, 1, 1, 0}},
      // Lag 21 is consistent too (six from 20 plus this one), and 22 lies within a frame of it.
      {"a neighbour of a consistent lag goes",
       {{20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}, {22, -10}},
       {1, 1, 1, 1, 1, 1, 1}},
      {"two lags three apart, five each",
       {{20, -10}, {20, -10}, {20, -10}, {20, -10}, {20, -10}, {23, -10}, {23, -10}, {23, -10}, {23, -10}, {23, -10}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(consistentEchoes(c.candidates), c.cleared) << c.name;
}

TEST(OnsetPeaks, FindsLocalPeaksAboveTheFloor) {
  Series e(20, 0.0f);
  e[3] = 0.15f;  // not above the floor
  e[7] = 0.5f;
  e[8] = 0.5f;  // a plateau: the later frame is the peak (>= before, > after)
  e[12] = 0.3f;
  e[13] = 0.4f;  // 12 is dominated within two frames
  e[18] = 0.9f;  // too close to the end
  EXPECT_EQ(envelopePeaks(e), (std::vector<int>{8, 13}));
}

// ---------------------------------------------------------------- onset confirmation

// A small hand-built analysis: nFrames frames, a mel matrix, envelopes and the mid signal.
struct OnsetScene {
  int nFrames;
  Matrix mel;
  std::vector<float> centers = signal::buildMelBank().centers;
  Envelopes envs;
  std::array<LayerSource, kLayerCount> src{};
  Series mid;

  explicit OnsetScene(int frames, float melPower = 1.0f)
      : nFrames(frames),
        mel(static_cast<std::size_t>(frames), signal::kMelBands),
        mid(static_cast<std::size_t>(256 * (frames - 1) + 100), 0.0f) {
    std::fill(mel.data.begin(), mel.data.end(), melPower);
    for (Series& s : envs.series) s.assign(static_cast<std::size_t>(frames), 0.0f);
    const std::pair<double, double> hz[] = {{50, 200}, {180, 3500}, {5000, 11000}, {50, 250}, {220, 4000}, {150, 5000}};
    for (int l = 0; l < kLayerCount; ++l) {
      const auto [b0, b1] = signal::bandRange(centers, hz[l].first, hz[l].second);
      src[static_cast<std::size_t>(l)] = {&mel, b0, b1};
    }
  }
  void run(int attackFrames = 0) { confirmLayerOnsets(envs, src, mel, centers, nFrames, attackFrames, mid); }
  // White-noise burst starting at frame f (deterministic), loud in every band.
  void attackAt(double frame) {
    const auto s0 = static_cast<std::size_t>(frame * signal::kHopSamples);
    std::uint32_t r = 12345;
    for (std::size_t i = s0; i < s0 + 2000 && i < mid.size(); ++i) {
      r = r * 1664525u + 1013904223u;
      mid[i] = 0.5f * (static_cast<float>(r >> 8) / 8388608.0f - 1.0f);
    }
  }
};

const Layer kAllLayers[] = {Layer::Kick, Layer::Snare, Layer::Hat, Layer::Bass, Layer::Vocals, Layer::Melody};

TEST(OnsetConfirmation, SilentWaveformClearsDrumPeaksOnly) {
  OnsetScene scene(400);
  for (Series& s : scene.envs.series) s[200] = 1.0f;
  scene.run();
  for (Layer l : kAllLayers) {
    const bool drum = l == Layer::Kick || l == Layer::Snare || l == Layer::Hat;
    EXPECT_EQ(scene.envs[l][200], drum ? 0.0f : 1.0f) << kLayerNames[static_cast<int>(l)];
  }
  EXPECT_EQ(scene.envs[Env::Full][200], 1.0f);
  EXPECT_EQ(scene.envs[Env::Hit][200], 1.0f);
}

TEST(OnsetConfirmation, DrumPeaksNeedAnAttackWhereTheShiftPutsThem) {
  struct Case {
    int attackFrames;
    int burstFrame;  // -1: none
    bool kept;
  };
  const int g = 200;
  for (const Case c : {Case{0, g, true}, Case{0, -1, false}, Case{0, g + 20, false}, Case{8, g - 8, true},
                       Case{8, g, false}, Case{-5, g + 5, true}}) {
    OnsetScene scene(400);
    if (c.burstFrame >= 0) scene.attackAt(c.burstFrame);
    for (Layer l : {Layer::Kick, Layer::Snare, Layer::Hat}) scene.envs[l][g] = 1.0f;
    scene.run(c.attackFrames);
    for (Layer l : {Layer::Kick, Layer::Snare, Layer::Hat})
      EXPECT_EQ(scene.envs[l][g], c.kept ? 1.0f : 0.0f)
          << kLayerNames[static_cast<int>(l)] << " shift " << c.attackFrames << " burst " << c.burstFrame;
  }
}

TEST(OnsetConfirmation, DrumPeakTooNearTheStartIsCleared) {
  OnsetScene scene(400);
  scene.attackAt(0);
  scene.envs[Layer::Kick][3] = 1.0f;  // 35 ms in: no rise window fits before it
  scene.run();
  EXPECT_EQ(scene.envs[Layer::Kick][3], 0.0f);
}

TEST(OnsetConfirmation, LayersDrownedInTheMixAreCleared) {
  // The mix is all hat band; the bass band carries `power` at frame g + offset only.
  struct Case {
    float power;
    int offset;
    bool kept;
  };
  const int g = 200;
  for (const Case c : {Case{1e-2f, 0, true}, Case{1e-5f, 0, false}, Case{1e-2f, 3, true}, Case{1e-2f, 4, false},
                       Case{0.0f, 0, false}}) {
    OnsetScene scene(400, 0.0f);
    const LayerSource bass = scene.src[static_cast<int>(Layer::Bass)];
    const LayerSource hat = scene.src[static_cast<int>(Layer::Hat)];
    for (int f = 0; f < scene.nFrames; ++f)
      for (int b = hat.b0; b < hat.b1; ++b)
        scene.mel.at(static_cast<std::size_t>(f), static_cast<std::size_t>(b)) = 1.0f;
    for (int b = bass.b0; b < bass.b1; ++b)
      scene.mel.at(static_cast<std::size_t>(g + c.offset), static_cast<std::size_t>(b)) = c.power;
    scene.envs[Layer::Bass][g] = 1.0f;
    scene.run();
    EXPECT_EQ(scene.envs[Layer::Bass][g], c.kept ? 1.0f : 0.0f) << "power " << c.power << " at +" << c.offset;
  }
}

TEST(OnsetConfirmation, PeaksAtOrBelowTheFloorAreNeverTouched) {
  OnsetScene scene(400);
  const float shape[] = {0.02f, 0.05f, 0.1f, 0.0f, 0.1f, 0.05f, 0.02f};  // centre set below
  for (int i = 0; i < 7; ++i) {
    scene.envs[Layer::Kick][static_cast<std::size_t>(97 + i)] = shape[i];
    scene.envs[Layer::Kick][static_cast<std::size_t>(197 + i)] = shape[i];
  }
  scene.envs[Layer::Kick][100] = 0.15f;
  scene.envs[Layer::Kick][200] = 0.16f;
  scene.run();
  const Series& e = scene.envs[Layer::Kick];
  EXPECT_EQ(e[100], 0.15f);
  EXPECT_EQ(e[98], 0.05f);
  EXPECT_EQ(e[102], 0.05f);
  for (int g = 198; g <= 202; ++g) EXPECT_EQ(e[static_cast<std::size_t>(g)], 0.0f) << g;
  EXPECT_EQ(e[197], 0.02f);  // three frames out stays
  EXPECT_EQ(e[203], 0.02f);
}

// Strong bright notes every 80 frames, each followed `lag` frames later by a weaker peak in a
// lower band (`echoBand`) with `echoPower` against the note's 1.0.
struct EchoCase {
  const char* name;
  int repeats;
  int echoBand;
  float echoPower;
  bool cleared;
};

TEST(OnsetConfirmation, ClearsRepeatedDarkerEchoesAtOneLag) {
  const int lag = 20, noteBand = 7;
  for (const EchoCase c :
       {EchoCase{"six dark quiet echoes", 6, 1, 0.1f, true}, EchoCase{"five are too few", 5, 1, 0.1f, false},
        EchoCase{"not darker", 8, noteBand, 0.1f, false}, EchoCase{"not quieter", 8, 1, 1.0f, false}}) {
    for (Layer layer : {Layer::Bass, Layer::Melody}) {
      OnsetScene scene(800, 0.0f);
      const LayerSource src = scene.src[static_cast<int>(layer)];
      Series& e = scene.envs[layer];
      std::vector<int> notes;
      for (int k = 0; k < c.repeats; ++k) {
        const int g = 50 + 80 * k;
        notes.push_back(g);
        for (int d = 0; d < 3; ++d) {
          scene.mel.at(static_cast<std::size_t>(g + d), static_cast<std::size_t>(src.b0 + noteBand)) = 1.0f;
          scene.mel.at(static_cast<std::size_t>(g + lag + d), static_cast<std::size_t>(src.b0 + c.echoBand)) +=
              c.echoPower;
        }
        e[static_cast<std::size_t>(g)] = 2.0f;
        e[static_cast<std::size_t>(g + lag)] = 1.0f;
      }
      scene.run();
      for (int g : notes) {
        EXPECT_EQ(e[static_cast<std::size_t>(g)], 2.0f) << c.name;
        EXPECT_EQ(e[static_cast<std::size_t>(g + lag)], c.cleared ? 0.0f : 1.0f)
            << c.name << ", " << kLayerNames[static_cast<int>(layer)];
      }
    }
  }
}

TEST(OnsetConfirmation, EchoNeedsAMuchStrongerOriginal) {
  OnsetScene scene(800, 0.0f);
  const LayerSource src = scene.src[static_cast<int>(Layer::Bass)];
  Series& e = scene.envs[Layer::Bass];
  for (int k = 0; k < 8; ++k) {
    const int g = 50 + 80 * k;
    for (int d = 0; d < 3; ++d) {
      scene.mel.at(static_cast<std::size_t>(g + d), static_cast<std::size_t>(src.b0 + 7)) = 1.0f;
      scene.mel.at(static_cast<std::size_t>(g + 20 + d), static_cast<std::size_t>(src.b0 + 1)) = 0.1f;
    }
    e[static_cast<std::size_t>(g)] = 1.5f;  // less than 1.6 times the repeat
    e[static_cast<std::size_t>(g + 20)] = 1.0f;
  }
  scene.run();
  for (int k = 0; k < 8; ++k) EXPECT_EQ(e[static_cast<std::size_t>(70 + 80 * k)], 1.0f);
}

}  // namespace
}  // namespace nw::analysis
