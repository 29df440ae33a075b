/*
 * Turns Map records into JSON through a json::Writer and reads them back from an already parsed
 * document. Writing runs from mapsToJson through writeJson to writeSlot; reading runs through
 * mapFromJson, whose required values pass the checking helpers, so a missing or mistyped one ends
 * in std::invalid_argument. The two directions are not mirror images: a note's parity and slot,
 * the preset and the stats are written but not read back. Both sides spell the keys out
 * separately, so a renamed key has to change in both.
 */
#include "core/generator/map_json.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace nw::generator {

namespace {

using Json = nlohmann::json;

// The base of the checking helpers: list, number and integer all look their value up here first.
// The object test comes before find so that a list entry such as a bare 5 is reported as a wrong
// entry, not as a missing key. The reference points into `o` and lives no longer than it.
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

// Stricter than number: 4 passes, while 4.0 is stored as a floating-point value and throws.
int integer(const Json& o, const char* name) {
  const Json& v = field(o, name);
  if (!v.is_number_integer()) throw std::invalid_argument(std::string("map: ") + name + " is not a whole number");
  return v.get<int>();
}

// Everything but Up comes out as "down", so the caller has to rule out Parity::None first, as
// writeJson does.
const char* parityName(Parity p) { return p == Parity::Up ? "up" : "down"; }

// By WallMove; a wall without a move writes no "move", and a text that names none reads as none.
constexpr std::array<std::string_view, 6> kWallMoveNames = {"", "lean", "duck", "rest", "side", "pulse"};

// By BombKind; a bomb without a kind writes none.
constexpr std::array<std::string_view, 4> kBombKindNames = {"", "reset", "blocker", "pattern"};

// Position in the table is the enum's value, so the table and BombKind must keep the same order:
// "blocker" is found at 2, which is BombKind::Blocker. The search starts at 1 because 0 stands for
// no kind.
BombKind bombKindNamed(const std::string& name) {
  for (std::size_t k = 1; k < kBombKindNames.size(); ++k)
    if (kBombKindNames[k] == name) return static_cast<BombKind>(k);
  return BombKind::None;
}

// The fallback serves only a missing key. A key that is present with null or a text still goes
// through number and throws.
double numberOr(const Json& o, const char* name, double fallback) {
  return o.contains(name) ? number(o, name) : fallback;
}

// Returns nullptr for a missing or null list, so the caller can skip its loop, but throws for
// another type. The pointer refers into `o`, which must outlive its use.
const Json* optionalList(const Json& o, const char* name) {
  const auto it = o.find(name);
  if (it == o.end() || it->is_null()) return nullptr;
  if (!it->is_array()) throw std::invalid_argument(std::string("map: ") + name + " is not a list");
  return &*it;
}

// Works as bombKindNamed does, with the order of WallMove: "duck" is found at 2, WallMove::Duck.
WallMove wallMoveNamed(const std::string& name) {
  for (std::size_t k = 1; k < kWallMoveNames.size(); ++k)
    if (kWallMoveNames[k] == name) return static_cast<WallMove>(k);
  return WallMove::None;
}

// Writes one slot as a complete object, so the caller must have written the key it belongs to.
// Chain, landing and sweep keys appear only for slots that have them; a reader has to take their
// absence as none.
void writeSlot(json::Writer& w, const BeatSlot& s) {
  w.beginObject();
  w.key("t").value(s.t).key("beat").value(s.beat).key("frac").value(s.frac);
  w.key("kind").value(std::string(1, s.kind)).key("metric").value(s.metric).key("barBeat").value(s.barBeat);
  w.key("sec").value(s.sec).key("onset").value(s.onset);
  w.key("lead").value(analysis::kLayerNames[static_cast<int>(s.lead)]);
  w.key("raw").value(s.raw).key("hit").value(s.hit).key("S").value(s.S).key("U").value(s.U).key("bar").value(s.bar);
  // Chain ids count from 1, so 0 means no chain, and then chainLayer holds only its default and is
  // left out too.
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

// Writes one map as a complete object. When `lists` is given, both of its functions must be set,
// since calling an empty std::function throws.
void writeJson(json::Writer& w, const MapRecord& m, const MapLists* lists) {
  w.beginObject();
  w.key("name").value(m.name);
  const DifficultyPreset& d = m.diff;
  w.key("diff").beginObject().key("rank").value(d.rank).key("nps").value(d.nps).key("minGap").value(d.minGap);
  w.key("sameHand").value(d.sameHand).key("subs").value(d.subs).key("dbl").value(d.dbl).key("njs").value(d.njs);
  w.key("depth").array(std::vector<double>(d.depth.begin(), d.depth.end())).endObject();
  w.key("notes");
  if (lists) {
    // The key is already written, so the function has to supply exactly one value for it, and
    // likewise for events below.
    lists->notes(w, m);
  } else {
    w.beginArray();
    for (const Note& n : m.notes) {
      w.beginObject().key("t").value(n.t).key("col").value(n.col).key("row").value(n.row);
      w.key("dir").value(directionCode(n.dir)).key("hand").value(n.hand);
      if (n.par != Parity::None) w.key("par").value(parityName(n.par));
      // The slot is written out in full inside its note instead of as an index, so two notes
      // sharing a slot each carry a copy. A slot of 0 or more must be a valid index into m.slots;
      // nothing checks it here.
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
    // These test whether the optional holds a value, not the value itself, so a y of 0 is still
    // written.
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
  w.key("bombs").beginArray();
  for (const Bomb& b : m.bombs) {
    w.beginObject().key("t").value(b.t).key("col").value(b.col).key("row").value(b.row);
    if (b.kind != BombKind::None) w.key("kind").value(kBombKindNames[static_cast<int>(b.kind)]);
    w.endObject();
  }
  w.endArray();
  w.key("arcs").beginArray();
  for (const Arc& x : m.arcs) {
    w.beginObject().key("hand").value(x.hand).key("t").value(x.t).key("col").value(x.col).key("row").value(x.row);
    w.key("dir").value(directionCode(x.dir)).key("headMult").value(x.headMult).key("tailT").value(x.tailT);
    w.key("tailCol").value(x.tailCol).key("tailRow").value(x.tailRow).key("tailDir").value(directionCode(x.tailDir));
    w.key("tailMult").value(x.tailMult).key("midAnchor").value(x.midAnchor).endObject();
  }
  w.endArray();
  w.key("chains").beginArray();
  for (const Chain& x : m.chains) {
    w.beginObject().key("hand").value(x.hand).key("t").value(x.t).key("col").value(x.col).key("row").value(x.row);
    w.key("dir").value(directionCode(x.dir)).key("tailT").value(x.tailT).key("tailCol").value(x.tailCol);
    w.key("tailRow").value(x.tailRow).key("slices").value(x.slices).key("squish").value(x.squish).endObject();
  }
  w.endArray();
  w.key("stats").beginObject().key("notes").value(m.stats.notes).key("nps").value(m.stats.nps);
  w.key("peakNps").value(m.stats.peakNps).key("leads").beginObject();
  // Layers that led no note are left out, so a missing layer means 0.
  for (int l = 0; l < kLayerCount; ++l)
    if (m.stats.leads[l] > 0) w.key(analysis::kLayerNames[l]).value(m.stats.leads[l]);
  w.endObject().key("doubles").value(m.stats.doubles);
  w.key("bombs").value(m.stats.bombs).key("arcs").value(m.stats.arcs).key("chains").value(m.stats.chains).endObject();
  w.key("njs").value(m.njs);
  // Left out at 0, which is also the value mapFromJson leaves when the key is absent.
  if (m.njsOffset != 0) w.key("njsOffset").value(m.njsOffset);
  w.key("movement").value(movementName(m.movement));
  w.key("bombsOn").value(m.bombsOn).key("arcsOn").value(m.arcsOn);
  w.endObject();
}

// Builds the record from its defaults and overwrites what the document supplies. The first bad
// required field throws, so the caller gets a whole record or none.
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
    // The code is converted without a range check, which lets directions outside 0..8 survive the
    // round trip.
    note.dir = cutDirection(integer(n, "dir"));
    note.hand = integer(n, "hand");
    // A missing or non-boolean "double" leaves the flag false instead of throwing. `par` and
    // `slot` keep None and -1, as the slots they would refer to are not read.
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
    // The move is optional and forgiving: a non-text value or an unknown name gives
    // WallMove::None. By contrast y and h, once present, must be whole numbers.
    if (auto it = x.find("move"); it != x.end() && it->is_string()) w.move = wallMoveNamed(it->get<std::string>());
    if (x.contains("y")) w.y = integer(x, "y");
    if (x.contains("h")) w.h = integer(x, "h");
    m.walls.push_back(w);
  }
  for (const Json& e : list(o, "events"))
    m.events.push_back(Event{number(e, "t"), integer(e, "type"), integer(e, "value")});
  // Bombs, arcs and chains are newer than the other lists: a map without them has none.
  if (const Json* bombs = optionalList(o, "bombs"))
    for (const Json& b : *bombs) {
      Bomb bomb{number(b, "t"), integer(b, "col"), integer(b, "row")};
      if (auto it = b.find("kind"); it != b.end() && it->is_string()) bomb.kind = bombKindNamed(it->get<std::string>());
      m.bombs.push_back(bomb);
    }
  // The cells, times and directions of both ends are required. Only the multipliers, which fall
  // back to 1, and midAnchor, which falls back to 0, may be missing.
  if (const Json* arcs = optionalList(o, "arcs"))
    for (const Json& x : *arcs)
      m.arcs.push_back(Arc{.hand = integer(x, "hand"),
                           .t = number(x, "t"),
                           .col = integer(x, "col"),
                           .row = integer(x, "row"),
                           .dir = cutDirection(integer(x, "dir")),
                           .headMult = numberOr(x, "headMult", 1),
                           .tailT = number(x, "tailT"),
                           .tailCol = integer(x, "tailCol"),
                           .tailRow = integer(x, "tailRow"),
                           .tailDir = cutDirection(integer(x, "tailDir")),
                           .tailMult = numberOr(x, "tailMult", 1),
                           .midAnchor = x.contains("midAnchor") ? integer(x, "midAnchor") : 0});
  if (const Json* chains = optionalList(o, "chains"))
    for (const Json& x : *chains)
      m.chains.push_back(Chain{.hand = integer(x, "hand"),
                               .t = number(x, "t"),
                               .col = integer(x, "col"),
                               .row = integer(x, "row"),
                               .dir = cutDirection(integer(x, "dir")),
                               .tailT = number(x, "tailT"),
                               .tailCol = integer(x, "tailCol"),
                               .tailRow = integer(x, "tailRow"),
                               .slices = integer(x, "slices"),
                               .squish = numberOr(x, "squish", 1)});
  if (o.contains("njs")) m.njs = number(o, "njs");
  if (o.contains("njsOffset")) m.njsOffset = number(o, "njsOffset");
  // Any text other than "natural" reads as Classic; without a text the record's default, also
  // Classic, stays.
  if (auto it = o.find("movement"); it != o.end() && it->is_string())
    m.movement = it->get<std::string>() == "natural" ? Movement::Natural : Movement::Classic;
  if (auto it = o.find("bombsOn"); it != o.end() && it->is_boolean()) m.bombsOn = it->get<bool>();
  if (auto it = o.find("arcsOn"); it != o.end() && it->is_boolean()) m.arcsOn = it->get<bool>();
  return m;
}

// Each map is written in full under its own name, so the names in one call need to differ. An
// empty list gives an object without keys.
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
