#include "core/generator/beat_slots.h"

#include <utility>

namespace nw::generator {

namespace {

using Template = std::vector<std::pair<double, char>>;

const Template& templateFor(const std::string& subs) {
  static const Template half = {{0, 'b'}, {0.5, 'e'}};
  static const Template quarter = {{0, 'b'}, {0.25, 's'}, {0.5, 'e'}, {0.75, 's'}};
  static const Template all = {{0, 'b'}, {0.25, 's'}, {0.5, 'e'}, {0.75, 's'}, {1.0 / 3, 't'}, {2.0 / 3, 't'}};
  if (subs == "quarter") return quarter;
  if (subs == "all") return all;
  return half;
}

}  // namespace

double metricWeight(char kind, int barBeat, int meter) {
  switch (kind) {
    case 'b':
      if (barBeat == 0) return 1;
      return barBeat == 2 && meter == 4 ? 0.8 : 0.65;
    case 'e':
      return 0.45;
    case 't':
      return 0.3;
    default:
      return 0.25;
  }
}

std::vector<BeatSlot> buildBeatSlots(const analysis::AnalysisRecord& a, const DifficultyPreset& preset) {
  std::vector<BeatSlot> slots;
  const Template& tmpl = templateFor(preset.subs);
  const int meter = a.meter > 0 ? a.meter : 4;
  for (std::size_t i = 0; i + 1 < a.beatTimes.size(); ++i) {
    const double o = a.beatTimes[i];
    const double L = a.beatTimes[i + 1] - o;
    const int beat = static_cast<int>(i);
    const int barBeat = ((beat - a.downPhase) % meter + meter) % meter;
    for (const auto& [frac, kind] : tmpl) {
      const double t = o + frac * L;
      if (t < a.actStart - 0.05 || t > a.actEnd + 0.05 || t < 0.25) continue;
      BeatSlot s;
      s.t = t;
      s.beat = beat;
      s.frac = frac;
      s.kind = kind;
      s.metric = metricWeight(kind, barBeat, meter);
      s.barBeat = barBeat;
      slots.push_back(s);
    }
  }
  return slots;
}

}  // namespace nw::generator
