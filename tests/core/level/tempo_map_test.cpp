#include "core/level/tempo_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nw::level {
namespace {

struct Point {
  double beat, seconds;
};

void expectTimes(const TempoMap& map, std::initializer_list<Point> points, const char* what) {
  for (const Point& p : points) EXPECT_DOUBLE_EQ(map.seconds(p.beat), p.seconds) << what << " at beat " << p.beat;
}

TEST(TempoMap, ChangesHoldFromTheirBeatOn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  expectTimes(TempoMap(120), {{-2, -1}, {0, 0}, {64, 32}}, "constant");
  // 120 BPM, 240 from beat 64, 60 from beat 96: given out of order.
  expectTimes(TempoMap::fromChanges(120, {{96, 60}, {64, 240}}), {{-2, -1}, {32, 16}, {64, 32}, {72, 34}, {100, 44}},
              "three tempos");
  // A change at beat 0 is the tempo of the start, also before it; the last of two at one beat counts.
  expectTimes(TempoMap::fromChanges(120, {{0, 30}, {0, 60}, {4, 120}}), {{-1, -1}, {4, 4}, {6, 5}}, "at beat 0");
  // Changes without a usable tempo or beat are left out; one before beat 0 counts from 0.
  expectTimes(TempoMap::fromChanges(120, {{8, 0}, {8, -60}, {8, nan}, {nan, 30}, {-4, 60}}), {{-1, -1}, {8, 8}},
              "invalid changes");
}

TEST(TempoMap, AudioRegionsTieBeatsToSamples) {
  // Beats 0-20 over samples 0-10000 at 1000 a second (120 BPM), beats 30-40 over 20000-40000
  // (30 BPM); between and around them the info file's 60 BPM from the nearest edge before.
  const TempoMap map = TempoMap::fromAudioRegions(60, 1000, {{20000, 40000, 30, 40}, {0, 10000, 0, 20}});
  expectTimes(map, {{-3, -3}, {10, 5}, {20, 10}, {25, 15}, {30, 20}, {35, 30}, {40, 40}, {42, 42}}, "two regions");
  // A region that starts late: the info tempo leads up to it, backwards from its start.
  expectTimes(TempoMap::fromAudioRegions(60, 100, {{500, 1500, 4, 14}}), {{0, 1}, {4, 5}, {9, 10}, {16, 17}},
              "late start");
  // Regions that span no beats, run backwards or overlap an earlier one are left out; without
  // a valid frequency or any region the tempo is the info file's.
  expectTimes(TempoMap::fromAudioRegions(60, 1000, {{0, 1000, 5, 5}, {0, 1000, 5, 4}, {1000, 0, 0, 4}}),
              {{4, 4}, {8, 8}}, "degenerate regions");
  expectTimes(TempoMap::fromAudioRegions(60, 1000, {{0, 8000, 0, 8}, {0, 1000, 4, 12}}), {{8, 8}, {12, 12}}, "overlap");
  expectTimes(TempoMap::fromAudioRegions(60, 0, {{0, 1000, 0, 4}}), {{4, 4}}, "no frequency");
  EXPECT_TRUE(TempoMap::fromAudioRegions(60, 1000, {}).constant());
}

}  // namespace
}  // namespace nw::level
