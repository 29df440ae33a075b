// The Analysis record: everything the analysis hands to the generator, the preview and the
// level files. Field names are the JSON keys.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/signal/frames.h"

namespace nw::analysis {

// The six musical layers, in the order used wherever an order matters.
enum class Layer { Kick, Snare, Hat, Bass, Vocals, Melody };
inline constexpr int kLayerCount = 6;
inline constexpr std::array<std::string_view, kLayerCount> kLayerNames = {"kick", "snare",  "hat",
                                                                          "bass", "vocals", "melody"};

// The eight onset envelopes, in the key order of `envs`.
enum class Env { Full, Kick, Snare, Hat, Melody, Vocals, Bass, Hit };
inline constexpr int kEnvCount = 8;
inline constexpr std::array<std::string_view, kEnvCount> kEnvNames = {"full",   "kick",   "snare", "hat",
                                                                      "melody", "vocals", "bass",  "hit"};

constexpr Env envOf(Layer layer) {
  constexpr Env map[] = {Env::Kick, Env::Snare, Env::Hat, Env::Bass, Env::Vocals, Env::Melody};
  return map[static_cast<int>(layer)];
}

struct Envelopes {
  std::array<Series, kEnvCount> series;
  Series& operator[](Env e) { return series[static_cast<int>(e)]; }
  const Series& operator[](Env e) const { return series[static_cast<int>(e)]; }
  Series& operator[](Layer l) { return (*this)[envOf(l)]; }
  const Series& operator[](Layer l) const { return (*this)[envOf(l)]; }
};

// How intense a section is, from its `intensity`, in rising order.
enum class SectionLevel { Calm, Mid, High, Peak };
inline constexpr std::array<std::string_view, 4> kSectionLevelNames = {"calm", "mid", "high", "peak"};
constexpr std::string_view levelName(SectionLevel level) { return kSectionLevelNames[static_cast<int>(level)]; }
constexpr bool isLoud(SectionLevel level) { return level == SectionLevel::High || level == SectionLevel::Peak; }

// The groups of layers that can lead a section, in their tie order.
enum class LeadGroup { Drums, Vocals, Melody, Bass };
inline constexpr std::array<std::string_view, 4> kLeadGroupNames = {"drums", "vocals", "melody", "bass"};
constexpr std::string_view leadGroupName(LeadGroup group) { return kLeadGroupNames[static_cast<int>(group)]; }

struct GridFit {
  double p50 = 0;
  double p90 = 0;
};

struct Bar {
  int beat = 0;
  double start = 0;
  double end = 0;
};

struct Section {
  int startBar = 0;
  int endBar = 0;
  double start = 0;
  double end = 0;
  double loud = 0;
  double drums = 0;
  double hats = 0;
  std::array<double, kLayerCount> layerDb{};   // keyed by kLayerNames
  std::array<double, kLayerCount> layerAct{};  // keyed by kLayerNames
  double intensity = 0;
  SectionLevel level = SectionLevel::Calm;
  std::string label;
  bool buildup = false;
  bool drop = false;

  // Written once per record by the generator's automatic focus.
  std::array<double, kLayerCount> layerAlign{};  // share of peak energy on the beat grid
  std::array<double, kLayerCount> layerRate{};   // peaks per beat
  std::optional<Layer> pulse;                    // the layer that carries the beat
  std::optional<std::array<double, kLayerCount>> autoFocus;
  std::optional<LeadGroup> lead;
  std::optional<LeadGroup> lead2;  // co-lead
  double leadConf = 0;

  // The user's overrides from the section editor.
  std::optional<std::array<double, kLayerCount>> focus;
  std::optional<double> densityMult;
};

struct AnalysisRecord {
  double duration = 0;
  int nFrames = 0;
  Envelopes envs;
  Series loud;
  Series pitch;
  Series timbre;  // nFrames x 12, frame-major
  double bpm = 0;
  double beatPeriod = 0;
  bool constantTempo = true;
  std::optional<GridFit> gridFit;
  std::vector<double> beatTimes;
  int meter = 4;
  int downPhase = 0;
  std::vector<Bar> bars;
  std::vector<Section> sections;
  double preview = 0;
  double actStart = 0;
  double actEnd = 0;
  bool stereoSplit = false;
};

}  // namespace nw::analysis
