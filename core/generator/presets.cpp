/*
 * Holds the fixed table of difficulties and finds one by exact, case-sensitive name; a name that
 * is not there raises an error listing the ones that are.
 */
#include "core/generator/presets.h"

namespace nw::generator {

namespace {

std::string knownNames() {
  std::string out;
  for (const DifficultyPreset& p : difficultyPresets()) out += (out.empty() ? "" : ", ") + p.name;
  return out;
}

}  // namespace

UnknownDifficulty::UnknownDifficulty(const std::string& name)
    : std::invalid_argument("unknown difficulty '" + name + "' (known: " + knownNames() + ")") {}

const std::vector<DifficultyPreset>& difficultyPresets() {
  // Built on first use and kept until the program ends, so the references presetFor hands out stay
  // valid.
  static const std::vector<DifficultyPreset> presets = {
      {"Easy", 1, 1.1, 0.42, 0.85, "half", 0.03, 10, {0.2, 0.45}},
      {"Normal", 3, 1.8, 0.28, 0.56, "half", 0.05, 10, {0.18, 0.4}},
      {"Hard", 5, 2.7, 0.19, 0.38, "quarter", 0.07, 12, {0.16, 0.32}},
      {"Expert", 7, 3.8, 0.135, 0.27, "all", 0.09, 16, {0.13, 0.25}},
      {"ExpertPlus", 9, 5.2, 0.1, 0.2, "all", 0.11, 18, {0.11, 0.2}},
  };
  return presets;
}

const DifficultyPreset& presetFor(const std::string& name) {
  for (const DifficultyPreset& p : difficultyPresets())
    if (p.name == name) return p;
  throw UnknownDifficulty(name);
}

}  // namespace nw::generator
