// The core's C interface for the page. Two instances of the module run: one in the analysis
// worker, one on the page's thread.
//
// Worker: `nw_analyze` runs the analysis and keeps the record; its scalar part comes back as JSON
// text and the per-frame series are read straight out of memory (`nw_analyzed_series`), so the
// worker can move them to the page as typed arrays. Progress goes to Module.onProgress(stage, p).
//
// Page: the record comes in once per analysis (`nw_set_analysis` with the JSON part, then
// `nw_series_buffer` for each series, filled in place); each generation then passes only the
// difficulty names, the options and the page's sections (which carry the user's overrides).
// Level zips are imported here too, with the stats and flow badges the page shows, and a song
// file's tags are read here (`nw_song_tags`), the same as the command line reads them. The export's
// Beat timing and level package are made here from the current record and the maps the page
// hands back (`nw_beat_timing`, `nw_build_level`).
//
// Every call that can fail returns 0 and leaves the reason in `nw_last_error`.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/analysis/loudness.h"
#include "core/analysis/record_json.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/focus.h"
#include "core/generator/map_edits.h"
#include "core/generator/map_json.h"
#include "core/generator/map_stats.h"
#include "core/generator/presets.h"
#include "core/json/writer.h"
#include "core/level/beat_timing.h"
#include "core/level/map_import.h"
#include "core/level/names.h"
#include "core/level/package.h"
#include "core/level/picture_size.h"
#include "core/level/song_stream.h"
#include "core/level/song_tags.h"
#include "core/options/option_table.h"
#include "core/signal/frames.h"
#include "core/signal/resample.h"

