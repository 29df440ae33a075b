// The thread runner behind the analysis's side-by-side stages, and the promise that makes it
// safe to use: the record does not depend on how the stages were run.
#include "native/task_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/analysis/record_json.h"
#include "tests/fixtures/song.h"

namespace nw::native {
namespace {

TEST(ThreadRunner, RunsEveryTaskOnceWithTaskZeroOnTheCaller) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{100}}) {
      std::vector<std::atomic<int>> runs(count);
      std::thread::id zeroRanOn;
      threadRunner(threads)(count, [&](std::size_t i) {
        if (i == 0) zeroRanOn = std::this_thread::get_id();
        runs[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << threads << " threads, task " << i;
      }
      if (count > 0) {
        EXPECT_EQ(zeroRanOn, std::this_thread::get_id()) << threads << " threads";
      }
    }
  }
}

TEST(ThreadRunner, UsesMoreThanOneThreadWhenAsked) {
  std::mutex lock;
  std::set<std::thread::id> seen;
  std::atomic<int> waiting{0};
  threadRunner(2)(2, [&](std::size_t) {
    {
      const std::lock_guard<std::mutex> g(lock);
      seen.insert(std::this_thread::get_id());
    }
    // Both tasks must be in flight at once for either to go on.
    waiting.fetch_add(1);
    while (waiting.load() < 2) std::this_thread::yield();
  });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ThreadRunner, AFailingTaskIsRethrownAfterTheOthersEnd) {
  std::atomic<int> done{0};
  EXPECT_THROW(threadRunner(2)(6,
                               [&](std::size_t i) {
                                 if (i == 3) throw std::runtime_error("task 3");
                                 done.fetch_add(1);
                               }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 5);
}

TEST(ThreadRunner, TheAnalysisRecordIsTheSameRunSideBySide) {
  fixtures::SongSpec spec;
  spec.sections = {{8, false}, {8, true}, {8, false}, {8, true}};
  const fixtures::SynthSong song = fixtures::synthesizeSong(spec);
  analysis::AnalyzeOptions inTurn;
  inTurn.right = &song.right;
  analysis::AnalyzeOptions sideBySide = inTurn;
  sideBySide.runner = threadRunner(4);
  const std::string want = analysis::toJson(analysis::analyzeSamples(song.left, inTurn));
  EXPECT_EQ(analysis::toJson(analysis::analyzeSamples(song.left, sideBySide)), want);
  // Handed over, the channels are filtered each on its own thread.
  Series left = song.left, right = song.right;
  EXPECT_EQ(analysis::toJson(analysis::analyzeSamples(std::move(left), std::move(right), sideBySide)), want);
}

}  // namespace
}  // namespace nw::native
