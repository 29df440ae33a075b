// A task runner on threads of this process, for the analysis on machines with more than one core.
#pragma once

#include "core/signal/tasks.h"

namespace nw::native {

// Runs up to `threads` tasks at once (the caller's thread is one of them); 0 means one per core.
signal::TaskRunner threadRunner(unsigned threads = 0);

}  // namespace nw::native
