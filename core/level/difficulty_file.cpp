#include "core/level/difficulty_file.h"

#include <algorithm>

#include "core/level/tempo_map.h"

namespace nw::level {

Json writeDifficultyFile(const generator::MapRecord& map, const BeatTiming& timing) {
  struct Placed {
    double beat;
    const generator::Note* note;
  };
  std::vector<Placed> notes;
  notes.reserve(map.notes.size());
  for (const generator::Note& n : map.notes) notes.push_back({timing.toBeat(n.t), &n});
  std::stable_sort(notes.begin(), notes.end(), [](const Placed& a, const Placed& b) {
    if (a.beat != b.beat) return a.beat < b.beat;
    return a.note->col < b.note->col;
  });

  Json noteList = Json::array();
  for (const Placed& p : notes) {
    Json o = Json::object();
    o["_time"] = p.beat;
    o["_lineIndex"] = p.note->col;
    o["_lineLayer"] = p.note->row;
    o["_type"] = p.note->hand == 0 ? 0 : 1;
    o["_cutDirection"] = generator::directionCode(p.note->dir);
    noteList.push_back(std::move(o));
  }
  Json walls = Json::array();
  for (const generator::Wall& w : map.walls) {
    Json o = Json::object();
    o["_time"] = timing.toBeat(w.t);
    o["_lineIndex"] = w.col;
    o["_type"] = w.type;
    o["_duration"] = std::max(kMinWallBeats, timing.spanBeats(w.t, w.dur));
    o["_width"] = w.width;
    walls.push_back(std::move(o));
  }
  Json events = Json::array();
  Json editorTempo = Json::array();
  for (const TempoSegment& s : timing.tempoMap) {
    Json o = Json::object();
    o["_time"] = s.beat;
    o["_type"] = kTempoEventType;
    o["_value"] = 0;
    o["_floatValue"] = s.bpm;
    events.push_back(std::move(o));
    Json c = Json::object();
    c["_time"] = s.beat;
    c["_BPM"] = s.bpm;
    c["_beatsPerBar"] = timing.meter;
    c["_metronomeOffset"] = timing.meter;
    editorTempo.push_back(std::move(c));
  }
  for (const generator::Event& e : map.events) {
    Json o = Json::object();
    o["_time"] = timing.toBeat(e.t);
    o["_type"] = e.type;
    o["_value"] = e.value;
    o["_floatValue"] = 1;
    events.push_back(std::move(o));
  }

  Json file = Json::object();
  file["_version"] = "2.6.0";
  file["_notes"] = std::move(noteList);
  file["_obstacles"] = std::move(walls);
  file["_events"] = std::move(events);
  file["_waypoints"] = Json::array();
  file["_sliders"] = Json::array();
  file["_specialEventsKeywordFilters"] = Json{{"_keywords", Json::array()}};
  if (!editorTempo.empty()) file["_customData"] = Json{{"_BPMChanges", std::move(editorTempo)}};
  return file;
}

}  // namespace nw::level
