/*
 * Spreads numbered tasks over short-lived helper threads and the calling thread, which take
 * indexes from one shared counter until none is left, and returns once the helpers are joined.
 */
#include "native/task_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nw::native {

signal::TaskRunner threadRunner(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return [threads](std::size_t count, const signal::Task& task) {
    if (count == 0) return;
    // Index 0 is kept for the caller, so the counter starts at 1.
    std::atomic<std::size_t> next{1};
    std::mutex failedLock;
    std::exception_ptr failed;
    auto run = [&](std::size_t i) {
      for (; i < count; i = next.fetch_add(1)) {
        try {
          task(i);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(failedLock);
          // The first failure is kept for the caller; the remaining tasks still run.
          if (!failed) failed = std::current_exception();
        }
      }
    };
    std::vector<std::thread> helpers;
    // Four threads and three tasks give 2 helpers; the early return for no tasks keeps the
    // subtraction from wrapping.
    const std::size_t extra = std::min<std::size_t>(threads, count) - 1;
    try {
      for (std::size_t t = 0; t < extra; ++t) helpers.emplace_back([&] { run(next.fetch_add(1)); });
    } catch (const std::system_error&) {
      // No thread to be had: the caller's thread does the rest.
    }
    run(0);
    for (std::thread& h : helpers) h.join();
    if (failed) std::rethrow_exception(failed);
  };
}

}  // namespace nw::native
