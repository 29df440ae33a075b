#include "core/generator/driver.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "core/generator/arcs.h"
#include "core/generator/bar_groups.h"
#include "core/generator/beat_slots.h"
#include "core/generator/bombs.h"
#include "core/generator/boxing.h"
#include "core/generator/chains.h"
#include "core/generator/doubles.h"
#include "core/generator/focus.h"
#include "core/generator/lightshow.h"
#include "core/generator/map_stats.h"
#include "core/generator/natural_figures.h"
#include "core/generator/presets.h"
#include "core/generator/random.h"
#include "core/generator/saber_placement.h"
#include "core/generator/scoring.h"
#include "core/generator/selection.h"
#include "core/generator/walls.h"
#include "core/signal/stats.h"

namespace nw::generator {

using analysis::AnalysisRecord;
using analysis::Section;

namespace {

constexpr int kMaxLeadIterations = 5;
// Seconds of song after the last note or wall of a natural map: level checkers ask for two.
constexpr double kOutro = 2.0;

// What the generation reads of the record that no difficulty, lead iteration or ladder retry
// changes: measured once for all of them.
struct RecordMeasures {
  ScoringScales scales;
  PitchRanges pitch;
};

RecordMeasures measureRecord(const AnalysisRecord& a) { return {prepareScoring(a), sectionPitchRanges(a)}; }

MapRecord emptyMap(const DifficultyPreset& preset) {
  MapRecord m;
  m.name = preset.name;
  m.diff = preset;
  m.njs = preset.njs;
  return m;
}

// What a step did to the selection: sizes before and after, and the slots it took out.
StepDebug stepRecord(const char* step, std::vector<int> before, std::vector<int> after) {
  const int sizeBefore = static_cast<int>(before.size()), sizeAfter = static_cast<int>(after.size());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::vector<int> gone;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  return {step, sizeBefore, sizeAfter, static_cast<int>(gone.size())};
}

// `doublesFloor`: the share of notes in doubles of the difficulty below, which a natural map
// does not fall under.
MapRecord generate(const AnalysisRecord& a, const DifficultyPreset& preset, const Settings& settings,
                   const RecordMeasures& measures, double doublesFloor = 0) {
  if (a.sections.empty() || a.beatTimes.size() < 2) return emptyMap(preset);
  Mulberry32 noteRng = noteSource(settings.seed, preset.rank);

  std::vector<BeatSlot> slots = buildBeatSlots(a, preset);
  LeadGains gains(a.sections.size());

  BarGrouping grouping;
  std::vector<int> selected;
  for (int iteration = 0; iteration < kMaxLeadIterations; ++iteration) {
    scoreSlots(a, slots, settings, measures.scales, gains);
    grouping = groupBars(a, slots);
    selected = selectNotes(a, grouping, slots, preset, settings);
    if (!settings.autoLead || !adjustLeadGains(a, slots, selected, gains)) break;
  }

  std::vector<int> before;
  const auto step = [&](const char* name, const auto& run) {
    if (settings.debug) before = selected;
    run();
    if (settings.debug) settings.debug->steps.push_back(stepRecord(name, before, selected));
  };
  // The selection places a slot without an onset only where a density above 1 asked the grid
  // for more notes: those stay.
  std::vector<char> gridFill(slots.size(), 0);
  for (int i : selected) gridFill[static_cast<std::size_t>(i)] = slots[i].onset ? 0 : 1;
  step("chains", [&] { addChains(a, slots, selected, preset, settings, &measures.scales.songScale); });
  step("impacts", [&] { addImpacts(a, slots, selected, preset, settings); });
  step("onsets",
       [&] { std::erase_if(selected, [&](int i) { return !slots[i].onset && slots[i].chain == 0 && !gridFill[i]; }); });
  step("doubles", [&] { addDoubles(a, grouping, slots, selected, preset, settings); });
  step("sweeps", [&] { addSweeps(a, slots, selected, preset, settings, noteRng); });

  MapRecord m = emptyMap(preset);
  if (settings.style == Style::Boxing) {
    m.notes = placeBoxing(a, slots, selected, grouping, preset, noteRng, settings);
  } else {
    m.notes = placeSaber(a, slots, selected, grouping, preset, noteRng, settings, &measures.pitch);
    m.movement = settings.movement;
  }
  if (settings.style == Style::Punch)
    for (Note& n : m.notes) n.dir = CutDirection::Any;
  const int placed = static_cast<int>(m.notes.size());
  if (settings.debug) settings.debug->steps.push_back({"placement", static_cast<int>(selected.size()), placed, 0});

  Mulberry32 wallRng = wallSource(settings.seed, preset.rank);
  const bool keepCentre = settings.movement == Movement::Natural;
  repairPositions(m.notes, {}, preset, keepCentre);
  m.walls = buildWalls(a, m.notes, preset, wallRng, settings);
  repairPositions(m.notes, m.walls, preset, keepCentre);
  if (settings.debug) {
    const int kept = static_cast<int>(m.notes.size());
    settings.debug->steps.push_back({"walls", placed, kept, std::max(0, placed - kept)});
  }
  if (settings.movement == Movement::Natural) {
    addNaturalFigures(a, slots, grouping, m.notes, m.walls, preset, settings.variety, noteRng);
    keepOutro(a.duration, kOutro, m.notes, m.walls);
    if (doublesFloor > 0) topUpDoubles(a, slots, m.notes, m.walls, preset, doublesFloor);
  }

  // Bombs and arcs go where the finished notes and walls leave room; boxing keeps to its dots,
  // and arcs need arrows to follow.
  m.bombsOn = settings.bombs && settings.style != Style::Boxing;
  m.arcsOn = settings.arcs && settings.style == Style::Flow;
  if (m.bombsOn) {
    Mulberry32 bombRng = bombSource(settings.seed, preset.rank);
    m.bombs = buildBombs(a, m.notes, m.walls, slots, preset, bombRng);
  }
  if (m.arcsOn) m.arcs = buildArcs(a, m.notes, m.walls, m.bombs, slots, preset);

  if (settings.lights) m.events = buildLightshow(a, m.notes, slots);
  // The page marks doubles on the notes after generation; the other front doors read the same.
  for (Note& n : m.notes)
    if (n.slot >= 0) n.isDouble = slots[n.slot].isDouble;
  m.stats = computeMapStats(a, m.notes, slots);
  m.stats.bombs = static_cast<int>(m.bombs.size());
  m.stats.arcs = static_cast<int>(m.arcs.size());
  m.slots = std::move(slots);
  return m;
}

}  // namespace

bool adjustLeadGains(const AnalysisRecord& a, const std::vector<BeatSlot>& slots, const std::vector<int>& selected,
                     LeadGains& gains) {
  bool changed = false;
  gains.resize(a.sections.size());
  for (std::size_t si = 0; si < a.sections.size(); ++si) {
    const Section& s = a.sections[si];
    std::map<LeadGroup, double>& gain = gains[si];
    if (s.focus || !s.lead) continue;
    std::vector<int> mine;
    for (int i : selected)
      if (slots[i].sec == static_cast<int>(si)) mine.push_back(i);
    if (mine.size() < 4) continue;
    const bool coLead = s.lead2.has_value();
    std::vector<std::pair<LeadGroup, double>> targets;
    if (coLead) {
      targets = {{*s.lead, 0.40}, {*s.lead2, 0.33}};
    } else {
      targets = {{*s.lead, 0.45 + 0.35 * s.leadConf}};
    }
    for (const auto& [group, target] : targets) {
      // A drums lead alone is what the scoring already favours.
      if (group == LeadGroup::Drums && !coLead) continue;
      int inGroup = 0;
      for (int i : mine) inGroup += groupHasLayer(group, slots[i].lead) ? 1 : 0;
      const double share = static_cast<double>(inGroup) / static_cast<double>(mine.size());
      auto it = gain.find(group);
      const double g = it == gain.end() ? 1 : it->second;
      if (share < target - 0.07 && g < 8) {
        gain[group] = g * signal::clamp(std::pow(target / (share + 0.05), 0.8), 1.2, 2.5);
        changed = true;
      }
    }
  }
  return changed;
}

namespace {

// A record that has not met the generator yet gets its automatic focus on a copy of its own;
// the front doors prepare theirs once so that this copy is never needed.
const AnalysisRecord& focused(const AnalysisRecord& a, std::optional<AnalysisRecord>& copy) {
  if (a.sections.empty() || a.sections.front().autoFocus) return a;
  copy.emplace(a);
  computeAutoFocus(*copy);
  return *copy;
}

}  // namespace

void prepareForGeneration(AnalysisRecord& a) {
  if (!a.sections.empty() && !a.sections.front().autoFocus) computeAutoFocus(a);
}

namespace {

// The ladder: a difficulty never has fewer notes than the one below it. Each preset has its own
// floors, gaps and rates, and the later passes (impacts, doubles, walls) take and add notes
// their own way, so near the music's limits (every onset used, a density below 1 that shares
// out what density 1 places) two neighbours can land either way round. A difficulty that comes
// out short is generated again with a density raised just enough, which above 1 lets the grid
// add notes; should even that fall short, it plays the lower difficulty's notes.
constexpr int kLadderTries = 6;
constexpr double kLadderStep = 1.2;  // the density rises by this factor from try to try

MapRecord generateOnLadder(const AnalysisRecord& a, const DifficultyPreset& preset, const Settings& settings,
                           const RecordMeasures& measures, const MapRecord* lower) {
  GenerationDebug attempt;
  Settings s = settings;
  if (settings.debug) s.debug = &attempt;
  double doublesFloor = 0;
  if (lower && !lower->notes.empty()) {
    int d = 0;
    for (const Note& n : lower->notes) d += n.isDouble;
    doublesFloor = static_cast<double>(d) / static_cast<double>(lower->notes.size());
  }
  MapRecord m = generate(a, preset, s, measures, doublesFloor);
  const std::size_t floor = lower ? lower->notes.size() : 0;
  double lift = 1;
  for (int k = 0; k < kLadderTries && m.notes.size() < floor; ++k) {
    // A first guess from the shortfall, then steps up.
    lift = k == 0 ? std::max(1.05, static_cast<double>(floor) / std::max<std::size_t>(1, m.notes.size()))
                  : lift * kLadderStep;
    s.density = settings.density * lift;
    attempt = {};
    m = generate(a, preset, s, measures, doublesFloor);
  }
  if (m.notes.size() < floor) {
    MapRecord same = *lower;
    same.name = preset.name;
    same.diff = preset;
    same.njs = preset.njs;
    m = std::move(same);
  }
  if (settings.debug) {
    settings.debug->bars.insert(settings.debug->bars.end(), attempt.bars.begin(), attempt.bars.end());
    settings.debug->steps.insert(settings.debug->steps.end(), attempt.steps.begin(), attempt.steps.end());
  }
  return m;
}

// Maps up to and including the highest of `wanted` (indices into the presets), each on the one
// below it; only the wanted ones report to the debug record.
std::vector<MapRecord> climbLadder(const AnalysisRecord& a, const std::vector<std::size_t>& wanted,
                                   const Settings& settings, const RecordMeasures& measures) {
  const std::vector<DifficultyPreset>& presets = difficultyPresets();
  std::size_t top = 0;
  for (std::size_t w : wanted) top = std::max(top, w);
  std::vector<MapRecord> ladder;
  ladder.reserve(top + 1);
  for (std::size_t k = 0; k <= top; ++k) {
    Settings s = settings;
    if (std::find(wanted.begin(), wanted.end(), k) == wanted.end()) s.debug = nullptr;
    ladder.push_back(generateOnLadder(a, presets[k], s, measures, k > 0 ? &ladder[k - 1] : nullptr));
  }
  return ladder;
}

std::size_t ladderIndex(const std::string& name) {
  const DifficultyPreset* p = &presetFor(name);
  return static_cast<std::size_t>(p - difficultyPresets().data());
}

}  // namespace

MapRecord generateDifficulty(const AnalysisRecord& record, const std::string& name, const GenerationOptions& options) {
  std::optional<AnalysisRecord> copy;
  const AnalysisRecord& a = focused(record, copy);
  const std::size_t index = ladderIndex(name);
  return std::move(climbLadder(a, {index}, resolveOptions(options), measureRecord(a))[index]);
}

std::vector<MapRecord> generateMaps(const AnalysisRecord& record, const std::vector<std::string>& names,
                                    const GenerationOptions& options) {
  std::optional<AnalysisRecord> copy;
  const AnalysisRecord& a = focused(record, copy);
  std::vector<std::size_t> wanted;
  for (const std::string& n : names) {
    const std::size_t k = ladderIndex(n);
    if (std::find(wanted.begin(), wanted.end(), k) == wanted.end()) wanted.push_back(k);
  }
  if (wanted.empty()) return {};
  std::vector<MapRecord> ladder = climbLadder(a, wanted, resolveOptions(options), measureRecord(a));
  // Each wanted difficulty once, in the order asked for; the ladder's own maps are not needed after.
  std::vector<MapRecord> maps;
  maps.reserve(wanted.size());
  for (std::size_t k : wanted) maps.push_back(std::move(ladder[k]));
  return maps;
}

}  // namespace nw::generator
