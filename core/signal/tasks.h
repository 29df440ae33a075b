// Work that may run side by side. The core makes no threads of its own: a front door with cores
// to spare passes a runner that runs the tasks at the same time; without one they run in turn.
// Each task writes only its own outputs, so what comes out never depends on how it was run.
#pragma once

#include <cstddef>
#include <functional>

namespace nw::signal {

using Task = std::function<void(std::size_t index)>;
// Runs task(0) .. task(count - 1), each once, task 0 on the calling thread; returns when all have
// ended, rethrowing the first exception a task threw.
using TaskRunner = std::function<void(std::size_t count, const Task& task)>;

inline void runTasks(const TaskRunner& runner, std::size_t count, const Task& task) {
  if (runner && count > 1) {
    runner(count, task);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) task(i);
}

}  // namespace nw::signal
