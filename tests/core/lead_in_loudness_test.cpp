// The facts the page and the command line share through the core: the lead-in time from the
// maps, the saved line's wording, and the loudness curve of a song without an analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/analysis/loudness.h"
#include "core/generator/map_stats.h"
#include "core/level/names.h"

namespace nw {
namespace {

generator::MapRecord mapWithNotes(std::vector<double> times) {
  generator::MapRecord m;
  for (double t : times) {
    generator::Note n;
    n.t = t;
    m.notes.push_back(n);
  }
  return m;
}

TEST(LeadIn, EarliestNoteOverTheMapsLessAMargin) {
  EXPECT_DOUBLE_EQ(generator::leadTimeOf({}), 99 - 0.05);
  EXPECT_DOUBLE_EQ(generator::leadTimeOf({mapWithNotes({})}), 99 - 0.05);
  // The earliest note of any map counts, wherever it is in its map.
  EXPECT_DOUBLE_EQ(generator::leadTimeOf({mapWithNotes({3, 1.25, 2}), mapWithNotes({}), mapWithNotes({0.9, 5})}), 0.85);
  // A note at the very start asks for a lead-in before 0.
  EXPECT_DOUBLE_EQ(generator::leadTimeOf({mapWithNotes({0})}), -0.05);
}

TEST(SavedStatus, SizeWarningAndLeadIn) {
  struct Case {
    const char* opening;
    std::uintmax_t bytes;
    double pad;
    const char* text;
  };
  const Case cases[] = {
      {"Saved", 4404019, 0.01, "Saved a.zip \u2014 4.2 MB"},
      {"Saved", 1048576, 0.0101,
       "Saved a.zip \u2014 1.0 MB \u00b7 0.01 s lead-in added so the grid lands on whole beats"},
      {"Installed in Beat Saber:", 15 * 1048576, 0, "Installed in Beat Saber: a.zip \u2014 15.0 MB"},
      // 16.25 MB and 0.125 s are exact halves: they round up, as the page's numbers do.
      {"Saved", 1048576, 0.125,
       "Saved a.zip \u2014 1.0 MB \u00b7 0.13 s lead-in added so the grid lands on whole beats"},
      {"Replaced", 16 * 1048576 + 262144, 2.5,
       "Replaced a.zip \u2014 16.3 MB \u26a0 over BeatSaver\u2019s 15 MB limit \u00b7 2.50 s lead-in added so the grid "
       "lands on whole beats"},
  };
  for (const Case& c : cases) EXPECT_EQ(level::savedStatusText(c.opening, "a.zip", c.bytes, c.pad), c.text);
}

TEST(Loudness, FramesAtTheAnalysisRateWithTheLoudestAtZero) {
  // One second of silence, then one second of a sine at amplitude 0.5, then one at 0.05, at 44.1 kHz.
  const double rate = 44100;
  std::vector<float> x(3 * 44100, 0.0f);
  for (std::size_t i = 44100; i < 88200; ++i) x[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
  for (std::size_t i = 88200; i < x.size(); ++i)
    x[i] = static_cast<float>(0.05 * std::sin(0.05 * static_cast<double>(i)));
  x[100] = std::numeric_limits<float>::quiet_NaN();  // a broken sample counts as silence
  const Series loud = analysis::loudnessCurve(x, rate);
  ASSERT_EQ(loud.size(), static_cast<std::size_t>(3 * signal::kFrameRate));
  const auto frameAt = [&](double t) { return loud[static_cast<std::size_t>(t * signal::kFrameRate)]; };
  EXPECT_NEAR(frameAt(1.5), 0, 0.2);
  EXPECT_NEAR(frameAt(2.5), -20, 0.2);  // a tenth of the amplitude is 20 dB down
  EXPECT_LT(frameAt(0.5), -90);
  for (float v : loud) EXPECT_TRUE(std::isfinite(v) && v <= 0);
  // The curve does not depend on the sample rate the song comes at.
  std::vector<float> half(x.size() / 2);
  for (std::size_t i = 0; i < half.size(); ++i) half[i] = x[2 * i];
  const Series loud2 = analysis::loudnessCurve(half, rate / 2);
  ASSERT_EQ(loud2.size(), loud.size());
  EXPECT_NEAR(loud2[static_cast<std::size_t>(2.5 * signal::kFrameRate)], -20, 0.2);

  EXPECT_TRUE(analysis::loudnessCurve({}, rate).empty());
  EXPECT_TRUE(analysis::loudnessCurve(x, 0).empty());
  EXPECT_TRUE(analysis::loudnessCurve(x, 50).empty());
  EXPECT_TRUE(analysis::loudnessCurve(x, std::nan("")).empty());
}

}  // namespace
}  // namespace nw