namespace {

using nw::analysis::AnalysisRecord;

std::string lastResult;
// The reason of the last failure, in room of its own: the failure may be that memory ran out,
// and then its reason must be kept without asking for more.
struct ErrorText {
  std::array<char, 1024> text{};
  void clear() { text[0] = '\0'; }
  const char* c_str() const { return text.data(); }
  void keep(std::string_view message) {
    const std::size_t n = std::min(message.size(), text.size() - 1);
    std::copy_n(message.data(), n, text.data());
    text[n] = '\0';
  }
};
ErrorText lastError;
std::optional<AnalysisRecord> analyzed;  // worker: the record until its series are read
std::optional<AnalysisRecord> current;   // page: the record maps are generated from
std::optional<nw::level::ImportedLevel> imported;
nw::level::Bytes levelZip;     // the last package, until nw_level_release
nw::Series loudness;           // the last loudness curve, until the next
nw::Series resampled;          // the last nw_resample's output, until nw_resampled_release
nw::level::SongTags songTags;  // the last song's tags, until nw_song_tags_release

// The notes, Beat slots and events of the last generation. They are most of a remap's numbers,
// and writing and parsing them as text cost more than generating the maps: the page reads them
// out of memory instead, one row of doubles each, in the column order named here (the page
// checks that it reads the same). Texts go as numbers: a slot's `kind` as its character code,
// layers as their index, a note's `par` as 0 down and 1 up; booleans are 0 or 1, and NaN marks
// a field that is absent (a note without a slot, a slot without a chain or a sweep). "a.b" is
// field b of the slot's record a. In the maps' text, "notes" and "events" become
// {"from": first row, "count": rows}.
constexpr const char* kNoteColumns[] = {"t", "col", "row", "dir", "hand", "par", "slot", "double"};
constexpr const char* kEventColumns[] = {"t", "type", "value"};
constexpr const char* kSlotColumns[] = {
    "t",       "beat",      "frac",      "kind",        "metric", "barBeat", "sec",        "onset",     "lead",
    "raw",     "hit",       "S",         "U",           "bar",    "chain",   "chainLayer", "chainLand", "sweep.id",
    "sweep.i", "sweep.dir", "sweep.len", "sweep.chain", "double", "impact",  "cross",      "replayed"};
constexpr std::size_t kNoteWidth = std::size(kNoteColumns);
constexpr std::size_t kEventWidth = std::size(kEventColumns);
constexpr std::size_t kSlotWidth = std::size(kSlotColumns);
std::vector<double> generatedNotes;
std::vector<double> generatedEvents;
// The maps of the last generation, as made: the user's edits are laid over these.
std::vector<nw::generator::MapRecord> generatedMaps;
std::vector<double> generatedSlots;

const std::vector<double>& generatedRows(int which) {
  return which == 0 ? generatedNotes : which == 1 ? generatedEvents : generatedSlots;
}

void writeRows(nw::json::Writer& w, std::size_t from, std::size_t count) {
  w.beginObject().key("from").value(static_cast<int>(from)).key("count").value(static_cast<int>(count)).endObject();
}

// One slot's row, in kSlotColumns' order.
void appendSlotRow(const nw::generator::BeatSlot& s) {
  const double none = std::nan("");
  const auto layer = [](nw::analysis::Layer l) { return static_cast<double>(static_cast<int>(l)); };
  const auto flag = [](bool b) { return b ? 1.0 : 0.0; };
  const std::optional<nw::generator::SweepInfo>& sw = s.sweep;
  const double row[] = {s.t,
                        static_cast<double>(s.beat),
                        s.frac,
                        static_cast<double>(static_cast<unsigned char>(s.kind)),
                        s.metric,
                        static_cast<double>(s.barBeat),
                        static_cast<double>(s.sec),
                        flag(s.onset),
                        layer(s.lead),
                        s.raw,
                        s.hit,
                        s.S,
                        s.U,
                        static_cast<double>(s.bar),
                        s.chain ? static_cast<double>(s.chain) : none,
                        s.chain ? layer(s.chainLayer) : none,
                        s.chainLand ? static_cast<double>(s.chainLand) : none,
                        sw ? static_cast<double>(sw->id) : none,
                        sw ? static_cast<double>(sw->i) : none,
                        sw ? static_cast<double>(sw->dir) : none,
                        sw ? static_cast<double>(sw->len) : none,
                        sw ? flag(sw->chain) : none,
                        flag(s.isDouble),
                        flag(s.impact),
                        flag(s.cross),
                        flag(s.replayed)};
  static_assert(std::size(row) == kSlotWidth);
  generatedSlots.insert(generatedSlots.end(), std::begin(row), std::end(row));
}

const char* keep(std::string text) {
  lastResult = std::move(text);
  return lastResult.c_str();
}

const char* fail(std::string_view message) {
  lastError.keep(message);
  return nullptr;
}

// Series numbers: 0-7 the envelopes in `envs` key order, then loud, pitch and timbre.
constexpr int kSeriesCount = nw::analysis::kEnvCount + 3;

nw::Series* seriesOf(AnalysisRecord& a, int which) {
  if (which >= 0 && which < nw::analysis::kEnvCount) return &a.envs.series[which];
  if (which == nw::analysis::kEnvCount) return &a.loud;
  if (which == nw::analysis::kEnvCount + 1) return &a.pitch;
  if (which == nw::analysis::kEnvCount + 2) return &a.timbre;
  return nullptr;
}

// The badge with the issues its list shows ({"t", "msg"} each) and how many there are in all.
void writeBadge(nw::json::Writer& w, const nw::generator::FlowBadge& b) {
  w.beginObject().key("text").value(b.text).key("bad").value(b.bad).key("tooltip").value(b.tooltip);
  w.key("total").value(static_cast<double>(b.issues.total())).key("issues").beginArray();
  for (const auto& i : b.issues.examples) w.beginObject().key("t").value(i.t).key("msg").value(i.msg).endObject();
  w.endArray().endObject();
}

nw::generator::FlowBadge listedBadge(const nw::generator::MapRecord& m) {
  return nw::generator::flowBadge(m.notes, m.walls, m.bombs, m.arcs, nw::generator::kListedFlowIssues);
}

void writeStats(nw::json::Writer& w, const nw::generator::MapStats& s) {
  w.beginObject().key("notes").value(s.notes).key("nps").value(s.nps).key("peakNps").value(s.peakNps);
  w.key("doubles").value(s.doubles).key("bombs").value(s.bombs).key("arcs").value(s.arcs);
  w.key("chains").value(s.chains).endObject();
}

// Edits and note references come from the page; anything off the grid or not a number is refused.
int gridValue(const nlohmann::json& j, const char* key, int lo, int hi) {
  const int v = j.at(key).get<int>();
  if (v < lo || v > hi)
    throw std::runtime_error(std::string("edit: ") + key + " " + std::to_string(v) + " is off the grid");
  return v;
}

double momentOf(const nlohmann::json& j) {
  const double t = j.at("t").get<double>();
  if (!std::isfinite(t)) throw std::runtime_error("edit: a moment is not a time");
  return t;
}

std::vector<nw::generator::NoteEdit> editsFromJson(const nlohmann::json& list) {
  std::vector<nw::generator::NoteEdit> edits;
  for (const auto& e : list) {
    nw::generator::NoteEdit edit{momentOf(e), {}};
    for (const auto& n : e.at("notes"))
      edit.notes.push_back({gridValue(n, "col", 0, 3), gridValue(n, "row", 0, 2), gridValue(n, "hand", 0, 1),
                            nw::generator::cutDirection(gridValue(n, "dir", 0, 8))});
    edits.push_back(std::move(edit));
  }
  return edits;
}

void writeEdits(nw::json::Writer& w, const std::vector<nw::generator::NoteEdit>& edits) {
  w.beginArray();
  for (const auto& e : edits) {
    w.beginObject().key("t").value(e.t).key("notes").beginArray();
    for (const auto& n : e.notes) {
      w.beginObject().key("col").value(n.col).key("row").value(n.row).key("hand").value(n.hand);
      w.key("dir").value(nw::generator::directionCode(n.dir)).endObject();
    }
    w.endArray().endObject();
  }
  w.endArray();
}

const nw::generator::MapRecord& generatedMap(const std::string& name) {
  for (const auto& m : generatedMaps)
    if (m.name == name) return m;
  throw std::runtime_error("no map of " + name + " to edit");
}

void writeOptionalText(nw::json::Writer& w, const char* key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.value(*v);
  } else {
    w.null();
  }
}

}  // namespace

