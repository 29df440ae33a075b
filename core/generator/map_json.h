// JSON form of the Map records: keys are the records' field names; maps keyed by difficulty.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/generator/map_record.h"
#include "core/json/writer.h"

namespace nw::generator {

// Where a note's Beat slot goes: written in full when not given, otherwise the number this
// returns is written in its place (the page takes the slots out of the module's memory).
using SlotRef = std::function<int(const BeatSlot&)>;

void writeJson(json::Writer& w, const MapRecord& map, const SlotRef& slotRef = {});
std::string mapsToJson(const std::vector<MapRecord>& maps);

// Reads back what the level files take of a Map record written by writeJson: name, notes, walls,
// events and njs (the page hands its maps to the level package this way). Slots, stats and the
// preset stay empty. Throws std::invalid_argument naming the field that is missing or of the
// wrong type.
MapRecord mapFromJson(const nlohmann::json& map);

}  // namespace nw::generator
