// The host's two log files: one line per call, appended in a single write so that concurrent
// lines never interleave, and never rotated.
#pragma once

#include <string>
#include <string_view>

namespace nw::host {

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string logTimestamp();

// The text as one line: a line feed becomes the two characters \ and n, a carriage return
// \ and r, any other control character but the tab \x and two hex digits, so that no caller
// can make what it sends look like lines of its own.
std::string oneLine(std::string_view text);

// The crash log's line for a process ended through std::terminate: the time, then the uncaught
// exception's message (or that terminate was called without one), and a line feed. Called from
// the terminate handler, where the exception in flight is still current.
std::string terminateReport();

// Creates the folder, appends "<timestamp> <oneLine(text)>\n" to folder/file. Failures are
// silent: a log line is never worth failing a request for.
void appendLog(const std::string& folder, const std::string& file, std::string_view text);

}  // namespace nw::host
