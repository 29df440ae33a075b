// "crash.log": where a fatal failure of the process leaves its report.
#pragma once

#include <string>

namespace nw::host {

// Opens dataDir/crash.log for appending and routes fatal signals and uncaught exceptions
// there (the message and a backtrace of the failing thread). False when it could not be
// opened; the host then runs without it.
bool openCrashLog(const std::string& dataDir);

// Gives the calling thread a stack of its own for the crash handler, so that a stack overflow
// is reported too. Each thread needs its own; openCrashLog arms the thread that calls it, and
// every other thread that may run deep calls this when it starts. Does nothing without a log.
void armCrashStack();

}  // namespace nw::host
