// Difficulty presets: the numbers that make Easy easy and Expert+ dense.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace nw::generator {

struct DifficultyPreset {
  std::string name{};
  int rank = 0;                   // the game's rank; also seeds the random sources and gates features
  double nps = 0;                 // base target notes per second
  double minGap = 0;              // shortest time between two consecutive notes, s
  double sameHand = 0;            // time one hand needs between two swings, s
  std::string subs{};             // subdivision template: "half", "quarter" or "all"
  double dbl = 0;                 // base share of double hits
  double njs = 0;                 // note jump speed
  std::array<double, 2> depth{};  // absolute and bar-relative score floors of candidates
  bool operator==(const DifficultyPreset&) const = default;
};

// A difficulty name that is not in the preset table.
struct UnknownDifficulty : std::invalid_argument {
  explicit UnknownDifficulty(const std::string& name);
};

// Easy, Normal, Hard, Expert, ExpertPlus, in this order.
const std::vector<DifficultyPreset>& difficultyPresets();

// The preset of that name; throws UnknownDifficulty.
const DifficultyPreset& presetFor(const std::string& name);

}  // namespace nw::generator
