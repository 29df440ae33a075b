#include "core/generator/map_json.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace nw::generator {

namespace {

using Json = nlohmann::json;

const Json& field(const Json& o, const char* name) {
  if (!o.is_object()) throw std::invalid_argument(std::string("map: the entry for ") + name + " is not an object");
  const auto it = o.find(name);
  if (it == o.end()) throw std::invalid_argument(std::string("map: missing ") + name);
  return *it;
}

const Json& list(const Json& o, const char* name) {
  const Json& v = field(o, name);
  if (!v.is_array()) throw std::invalid_argument(std::string("map: ") + name + " is not a list");
  return v;
}

double number(const Json& o, const char* name) {
  const Json& v = field(o, name);
  if (!v.is_number()) throw std::invalid_argument(std::string("map: ") + name + " is not a number");
  return v.get<double>();
}

int integer(const Json& o, const char* name) {
  const Json& v = field(o, name);
  if (!v.is_number_integer()) throw std::invalid_argument(std::string("map: ") + name + " is not a whole number");
  return v.get<int>();
}

const char* parityName(Parity p) { return p == Parity::Up ? "up" : "down"; }

// By WallMove; a wall without a move writes no "move", and a text that names none reads as none.
constexpr std::array<std::string_view, 4> kWallMoveNames = {"", "lean", "duck", "rest"};

WallMove wallMoveNamed(const std::string& name) {
  for (std::size_t k = 1; k < kWallMoveNames.size(); ++k)
    if (kWallMoveNames[k] == name) return static_cast<WallMove>(k);
  return WallMove::None;
}

void writeSlot(json::Writer& w, const BeatSlot& s) {
  w.beginObject();
  w.key("t").value(s.t).key("beat").value(s.beat).key("frac").value(s.frac);
  w.key("kind").value(std::string(1, s.kind)).key("metric").value(s.metric).key("barBeat").value(s.barBeat);
  w.key("sec").value(s.sec).key("onset").value(s.onset);
  w.key("lead").value(analysis::kLayerNames[static_cast<int>(s.lead)]);
  w.key("raw").value(s.raw).key("hit").value(s.hit).key("S").value(s.S).key("U").value(s.U).key("bar").value(s.bar);
  if (s.chain)
    w.key("chain").value(s.chain).key("chainLayer").value(analysis::kLayerNames[static_cast<int>(s.chainLayer)]);
  if (s.chainLand) w.key("chainLand").value(s.chainLand);
  if (s.sweep) {
    w.key("sweep").beginObject().key("id").value(s.sweep->id).key("i").value(s.sweep->i);
    w.key("dir").value(s.sweep->dir).key("len").value(s.sweep->len).key("chain").value(s.sweep->chain).endObject();
  }
  w.key("double").value(s.isDouble).key("impact").value(s.impact).key("cross").value(s.cross);
  w.key("replayed").value(s.replayed);
  w.endObject();
}

}  // namespace

void writeJson(json::Writer& w, const MapRecord& m, const MapLists* lists) {
  w.beginObject();
  w.key("name").value(m.name);
  const DifficultyPreset& d = m.diff;
  w.key("diff").beginObject().key("rank").value(d.rank).key("nps").value(d.nps).key("minGap").value(d.minGap);
  w.key("sameHand").value(d.sameHand).key("subs").value(d.subs).key("dbl").value(d.dbl).key("njs").value(d.njs);
  w.key("depth").array(std::vector<double>(d.depth.begin(), d.depth.end())).endObject();
  w.key("notes");
  if (lists) {
    lists->notes(w, m);
  } else {
    w.beginArray();
    for (const Note& n : m.notes) {
      w.beginObject().key("t").value(n.t).key("col").value(n.col).key("row").value(n.row);
      w.key("dir").value(directionCode(n.dir)).key("hand").value(n.hand);
      if (n.par != Parity::None) w.key("par").value(parityName(n.par));
      if (n.slot >= 0) {
        w.key("slot");
        writeSlot(w, m.slots[n.slot]);
      }
      w.key("double").value(n.isDouble);
      w.endObject();
    }
    w.endArray();
  }
  w.key("walls").beginArray();
  for (const Wall& x : m.walls) {
    w.beginObject().key("t").value(x.t).key("dur").value(x.dur).key("col").value(x.col).key("width").value(x.width);
    w.key("type").value(x.type);
    if (x.move != WallMove::None) w.key("move").value(kWallMoveNames[static_cast<int>(x.move)]);
    if (x.y) w.key("y").value(*x.y);
    if (x.h) w.key("h").value(*x.h);
    w.endObject();
  }
  w.endArray();
  w.key("events");
  if (lists) {
    lists->events(w, m);
  } else {
    w.beginArray();
    for (const Event& e : m.events)
      w.beginObject().key("t").value(e.t).key("type").value(e.type).key("value").value(e.value).endObject();
    w.endArray();
  }
  w.key("stats").beginObject().key("notes").value(m.stats.notes).key("nps").value(m.stats.nps);
  w.key("peakNps").value(m.stats.peakNps).key("leads").beginObject();
  for (int l = 0; l < kLayerCount; ++l)
    if (m.stats.leads[l] > 0) w.key(analysis::kLayerNames[l]).value(m.stats.leads[l]);
  w.endObject().key("doubles").value(m.stats.doubles).endObject();
  w.key("njs").value(m.njs);
  w.key("movement").value(movementName(m.movement));
  w.endObject();
}

MapRecord mapFromJson(const Json& o) {
  MapRecord m;
  const Json& name = field(o, "name");
  if (!name.is_string()) throw std::invalid_argument("map: name is not a text");
  m.name = name.get<std::string>();
  for (const Json& n : list(o, "notes")) {
    Note note;
    note.t = number(n, "t");
    note.col = integer(n, "col");
    note.row = integer(n, "row");
    note.dir = cutDirection(integer(n, "dir"));
    note.hand = integer(n, "hand");
    if (auto it = n.find("double"); it != n.end() && it->is_boolean()) note.isDouble = it->get<bool>();
    m.notes.push_back(note);
  }
  for (const Json& x : list(o, "walls")) {
    Wall w;
    w.t = number(x, "t");
    w.dur = number(x, "dur");
    w.col = integer(x, "col");
    w.width = integer(x, "width");
    w.type = integer(x, "type");
    if (auto it = x.find("move"); it != x.end() && it->is_string()) w.move = wallMoveNamed(it->get<std::string>());
    if (x.contains("y")) w.y = integer(x, "y");
    if (x.contains("h")) w.h = integer(x, "h");
    m.walls.push_back(w);
  }
  for (const Json& e : list(o, "events"))
    m.events.push_back(Event{number(e, "t"), integer(e, "type"), integer(e, "value")});
  if (o.contains("njs")) m.njs = number(o, "njs");
  if (auto it = o.find("movement"); it != o.end() && it->is_string())
    m.movement = it->get<std::string>() == "natural" ? Movement::Natural : Movement::Classic;
  return m;
}

std::string mapsToJson(const std::vector<MapRecord>& maps) {
  json::Writer w;
  w.beginObject();
  for (const MapRecord& m : maps) {
    w.key(m.name);
    writeJson(w, m);
  }
  w.endObject();
  return w.take();
}

}  // namespace nw::generator
