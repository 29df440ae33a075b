// Every option a user can steer, with the range it may take and the value the page's controls
// and the command line start from. The page reads this table through the WebAssembly module's
// constants and the command line builds its help and its checks from it, so a range or a
// default is written here once and both front doors agree.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace nw::options {

// A number the user sets: its bounds (both taken unless `openEnds`), the page slider's step, and
// the starting value.
struct NumberOption {
  std::string_view key;
  double min = 0;
  double max = 0;
  double step = 0;
  double start = 0;
  bool openEnds = false;
};

inline constexpr NumberOption kVariety{"variety", 0, 1, 0.05, 0.6};
// Walls start at the page's "Some"; a generation record without walls has none (the record's own
// default, in resolveOptions).
inline constexpr NumberOption kWalls{"walls", 0, 1, 0.05, 0.4};
// Below 0.6 or above 1.5 the difficulties' own spacing rules, not the factor, decide the notes.
inline constexpr NumberOption kDensity{"density", 0.6, 1.5, 0.05, 1};
// A section's own density factor, over the song's.
inline constexpr NumberOption kSectionDensity{"sectionDensity", 0.3, 1.8, 0.05, 1};
// A layer's weight in a focus: 0 ignores the layer, 1 is neutral.
inline constexpr NumberOption kLayerWeight{"layerWeight", 0, 2, 0.05, 1};
// A tempo the user asks the analysis for; 0 asks for none (the heard one). Outside this range a
// request would lay billions of beats or a handful over a song.
inline constexpr NumberOption kTempo{"tempo", 30, 400, 0.01, 0, true};

inline constexpr std::array<NumberOption, 6> kNumberOptions{kVariety,        kWalls,       kDensity,
                                                            kSectionDensity, kLayerWeight, kTempo};

// The walls check box of older pages and `--walls true`: the slider's starting amount.
inline constexpr double kWallsOn = kWalls.start;
// How both front doors start a generation: natural movement (the record alone defaults to classic).
inline constexpr std::string_view kStartMovement = "natural";
inline constexpr std::string_view kStartStyle = "flow";
inline constexpr int kStartSeed = 1;

// How well the beats sit on a constant grid, from the 90th percentile of their distances to it:
// "locked" below the first limit, "loose" below the second, else off the grid.
inline constexpr double kLockedGridSeconds = 0.03;
inline constexpr double kLooseGridSeconds = 0.06;

inline constexpr bool inRange(const NumberOption& o, double x) {
  return o.openEnds ? x > o.min && x < o.max : x >= o.min && x <= o.max;
}

// "0.6 to 1.5", or "above 30 and below 400" for open ends: the range as help and refusals write
// it.
std::string rangeText(const NumberOption& o);
// "1", "0.6": a number as help writes it.
std::string numberText(double x);

}  // namespace nw::options
