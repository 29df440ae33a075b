// "crash.log": where a fatal failure of the process leaves its report.
#pragma once

#include <string>

namespace nw::host {

// Opens dataDir/crash.log for appending and routes fatal signals and uncaught exceptions
// there (the message and a backtrace of the failing thread). False when it could not be
// opened; the host then runs without it.
bool openCrashLog(const std::string& dataDir);

}  // namespace nw::host
