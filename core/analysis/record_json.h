// The JSON form of the Analysis record: keys are the record's field names, in record order.
#pragma once

#include <string>

#include "core/analysis/record.h"
#include "core/json/writer.h"

namespace nw::analysis {

void writeJson(json::Writer& w, const AnalysisRecord& rec);
void writeJson(json::Writer& w, const Section& s);
std::string toJson(const AnalysisRecord& rec);

}  // namespace nw::analysis
