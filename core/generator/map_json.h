// JSON form of the Map records: keys are the records' field names; maps keyed by difficulty.
#pragma once

#include <string>
#include <vector>

#include "core/generator/map_record.h"
#include "core/json/writer.h"

namespace nw::generator {

void writeJson(json::Writer& w, const MapRecord& map);
std::string mapsToJson(const std::vector<MapRecord>& maps);

}  // namespace nw::generator
