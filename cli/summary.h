// The short human summary of an analysed song.
#pragma once

#include <string>

#include "core/analysis/record.h"

namespace nw::cli {

// "126 BPM" for a whole tempo, "123.45 BPM" otherwise.
std::string formatTempo(double bpm);
// "m:ss.s"
std::string formatClock(double seconds);
std::string analysisSummary(const std::string& songName, const analysis::AnalysisRecord& rec);

}  // namespace nw::cli