EM_JS(void, nw_post_progress, (const char* stage, double p), {
  if (Module["onProgress"]) Module["onProgress"](UTF8ToString(stage), p);
});

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* nw_last_error() { return lastError.c_str(); }

// ---- worker ----

// left/right: n samples each at 22050 Hz (right may be 0 for one channel).
// bpm <= 0 or NaN detects the tempo; meter 0 detects the meter.
// Returns the record without its series as JSON; the series stay readable until
// nw_analyzed_release.
EMSCRIPTEN_KEEPALIVE const char* nw_analyze(const float* left, const float* right, int n, double bpm, int meter) {
  try {
    lastError.clear();
    analyzed.reset();
    // The analysis gets its own copies and filters them in place, so the song's samples exist
    // twice in this heap (the caller's and these), not four times.
    nw::Series l(left, left + (n > 0 ? n : 0));
    nw::Series r;
    if (right) r.assign(right, right + (n > 0 ? n : 0));
    nw::analysis::AnalyzeOptions opts;
    opts.bpm = std::isfinite(bpm) && bpm > 0 ? bpm : 0;
    opts.meter = meter;
    opts.progress = [](std::string_view stage, double p) { nw_post_progress(std::string(stage).c_str(), p); };
    analyzed = nw::analysis::analyzeSamples(std::move(l), std::move(r), opts);
    return keep(nw::analysis::toJson(*analyzed, nw::analysis::SeriesText::Omit));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

EMSCRIPTEN_KEEPALIVE int nw_series_count() { return kSeriesCount; }

EMSCRIPTEN_KEEPALIVE const float* nw_analyzed_series(int which) {
  nw::Series* s = analyzed ? seriesOf(*analyzed, which) : nullptr;
  return s ? s->data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE int nw_analyzed_series_length(int which) {
  nw::Series* s = analyzed ? seriesOf(*analyzed, which) : nullptr;
  return s ? static_cast<int>(s->size()) : 0;
}

EMSCRIPTEN_KEEPALIVE void nw_analyzed_release() { analyzed.reset(); }

// One channel from the rate the platform decoded it at to another, by the core's resampler (the
// command line's): 1 on success, then the samples are read through nw_resampled until
// nw_resampled_release; 0 with nw_last_error for a rate outside audio.
// pcmBits: the file's integer sample size (16: the samples are first put on FFmpeg's scale).
EMSCRIPTEN_KEEPALIVE int nw_resample(float* in, int n, int fromRate, int toRate, int pcmBits) {
  try {
    lastError.clear();
    const std::span<float> samples(in, in && n > 0 ? static_cast<std::size_t>(n) : 0);
    if (pcmBits == 16) nw::signal::snapToPcm16(samples);
    resampled = nw::signal::resample(samples, fromRate, toRate);
    return 1;
  } catch (const std::exception& e) {
    resampled = {};
    fail(e.what());
    return 0;
  }
}
EMSCRIPTEN_KEEPALIVE const float* nw_resampled() { return resampled.data(); }
EMSCRIPTEN_KEEPALIVE int nw_resampled_length() { return static_cast<int>(resampled.size()); }
EMSCRIPTEN_KEEPALIVE void nw_resampled_release() { resampled = {}; }

// ---- page ----

// The tables the page shows from the core: difficulty names in preset order with their note
// jump speed, the layer names, the focus presets, the analysis' rates, the section levels and
// every option's range and starting value.
EMSCRIPTEN_KEEPALIVE const char* nw_constants() {
  nw::json::Writer w;
  w.beginObject().key("difficulties").beginArray();
  for (const auto& p : nw::generator::difficultyPresets())
    w.beginObject().key("name").value(p.name).key("njs").value(p.njs).endObject();
  w.endArray().key("layers").beginArray();
  for (auto name : nw::analysis::kLayerNames) w.value(name);
  w.endArray().key("focusPresets").beginArray();
  for (const auto& p : nw::generator::focusPresets()) {
    w.beginObject().key("name").value(p.name).key("weights").beginObject();
    for (int l = 0; l < nw::analysis::kLayerCount; ++l) w.key(nw::analysis::kLayerNames[l]).value(p.weights[l]);
    w.endObject().endObject();
  }
  // The analysis' own rates: the page renders songs at this rate and draws frames at this one.
  w.endArray().key("sampleRate").value(nw::signal::kSampleRate).key("frameRate").value(nw::signal::kFrameRate);
  w.key("sectionLevels").beginArray();
  for (auto name : nw::analysis::kSectionLevelNames) w.value(name);
  // How a generation's notes, events and Beat slots are laid out in memory (nw_generated_rows).
  w.endArray().key("rowColumns").beginObject();
  const auto columns = [&](const char* list, const auto& names) {
    w.key(list).beginArray();
    for (const char* name : names) w.value(name);
    w.endArray();
  };
  columns("notes", kNoteColumns);
  columns("events", kEventColumns);
  columns("slots", kSlotColumns);
  // What the level may ask of the game: its environments and the bounds of the jump and preview.
  w.endObject().key("environments").beginArray();
  for (const char* name : nw::level::kEnvironmentNames) w.value(name);
  const auto range = [&](const char* key, nw::level::Range r) {
    w.key(key).beginObject().key("min").value(r.min).key("max").value(r.max).endObject();
  };
  w.endArray();
  range("njs", nw::level::kNjsRange);
  range("njsOffset", nw::level::kNjsOffsetRange);
  range("previewLength", nw::level::kPreviewLengthRange);
  // Every option's range and starting value, so the page's controls and the command line agree.
  w.key("options").beginObject();
  for (const nw::options::NumberOption& o : nw::options::kNumberOptions) {
    w.key(o.key).beginObject();
    w.key("min").value(o.min).key("max").value(o.max).key("step").value(o.step).key("start").value(o.start);
    w.key("openEnds").value(o.openEnds);
    w.endObject();
  }
  w.endObject();
  w.key("startMovement").value(std::string(nw::options::kStartMovement));
  w.key("gridFit").beginObject().key("locked").value(nw::options::kLockedGridSeconds);
  w.key("loose").value(nw::options::kLooseGridSeconds).endObject();
  w.endObject();
  return keep(w.take());
}

// Starts a new current record from its JSON part; returns 0 on failure. The series are empty
// until filled through nw_series_buffer.
EMSCRIPTEN_KEEPALIVE int nw_set_analysis(const char* head) {
  try {
    lastError.clear();
    current = nw::analysis::recordFromJson(nlohmann::json::parse(head));
    return 1;
  } catch (const std::exception& e) {
    current.reset();
    fail(std::string("analysis record: ") + e.what());
    return 0;
  }
}

// Room for n values of one series of the current record, for the page to write into.
EMSCRIPTEN_KEEPALIVE float* nw_series_buffer(int which, int n) {
  nw::Series* s = current ? seriesOf(*current, which) : nullptr;
  if (!s || n < 0) return nullptr;
  s->assign(static_cast<std::size_t>(n), 0.0f);
  return s->data();
}

// names: JSON list of difficulty names; options: the Generation options; sections: the page's
// section records (with their overrides). Returns {"maps": {name: map}, "sections": [...],
// "badges": {name: badge}}; the sections carry what the generator wrote into them.
EMSCRIPTEN_KEEPALIVE const char* nw_generate(const char* names, const char* options, const char* sections) {
  try {
    lastError.clear();
    if (!current) return fail("no analysis to map");
    const auto nameList = nlohmann::json::parse(names).get<std::vector<std::string>>();
    const auto opts = nw::generator::optionsFromJson(nlohmann::json::parse(options));
    const auto secList = nlohmann::json::parse(sections);
    if (!secList.is_array()) return fail("sections: not a list");
    std::vector<nw::analysis::Section> secs;
    for (const auto& s : secList) secs.push_back(nw::analysis::sectionFromJson(s));
    current->sections = std::move(secs);
    nw::generator::prepareForGeneration(*current);
    const auto maps = nw::generator::generateMaps(*current, nameList, opts);

    nw::json::Writer w;
    w.beginObject().key("maps").beginObject();
    generatedNotes.clear();
    generatedEvents.clear();
    generatedSlots.clear();
    nw::generator::MapLists lists;
    lists.notes = [](nw::json::Writer& out, const nw::generator::MapRecord& m) {
      const std::size_t from = generatedNotes.size() / kNoteWidth;
      // The two notes of a double share their slot, and so share one row.
      int lastSlot = -1;
      double lastRow = 0;
      for (const nw::generator::Note& n : m.notes) {
        if (n.slot >= 0 && n.slot != lastSlot) {
          lastSlot = n.slot;
          lastRow = static_cast<double>(generatedSlots.size() / kSlotWidth);
          appendSlotRow(m.slots[static_cast<std::size_t>(n.slot)]);
        }
        using nw::generator::Parity;
        const double par = n.par == Parity::None ? std::nan("") : n.par == Parity::Up ? 1 : 0;
        const double row[] = {n.t,
                              static_cast<double>(n.col),
                              static_cast<double>(n.row),
                              static_cast<double>(nw::generator::directionCode(n.dir)),
                              static_cast<double>(n.hand),
                              par,
                              n.slot >= 0 ? lastRow : std::nan(""),
                              n.isDouble ? 1.0 : 0.0};
        static_assert(std::size(row) == kNoteWidth);
        generatedNotes.insert(generatedNotes.end(), std::begin(row), std::end(row));
      }
      writeRows(out, from, m.notes.size());
    };
    lists.events = [](nw::json::Writer& out, const nw::generator::MapRecord& m) {
      const std::size_t from = generatedEvents.size() / kEventWidth;
      for (const nw::generator::Event& e : m.events) {
        const double row[] = {e.t, static_cast<double>(e.type), static_cast<double>(e.value)};
        static_assert(std::size(row) == kEventWidth);
        generatedEvents.insert(generatedEvents.end(), std::begin(row), std::end(row));
      }
      writeRows(out, from, m.events.size());
    };
    for (const auto& m : maps) {
      w.key(m.name);
      nw::generator::writeJson(w, m, &lists);
    }
    w.endObject().key("sections").beginArray();
    for (const auto& s : current->sections) nw::analysis::writeJson(w, s);
    // The focus each section was mapped with, as the section editor shows it.
    const nw::generator::Settings settings = nw::generator::resolveOptions(opts);
    w.endArray().key("focus").beginArray();
    for (const auto& s : current->sections) {
      const nw::generator::Focus f = nw::generator::sectionFocus(s, settings);
      w.beginObject();
      for (int l = 0; l < nw::analysis::kLayerCount; ++l) w.key(nw::analysis::kLayerNames[l]).value(f[l]);
      w.endObject();
    }
    w.endArray().key("badges").beginObject();
    for (const auto& m : maps) {
      w.key(m.name);
      writeBadge(w, listedBadge(m));
    }
    // The export's lead-in is worked out from these maps, as the command line does.
    w.endObject().key("leadTime").value(nw::generator::leadTimeOf(maps)).endObject();
    generatedMaps = maps;
    return keep(w.take());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// The generated map `name` with the edits laid over: {"notes": [{t, col, row, dir, hand, double,
// from}], "stats", "badge", "edits": the edits kept, on their slot moments, "dropped": how many
// could not be kept}. A note's `from` is the generated note it is or replaced (-1 none), so the page
// keeps that note's Beat slot.
EMSCRIPTEN_KEEPALIVE const char* nw_edit_map(const char* name, const char* edits) {
  try {
    lastError.clear();
    if (!current) return fail("no analysis to map");
    const nw::generator::MapRecord& m = generatedMap(name);
    const nw::generator::EditedMap out =
        nw::generator::applyEdits(*current, m.notes, editsFromJson(nlohmann::json::parse(edits)));
    nw::json::Writer w;
    w.beginObject().key("notes").beginArray();
    for (std::size_t i = 0; i < out.notes.size(); ++i) {
      const auto& n = out.notes[i];
      w.beginObject().key("t").value(n.t).key("col").value(n.col).key("row").value(n.row);
      w.key("dir").value(nw::generator::directionCode(n.dir)).key("hand").value(n.hand).key("double").value(n.isDouble);
      w.key("from").value(out.from[i]).endObject();
    }
    const nw::generator::MapStats st = nw::generator::computeMapStats(*current, out.notes, m.slots);
    w.endArray().key("stats").beginObject().key("notes").value(st.notes).key("nps").value(st.nps);
    w.key("peakNps").value(st.peakNps).key("leads").beginObject();
    for (int l = 0; l < nw::analysis::kLayerCount; ++l)
      if (st.leads[static_cast<std::size_t>(l)] > 0)
        w.key(nw::analysis::kLayerNames[l]).value(st.leads[static_cast<std::size_t>(l)]);
    w.endObject().key("doubles").value(st.doubles).key("bombs").value(static_cast<int>(m.bombs.size()));
    w.key("arcs").value(static_cast<int>(m.arcs.size())).key("chains").value(0).endObject();
    w.key("badge");
    writeBadge(w, nw::generator::flowBadge(out.notes, m.walls, m.bombs, m.arcs, nw::generator::kListedFlowIssues));
    w.key("edits");
    writeEdits(w, out.kept);
    w.key("dropped").value(out.dropped).endObject();
    return keep(w.take());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// One edit action on the picked notes of the map `name` as shown (the generated map with `edits`
// laid over). action: {"kind": "cut"|"move"|"swap"|"mirror"|"delete"|"add", "dir", "dCol",
// "dRow", "t", "col", "row"}. Returns {"edits": the new edit list, "picked": where the picked
// notes are now}.
EMSCRIPTEN_KEEPALIVE const char* nw_edit_notes(const char* name, const char* edits, const char* picked,
                                               const char* action) {
  try {
    lastError.clear();
    if (!current) return fail("no analysis to map");
    const nw::generator::MapRecord& m = generatedMap(name);
    const auto editList = editsFromJson(nlohmann::json::parse(edits));
    const nw::generator::EditedMap shown = nw::generator::applyEdits(*current, m.notes, editList);
    std::vector<nw::generator::NoteRef> refs;
    for (const auto& r : nlohmann::json::parse(picked))
      refs.push_back({momentOf(r), gridValue(r, "hand", 0, 1), gridValue(r, "col", 0, 3), gridValue(r, "row", 0, 2)});
    const auto a = nlohmann::json::parse(action);
    using nw::generator::EditKind;
    const std::string kind = a.at("kind").get<std::string>();
    nw::generator::EditAction act;
    if (kind == "cut") {
      act.kind = EditKind::Cut;
      act.dir = nw::generator::cutDirection(gridValue(a, "dir", 0, 8));
    } else if (kind == "move") {
      act.kind = EditKind::Move;
      act.dCol = gridValue(a, "dCol", -3, 3);
      act.dRow = gridValue(a, "dRow", -2, 2);
    } else if (kind == "swap") {
      act.kind = EditKind::SwapHands;
    } else if (kind == "mirror") {
      act.kind = EditKind::Mirror;
    } else if (kind == "delete") {
      act.kind = EditKind::Delete;
    } else if (kind == "add") {
      act.kind = EditKind::Add;
      act.t = momentOf(a);
      act.col = gridValue(a, "col", 0, 3);
      act.row = gridValue(a, "row", 0, 2);
    } else {
      return fail("edit: no action " + kind);
    }
    const nw::generator::EditStep step = nw::generator::editNotes(*current, shown.notes, shown.kept, refs, act);
    nw::json::Writer w;
    w.beginObject().key("edits");
    writeEdits(w, step.edits);
    w.key("picked").beginArray();
    for (const auto& r : step.picked)
      w.beginObject()
          .key("t")
          .value(r.t)
          .key("hand")
          .value(r.hand)
          .key("col")
          .value(r.col)
          .key("row")
          .value(r.row)
          .endObject();
    w.endArray().endObject();
    return keep(w.take());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// The beat-slot moment nearest to t (where an added note goes); NaN without a record or a grid.
EMSCRIPTEN_KEEPALIVE double nw_nearest_slot(double t) {
  if (!current || !std::isfinite(t)) return std::nan("");
  return nw::generator::nearestSlotMoment(*current, t).value_or(std::nan(""));
}

// The rows of the last nw_generate: 0 its notes, 1 its events, 2 its Beat slots (a note's "slot"
// is a row of these); valid until the next generation.
EMSCRIPTEN_KEEPALIVE const double* nw_generated_rows(int which) { return generatedRows(which).data(); }
EMSCRIPTEN_KEEPALIVE int nw_generated_row_count(int which) {
  const std::size_t width = which == 0 ? kNoteWidth : which == 1 ? kEventWidth : kSlotWidth;
  return static_cast<int>(generatedRows(which).size() / width);
}

// Opens a level zip. Returns {"meta": {...}, "bpm", "maps": [map...] in import order,
// "stats": [...], "badges": [...], "audio": bytes, "cover": bytes or 0}; the song and cover
// bytes are read with nw_imported_bytes until the next import.
EMSCRIPTEN_KEEPALIVE const char* nw_import_zip(const std::uint8_t* bytes, int n) {
  try {
    lastError.clear();
    imported.reset();
    imported = nw::level::importMapZip(std::span<const std::uint8_t>(bytes, n > 0 ? static_cast<std::size_t>(n) : 0));
    const auto& lv = *imported;
    nw::json::Writer w;
    w.beginObject().key("meta").beginObject();
    writeOptionalText(w, "title", lv.meta.title);
    writeOptionalText(w, "sub", lv.meta.sub);
    writeOptionalText(w, "artist", lv.meta.artist);
    writeOptionalText(w, "mapper", lv.meta.mapper);
    w.key("offset").value(lv.meta.offset).endObject();
    w.key("bpm").value(lv.bpm);
    w.key("maps").beginArray();
    for (const auto& m : lv.maps) nw::generator::writeJson(w, m);
    w.endArray().key("stats").beginArray();
    for (const auto& m : lv.maps) writeStats(w, nw::generator::importedMapStats(m));
    w.endArray().key("badges").beginArray();
    for (const auto& m : lv.maps) writeBadge(w, listedBadge(m));
    w.endArray();
    w.key("audio").value(lv.audio ? static_cast<int>(lv.audio->size()) : 0);
    w.key("cover").value(lv.cover ? static_cast<int>(lv.cover->size()) : 0);
    w.endObject();
    return keep(w.take());
  } catch (const std::bad_alloc&) {
    imported.reset();
    return fail("not enough memory to open this file");
  } catch (const std::exception& e) {
    imported.reset();
    return fail(e.what());
  }
}

// The export's Beat timing from the current record: {"pad": seconds, "bpm": tempo}.
EMSCRIPTEN_KEEPALIVE const char* nw_beat_timing(double leadTime) {
  try {
    lastError.clear();
    if (!current) return fail("no analysis to time");
    const nw::level::BeatTiming t = nw::level::beatTiming(*current, leadTime);
    nw::json::Writer w;
    w.beginObject().key("pad").value(t.pad).key("bpm").value(t.bpm).endObject();
    return keep(w.take());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// The level zip: details {"title", "artist", "mapper"}; sets [{"characteristic", "maps": [map...]}]
// with each set's maps in file order; the Beat timing of leadTime; the Ogg and cover bytes;
// stamp [year, month, day, hours, minutes, seconds] of the local clock. Returns the zip's bytes,
// nw_level_size long, until nw_level_release.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* nw_build_level(const char* details, const char* sets, double leadTime,
                                                        const std::uint8_t* ogg, int oggSize, const std::uint8_t* cover,
                                                        int coverSize, const char* stamp) {
  try {
    lastError.clear();
    levelZip = {};
    if (!current) {
      fail("no analysis to package");
      return nullptr;
    }
    const auto d = nlohmann::json::parse(details);
    nw::level::SongDetails song;
    song.title = d.value("title", "");
    song.artist = d.value("artist", "");
    song.mapper = d.value("mapper", "");
    song.environment = d.value("environment", "");
    if (!song.environment.empty() && !nw::level::isEnvironmentName(song.environment))
      throw std::runtime_error("no environment of the game is called " + song.environment);
    if (const auto it = d.find("previewStart"); it != d.end() && it->is_number()) song.previewStart = it->get<double>();
    song.previewLength = std::clamp(d.value("previewLength", 12.0), nw::level::kPreviewLengthRange.min,
                                    nw::level::kPreviewLengthRange.max);
    std::vector<nw::level::DifficultySet> setList;
    for (const auto& s : nlohmann::json::parse(sets)) {
      nw::level::DifficultySet set;
      set.characteristic = s.at("characteristic").get<std::string>();
      for (const auto& m : s.at("maps")) {
        nw::generator::MapRecord map = nw::generator::mapFromJson(m);
        // The jump the game reads stays in the bounds it plays well in.
        if (map.njs > 0) map.njs = std::clamp(map.njs, nw::level::kNjsRange.min, nw::level::kNjsRange.max);
        map.njsOffset = std::clamp(map.njsOffset, nw::level::kNjsOffsetRange.min, nw::level::kNjsOffsetRange.max);
        std::string name = map.name;
        set.maps.emplace_back(std::move(name), std::move(map));
      }
      setList.push_back(std::move(set));
    }
    const auto when = nlohmann::json::parse(stamp).get<std::vector<int>>();
    if (when.size() != 6) {
      fail("the time stamp needs six numbers");
      return nullptr;
    }
    const auto bytes = [](const std::uint8_t* p, int n) {
      return p && n > 0 ? nw::level::Bytes(p, p + n) : nw::level::Bytes();
    };
    const nw::level::BeatTiming timing = nw::level::beatTiming(*current, leadTime);
    nw::level::LevelPackage pkg =
        nw::level::buildLevelPackage(song, *current, setList, bytes(ogg, oggSize), bytes(cover, coverSize), timing,
                                     nw::level::dosStamp(when[0], when[1], when[2], when[3], when[4], when[5]));
    levelZip = std::move(pkg.zip);
    return levelZip.data();
  } catch (const std::exception& e) {
    levelZip = {};
    fail(e.what());
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE int nw_level_size() { return static_cast<int>(levelZip.size()); }

EMSCRIPTEN_KEEPALIVE void nw_level_release() { levelZip = {}; }

// which 0: the song, 1: the cover of the last import; 0 when there is none.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* nw_imported_bytes(int which) {
  if (!imported) return nullptr;
  const auto& b = which == 0 ? imported->audio : imported->cover;
  return b ? b->data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE void nw_imported_release() { imported.reset(); }

// ---- song tags: the same reader as the command line's ----

// A song file's tags: {"title", "artist", "picture": size in bytes, 0 for none}; the picture's
// bytes are read with nw_song_picture until the next call or nw_song_tags_release. Never fails:
// a file without tags, or damaged ones, gives empty texts.
EMSCRIPTEN_KEEPALIVE const char* nw_song_tags(const std::uint8_t* bytes, int n) {
  songTags =
      nw::level::readSongTags(std::span<const std::uint8_t>(bytes, bytes && n > 0 ? static_cast<std::size_t>(n) : 0));
  nw::json::Writer w;
  w.beginObject().key("title").value(songTags.title).key("artist").value(songTags.artist);
  w.key("picture").value(static_cast<int>(songTags.picture.size()));
  // The rate the file stores its audio at (0: not known), for the platform to decode at, and
  // the bits of its integer samples (0: not integer PCM).
  const nw::level::SongStream stream =
      nw::level::songStream(std::span<const std::uint8_t>(bytes, bytes && n > 0 ? static_cast<std::size_t>(n) : 0));
  w.key("sampleRate").value(stream.sampleRate).key("pcmBits").value(stream.pcmBits);
  w.endObject();
  return keep(w.take());
}

// 1 when the picture's stated size is known and within the cover's bound, else 0.
EMSCRIPTEN_KEEPALIVE int nw_picture_fits(const std::uint8_t* bytes, int n) {
  return nw::level::pictureFits(std::span<const std::uint8_t>(bytes, n > 0 ? static_cast<std::size_t>(n) : 0)) ? 1 : 0;
}

// The picture of the last nw_song_tags; 0 when there is none.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* nw_song_picture() {
  return songTags.picture.empty() ? nullptr : songTags.picture.data();
}

EMSCRIPTEN_KEEPALIVE void nw_song_tags_release() { songTags = {}; }

// ---- names: the same rules as the command line's ----

// The difficulty as the user reads it: "Expert+", "NoArrows Expert+".
EMSCRIPTEN_KEEPALIVE const char* nw_difficulty_label(const char* name) {
  return keep(nw::level::difficultyLabel(name ? name : ""));
}

// {"title", "artist"} read from a song's file name.
EMSCRIPTEN_KEEPALIVE const char* nw_names_from_file_name(const char* fileName) {
  const nw::level::SongNames names = nw::level::namesFromFileName(fileName ? fileName : "");
  nw::json::Writer w;
  w.beginObject().key("title").value(names.title).key("artist").value(names.artist).endObject();
  return keep(w.str());
}

// "Artist - Title (Mapper).zip".
EMSCRIPTEN_KEEPALIVE const char* nw_zip_name(const char* title, const char* artist, const char* mapper) {
  return keep(nw::level::proposedZipName(title ? title : "", artist ? artist : "", mapper ? mapper : ""));
}

// The line that tells a saved level, as the command line prints it.
EMSCRIPTEN_KEEPALIVE const char* nw_saved_text(const char* opening, const char* location, double bytes, double pad) {
  const auto size = std::isfinite(bytes) && bytes > 0 ? static_cast<std::uintmax_t>(bytes) : 0;
  return keep(nw::level::savedStatusText(opening ? opening : "", location ? location : "", size, pad));
}

// The loudness curve of a song without an analysis, read with nw_loudness_length until the next call.
EMSCRIPTEN_KEEPALIVE const float* nw_loudness(const float* samples, int n, double rate) {
  loudness = nw::analysis::loudnessCurve(std::span<const float>(samples, samples && n > 0 ? n : 0), rate);
  return loudness.data();
}

EMSCRIPTEN_KEEPALIVE int nw_loudness_length() { return static_cast<int>(loudness.size()); }

}  // extern "C"
