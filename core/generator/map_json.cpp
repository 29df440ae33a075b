#include "core/generator/map_json.h"

namespace nw::generator {

namespace {

const char* parityName(Parity p) { return p == Parity::Up ? "up" : "down"; }

void writeSlot(json::Writer& w, const BeatSlot& s) {
  w.beginObject();
  w.key("t").value(s.t).key("beat").value(s.beat).key("frac").value(s.frac);
  w.key("kind").value(std::string(1, s.kind)).key("metric").value(s.metric).key("barBeat").value(s.barBeat);
  w.key("sec").value(s.sec).key("onset").value(s.onset);
  w.key("lead").value(analysis::kLayerNames[static_cast<int>(s.lead)]);
  w.key("raw").value(s.raw).key("hit").value(s.hit).key("S").value(s.S).key("U").value(s.U).key("bar").value(s.bar);
  if (s.chain) w.key("chain").value(s.chain).key("chainLayer").value(analysis::kLayerNames[static_cast<int>(s.chainLayer)]);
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

void writeJson(json::Writer& w, const MapRecord& m) {
  w.beginObject();
  w.key("name").value(m.name);
  const DifficultyPreset& d = m.diff;
  w.key("diff").beginObject().key("rank").value(d.rank).key("nps").value(d.nps).key("minGap").value(d.minGap);
  w.key("sameHand").value(d.sameHand).key("subs").value(d.subs).key("dbl").value(d.dbl).key("njs").value(d.njs);
  w.key("depth").array(std::vector<double>(d.depth.begin(), d.depth.end())).endObject();
  w.key("notes").beginArray();
  for (const Note& n : m.notes) {
    w.beginObject().key("t").value(n.t).key("col").value(n.col).key("row").value(n.row).key("dir").value(n.dir);
    w.key("hand").value(n.hand);
    if (n.par != Parity::None) w.key("par").value(parityName(n.par));
    if (n.slot >= 0) {
      w.key("slot");
      writeSlot(w, m.slots[n.slot]);
    }
    w.key("double").value(n.isDouble);
    w.endObject();
  }
  w.endArray();
  w.key("walls").beginArray();
  for (const Wall& x : m.walls) {
    w.beginObject().key("t").value(x.t).key("dur").value(x.dur).key("col").value(x.col).key("width").value(x.width);
    w.key("type").value(x.type);
    if (!x.move.empty()) w.key("move").value(x.move);
    if (x.y) w.key("y").value(*x.y);
    if (x.h) w.key("h").value(*x.h);
    w.endObject();
  }
  w.endArray();
  w.key("events").beginArray();
  for (const Event& e : m.events) w.beginObject().key("t").value(e.t).key("type").value(e.type).key("value").value(e.value).endObject();
  w.endArray();
  w.key("stats").beginObject().key("notes").value(m.stats.notes).key("nps").value(m.stats.nps);
  w.key("peakNps").value(m.stats.peakNps).key("leads").beginObject();
  for (int l = 0; l < kLayerCount; ++l)
    if (m.stats.leads[l] > 0) w.key(analysis::kLayerNames[l]).value(m.stats.leads[l]);
  w.endObject().key("doubles").value(m.stats.doubles).endObject();
  w.key("njs").value(m.njs);
  w.endObject();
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
