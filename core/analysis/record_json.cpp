/*
 * Turns the record into JSON text and rebuilds a record from parsed JSON. Writing walks the fields
 * straight into a streaming writer, with each section written by its own overload. Reading goes
 * through small helpers that look up one field, test its type and throw with its name, so a caller
 * gets a whole record or an exception, not a half-filled one. The two directions share the key
 * strings and the name tables but nothing ties their field lists together: a key added, renamed or
 * made optional in a writer needs the same change in its reader.
 */
#include "core/analysis/record_json.h"

#include <limits>
#include <stdexcept>

namespace nw::analysis {

namespace {

// Keys come from the name table, so `values` has to be in Layer order: place 3 is written as
// "bass".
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
  w.key("level").value(levelName(s.level));
  w.key("label").value(s.label);
  w.key("buildup").value(s.buildup);
  w.key("drop").value(s.drop);
  // `autoFocus` stands for the whole group of automatic results: without it none of the keys below
  // are written, even if `pulse` or `lead` is set, and the reader skips them in the same way.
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
    // No lead is an empty text while no co-lead is null. The reader depends on this difference,
    // since it demands a text for `lead` and would throw on null.
    w.key("lead").value(s.lead ? leadGroupName(*s.lead) : std::string_view());
    w.key("lead2");
    if (s.lead2) {
      w.value(leadGroupName(*s.lead2));
    } else {
      w.null();
    }
    w.key("leadConf").value(s.leadConf);
  }
  // The user's overrides are left out when unset, unlike `pulse` or `lead2`, which keep their key
  // and hold null.
  if (s.focus) {
    w.key("focus");
    layerObject(w, *s.focus);
  }
  if (s.densityMult) w.key("densityMult").value(*s.densityMult);
  w.endObject();
}

