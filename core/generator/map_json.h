// JSON form of the Map records: keys are the records' field names; maps keyed by difficulty.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/generator/map_record.h"
#include "core/json/writer.h"

namespace nw::generator {

// What is written in place of a map's notes (with their Beat slots) and of its events, when
// given; the lists are written in full otherwise. The page takes them out of the module's memory.
struct MapLists {
  std::function<void(json::Writer&, const MapRecord&)> notes;
  std::function<void(json::Writer&, const MapRecord&)> events;
};

void writeJson(json::Writer& w, const MapRecord& map, const MapLists* lists = nullptr);
std::string mapsToJson(const std::vector<MapRecord>& maps);

// Reads back what the level files take of a Map record written by writeJson: name, notes, walls,
// events, bombs, arcs and chains (each of these three may be missing: none) and njs (the page hands its maps to the
// level package this way). Slots, stats and the preset stay empty. Throws std::invalid_argument naming the field that
// is missing or of the wrong type.
MapRecord mapFromJson(const nlohmann::json& map);

}  // namespace nw::generator
