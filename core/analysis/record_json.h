// The JSON form of the Analysis record: keys are the record's field names, in record order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/analysis/record.h"
#include "core/json/writer.h"

namespace nw::analysis {

// Whether the per-frame series (`envs`, `loud`, `pitch`, `timbre`) go into the text. The page
// moves them as typed arrays beside the rest of the record instead.
enum class SeriesText { Include, Omit };

void writeJson(json::Writer& w, const AnalysisRecord& rec, SeriesText series = SeriesText::Include);
void writeJson(json::Writer& w, const Section& s);
std::string toJson(const AnalysisRecord& rec, SeriesText series = SeriesText::Include);

// The inverse of writeJson for everything but the series, which stay empty: the page hands its
// record back this way (with the user's section overrides) before each generation. Throws
// std::invalid_argument naming the field that is missing or of the wrong type.
AnalysisRecord recordFromJson(const nlohmann::json& head);
Section sectionFromJson(const nlohmann::json& section);

}  // namespace nw::analysis