void writeJson(json::Writer& w, const AnalysisRecord& rec, SeriesText series) {
  w.beginObject();
  w.key("duration").value(rec.duration);
  w.key("nFrames").value(rec.nFrames);
  // With Omit the four keys are absent rather than empty; `nFrames` is written either way.
  if (series == SeriesText::Include) {
    w.key("envs").beginObject();
    for (int e = 0; e < kEnvCount; ++e) w.key(kEnvNames[e]).array(rec.envs.series[e]);
    w.endObject();
    w.key("loud").array(rec.loud);
    w.key("pitch").array(rec.pitch);
    w.key("timbre").array(rec.timbre);
  }
  w.key("bpm").value(rec.bpm);
  w.key("beatPeriod").value(rec.beatPeriod);
  w.key("constantTempo").value(rec.constantTempo);
  // The key is written even without a fit, because the reader treats a missing `gridFit` as an
  // error and a null one as no fit.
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
  for (const Bar& b : rec.bars)
    w.beginObject().key("beat").value(b.beat).key("start").value(b.start).key("end").value(b.end).endObject();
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

std::string toJson(const AnalysisRecord& rec, SeriesText series) {
  json::Writer w;
  writeJson(w, rec, series);
  return w.take();
}

namespace {

using nlohmann::json;

// The using declaration above makes `json` mean the nlohmann type from here on, so functions that
// name json::Writer have to stay above it. The array test matters because nlohmann would also
// iterate over an object's values or a lone number.
const json& list(const json& v, const char* name) {
  if (!v.is_array()) throw std::invalid_argument(std::string(name) + " is not a list");
  return v;
}

// Returns a reference into the caller's document, so it is valid only while that document lives. A
// field that is present but null passes; the typed helpers decide what null means.
const json& field(const json& o, const char* name) {
  if (!o.is_object()) throw std::invalid_argument(std::string("expected an object holding ") + name);
  auto it = o.find(name);
  if (it == o.end()) throw std::invalid_argument(std::string("missing field ") + name);
  return *it;
}

// The writer turns non-finite numbers into null; they read back as NaN.
double number(const json& v, const char* name) {
  // Null has to be tested first, since it would fail the number test below. Whole numbers such as
  // 120 pass that test and are converted.
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (!v.is_number()) throw std::invalid_argument(std::string(name) + " is not a number");
  return v.get<double>();
}
// The unnamed int only tells this overload, which looks the field up in an object, from the one
// above, which takes the value itself; callers pass 0.
double number(const json& o, const char* name, int) { return number(field(o, name), name); }

// Stricter than number(): null throws, and so does 4.0, which nlohmann parses as a floating-point
// value.
int integer(const json& o, const char* name) {
  const json& v = field(o, name);
  if (!v.is_number_integer()) throw std::invalid_argument(std::string(name) + " is not a whole number");
  return v.get<int>();
}

bool flag(const json& o, const char* name) {
  const json& v = field(o, name);
  if (!v.is_boolean()) throw std::invalid_argument(std::string(name) + " is not true or false");
  return v.get<bool>();
}

std::string text(const json& o, const char* name) {
  const json& v = field(o, name);
  if (!v.is_string()) throw std::invalid_argument(std::string(name) + " is not a text");
  return v.get<std::string>();
}

std::array<double, kLayerCount> layers(const json& o, const char* name) {
  const json& v = field(o, name);
  std::array<double, kLayerCount> out{};
  // Each layer must be present, and an error names the layer, not the object around it. The
  // temporary string gives the view a terminated copy that lives until the call returns.
  for (int l = 0; l < kLayerCount; ++l) out[l] = number(v, std::string(kLayerNames[l]).c_str(), 0);
  return out;
}

// The code whose name `name` is, by its place in `names`.
template <typename Code, std::size_t N>
Code codeNamed(const std::array<std::string_view, N>& names, const std::string& name, const char* what) {
  // The place in the table becomes the enum value, so table and enum must keep the same order:
  // "vocals" is 4 among the layers but 1 among the lead groups.
  for (std::size_t k = 0; k < N; ++k)
    if (names[k] == name) return static_cast<Code>(k);
  throw std::invalid_argument(std::string("unknown ") + what + " " + name);
}

Layer layerNamed(const std::string& name) { return codeNamed<Layer>(kLayerNames, name, "layer"); }

// An empty text is no group, as the writer puts it.
std::optional<LeadGroup> leadGroupNamed(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return codeNamed<LeadGroup>(kLeadGroupNames, name, "lead group");
}

}  // namespace

Section sectionFromJson(const json& o) {
  Section s;
  s.startBar = integer(o, "startBar");
  s.endBar = integer(o, "endBar");
  s.start = number(o, "start", 0);
  s.end = number(o, "end", 0);
  s.loud = number(o, "loud", 0);
  s.drums = number(o, "drums", 0);
  s.hats = number(o, "hats", 0);
  s.layerDb = layers(o, "layerDb");
  s.layerAct = layers(o, "layerAct");
  s.intensity = number(o, "intensity", 0);
  s.level = codeNamed<SectionLevel>(kSectionLevelNames, text(o, "level"), "section level");
  s.label = text(o, "label");
  s.buildup = flag(o, "buildup");
  s.drop = flag(o, "drop");
  // contains() has to come first, because operator[] on a const object must not be given a missing
  // key. Once `autoFocus` is there, the rest of its group is required.
  if (o.contains("autoFocus") && !o["autoFocus"].is_null()) {
    s.layerAlign = layers(o, "layerAlign");
    s.layerRate = layers(o, "layerRate");
    const json& pulse = field(o, "pulse");
    if (!pulse.is_null()) s.pulse = layerNamed(pulse.get<std::string>());
    s.autoFocus = layers(o, "autoFocus");
    s.lead = leadGroupNamed(text(o, "lead"));
    const json& lead2 = field(o, "lead2");
    if (!lead2.is_null()) s.lead2 = leadGroupNamed(lead2.get<std::string>());
    s.leadConf = number(o, "leadConf", 0);
  }
  if (o.contains("focus") && !o["focus"].is_null()) s.focus = layers(o, "focus");
  // Without the null test number() would return NaN and the override would count as set. A
  // non-finite multiplier, written as null, therefore reads back as no override.
  if (o.contains("densityMult") && !o["densityMult"].is_null()) s.densityMult = number(o, "densityMult", 0);
  return s;
}

AnalysisRecord recordFromJson(const json& o) {
  AnalysisRecord r;
  r.duration = number(o, "duration", 0);
  // Counts frames of series that this function leaves empty, so it must not be used as their size
  // until the caller has filled them in.
  r.nFrames = integer(o, "nFrames");
  r.bpm = number(o, "bpm", 0);
  r.beatPeriod = number(o, "beatPeriod", 0);
  r.constantTempo = flag(o, "constantTempo");
  const json& fit = field(o, "gridFit");
  if (!fit.is_null()) r.gridFit = GridFit{number(fit, "p50", 0), number(fit, "p90", 0)};
  // A null time stays in the list as NaN instead of being dropped, which keeps later places
  // unchanged; Bar::beat is an index into this list.
  for (const json& t : list(field(o, "beatTimes"), "beatTimes")) r.beatTimes.push_back(number(t, "beatTimes"));
  r.meter = integer(o, "meter");
  r.downPhase = integer(o, "downPhase");
  for (const json& b : list(field(o, "bars"), "bars"))
    r.bars.push_back(Bar{integer(b, "beat"), number(b, "start", 0), number(b, "end", 0)});
  for (const json& s : list(field(o, "sections"), "sections")) r.sections.push_back(sectionFromJson(s));
  r.preview = number(o, "preview", 0);
  r.actStart = number(o, "actStart", 0);
  r.actEnd = number(o, "actEnd", 0);
  r.stereoSplit = flag(o, "stereoSplit");
  return r;
}

}  // namespace nw::analysis
