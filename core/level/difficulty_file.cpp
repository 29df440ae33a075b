/*
 * Builds the JSON tree of one difficulty from a map record whose times are in seconds, putting
 * each of them through the level's shared beat timing. Notes and bombs first meet in a temporary
 * list so that one sort can order both, while walls, events and arcs go straight from the record
 * into their JSON lists. The root object is put together last, by moving the finished lists into
 * it.
 */
#include "core/level/difficulty_file.h"

#include <algorithm>

#include "core/level/tempo_map.h"

namespace nw::level {

Json writeDifficultyFile(const generator::MapRecord& map, const BeatTiming& timing) {
  // Bombs are notes of type 3 in this format; they sort in with the notes.
  struct Placed {
    double beat;
    int col;
    int row;
    int type;
    int dir;
  };
  std::vector<Placed> notes;
  notes.reserve(map.notes.size() + map.bombs.size());
  for (const generator::Note& n : map.notes)
    notes.push_back({timing.toBeat(n.t), n.col, n.row, n.hand == 0 ? 0 : 1, generator::directionCode(n.dir)});
  for (const generator::Bomb& b : map.bombs) notes.push_back({timing.toBeat(b.t), b.col, b.row, kBombType, 0});
  // Compares converted beats, not seconds: at a constant 120 BPM with no pad, 1.000 s and 1.001 s
  // both snap to beat 2, so their columns decide. On a full tie a note stays ahead of a bomb,
  // because the notes were pushed first.
  std::stable_sort(notes.begin(), notes.end(), [](const Placed& a, const Placed& b) {
    if (a.beat != b.beat) return a.beat < b.beat;
    return a.col < b.col;
  });

  Json noteList = Json::array();
  for (const Placed& p : notes) {
    Json o = Json::object();
    o["_time"] = p.beat;
    o["_lineIndex"] = p.col;
    o["_lineLayer"] = p.row;
    o["_type"] = p.type;
    o["_cutDirection"] = p.dir;
    noteList.push_back(std::move(o));
  }
  Json walls = Json::array();
  for (const generator::Wall& w : map.walls) {
    Json o = Json::object();
    o["_time"] = timing.toBeat(w.t);
    o["_lineIndex"] = w.col;
    o["_type"] = w.type;
    // The start goes in too, since under a tempo map the same seconds can span a different number
    // of beats elsewhere. At a constant 120 BPM, 0.05 s snaps to 5/48 of a beat and is raised to
    // 0.25.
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

  Json sliders = Json::array();
  for (const generator::Arc& a : map.arcs) {
    Json o = Json::object();
    o["_colorType"] = a.hand == 0 ? 0 : 1;
    // Head and tail use the same conversion as the notes, so an arc end at a note's exact time
    // gets that note's beat.
    o["_headTime"] = timing.toBeat(a.t);
    o["_headLineIndex"] = a.col;
    o["_headLineLayer"] = a.row;
    o["_headControlPointLengthMultiplier"] = a.headMult;
    o["_headCutDirection"] = generator::directionCode(a.dir);
    o["_tailTime"] = timing.toBeat(a.tailT);
    o["_tailLineIndex"] = a.tailCol;
    o["_tailLineLayer"] = a.tailRow;
    o["_tailControlPointLengthMultiplier"] = a.tailMult;
    o["_tailCutDirection"] = generator::directionCode(a.tailDir);
    o["_sliderMidAnchorMode"] = a.midAnchor;
    sliders.push_back(std::move(o));
  }

  Json file = Json::object();
  file["_version"] = "2.6.0";
  file["_notes"] = std::move(noteList);
  file["_obstacles"] = std::move(walls);
  file["_events"] = std::move(events);
  file["_waypoints"] = Json::array();
  file["_sliders"] = std::move(sliders);
  file["_specialEventsKeywordFilters"] = Json{{"_keywords", Json::array()}};
  // Left out at constant tempo, where the tempo map is empty.
  if (!editorTempo.empty()) file["_customData"] = Json{{"_BPMChanges", std::move(editorTempo)}};
  return file;
}

}  // namespace nw::level
