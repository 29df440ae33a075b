// The host's two log files: one line per call, appended in a single write so that concurrent
// lines never interleave, and never rotated.
#pragma once

#include <string>
#include <string_view>

namespace nw::host {

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string logTimestamp();

// Creates the folder, appends "<timestamp> <text>\n" to folder/file. Failures are silent: a
// log line is never worth failing a request for.
void appendLog(const std::string& folder, const std::string& file, std::string_view text);

}  // namespace nw::host
