#include "core/analysis/record_json.h"

namespace nw::analysis {

namespace {

void layerObject(json::Writer& w, const std::array<double, kLayerCount>& values) {
  w.beginObject();
  for (int l = 0; l < kLayerCount; ++l) w.key(kLayerNames[l]).value(values[l]);
  w.endObject();
}

}  // namespace

void writeJson(json::Writer& w, const Section& s) {
  w.beginObject();
  w.key("startBar").value(s.startBar);
  w.key("endBar").value(s.endBar);
  w.key("start").value(s.start);
  w.key("end").value(s.end);
  w.key("loud").value(s.loud);
  w.key("drums").value(s.drums);
  w.key("hats").value(s.hats);
  w.key("layerDb");
  layerObject(w, s.layerDb);
  w.key("layerAct");
  layerObject(w, s.layerAct);
  w.key("intensity").value(s.intensity);
  w.key("level").value(s.level);
  w.key("label").value(s.label);
  w.key("buildup").value(s.buildup);
  w.key("drop").value(s.drop);
  if (s.autoFocus) {
    w.key("layerAlign");
    layerObject(w, s.layerAlign);
    w.key("layerRate");
    layerObject(w, s.layerRate);
    w.key("pulse");
    if (s.pulse) {
      w.value(kLayerNames[static_cast<int>(*s.pulse)]);
    } else {
      w.null();
    }
    w.key("autoFocus");
    layerObject(w, *s.autoFocus);
    w.key("lead").value(s.lead);
    w.key("lead2");
    if (s.lead2.empty()) {
      w.null();
    } else {
      w.value(s.lead2);
    }
    w.key("leadConf").value(s.leadConf);
  }
  if (s.focus) {
    w.key("focus");
    layerObject(w, *s.focus);
  }
  if (s.densityMult) w.key("densityMult").value(*s.densityMult);
  w.endObject();
}

void writeJson(json::Writer& w, const AnalysisRecord& rec) {
  w.beginObject();
  w.key("duration").value(rec.duration);
  w.key("nFrames").value(rec.nFrames);
  w.key("envs").beginObject();
  for (int e = 0; e < kEnvCount; ++e) w.key(kEnvNames[e]).array(rec.envs.series[e]);
  w.endObject();
  w.key("loud").array(rec.loud);
  w.key("pitch").array(rec.pitch);
  w.key("timbre").array(rec.timbre);
  w.key("bpm").value(rec.bpm);
  w.key("beatPeriod").value(rec.beatPeriod);
  w.key("constantTempo").value(rec.constantTempo);
  w.key("gridFit");
  if (rec.gridFit) {
    w.beginObject().key("p50").value(rec.gridFit->p50).key("p90").value(rec.gridFit->p90).endObject();
  } else {
    w.null();
  }
  w.key("beatTimes").array(rec.beatTimes);
  w.key("meter").value(rec.meter);
  w.key("downPhase").value(rec.downPhase);
  w.key("bars").beginArray();
  for (const Bar& b : rec.bars) w.beginObject().key("beat").value(b.beat).key("start").value(b.start).key("end").value(b.end).endObject();
  w.endArray();
  w.key("sections").beginArray();
  for (const Section& s : rec.sections) writeJson(w, s);
  w.endArray();
  w.key("preview").value(rec.preview);
  w.key("actStart").value(rec.actStart);
  w.key("actEnd").value(rec.actEnd);
  w.key("stereoSplit").value(rec.stereoSplit);
  w.endObject();
}

std::string toJson(const AnalysisRecord& rec) {
  json::Writer w;
  writeJson(w, rec);
  return w.take();
}

}  // namespace nw::analysis
