// Generation options: what the user steers. Every field may be absent; `resolveOptions`
// applies the defaults in one place so the passes never guess.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/options/option_table.h"

namespace nw::generator {

// One weight per layer (kLayerNames order), 0 to 2; 1 is neutral, 0 ignores the layer.
using Focus = std::array<double, analysis::kLayerCount>;

// One line of the note selection's diagnostics per bar and iteration.
struct SelectionDebug {
  int bar = 0;  // Bar group idx
  int budget = 0;
  int cands = 0;
  bool mem = false;
  int topUp = 0;   // picked below the bar-relative floor to fill the budget
  int chosen = 0;  // positions picked (afresh or from the cluster memory)
  int kept = 0;    // of those, the ones the spacing to the previous note let through
  bool operator==(const SelectionDebug&) const = default;
};

// What one pass after the selection did: slots in and out of the selection (from "placement" on,
// notes), and how many slots it took out on its way.
struct StepDebug {
  std::string step;  // "chains", "impacts", "onsets", "doubles", "sweeps", "placement", "walls"
  int before = 0;
  int after = 0;
  int removed = 0;
  bool operator==(const StepDebug&) const = default;
};

// Diagnostics of one generation: the selection's bar records of every lead-following round,
// then the driver's steps of the difficulty.
struct GenerationDebug {
  std::vector<SelectionDebug> bars;
  std::vector<StepDebug> steps;
};

struct GenerationOptions {
  std::optional<std::string> style{};     // "flow", "punch", "boxing"; anything else is "flow"
  std::optional<std::int64_t> seed{};     // absent or 0: 1
  std::optional<double> variety{};        // absent: 0.6; 0 stays 0
  std::optional<double> walls{};          // absent: 0; the page's true/false are 0.4/0
  std::optional<double> density{};        // absent or 0: 1
  std::optional<bool> squats{};           // only false forbids overhead walls
  std::optional<bool> lights{};           // only false leaves events empty
  std::optional<Focus> layers{};          // song-wide focus; absent: the "Auto" preset
  std::optional<bool> autoLead{};         // only false stops following each section's lead
  std::optional<bool> patternMemory{};    // only false switches the bar pattern memory off
  std::optional<std::string> movement{};  // "natural" or "classic"; absent or anything else: "classic"
  std::optional<bool> bombs{};            // absent: on with the natural movement, off with classic
  std::optional<bool> arcs{};             // absent: on with the natural movement, off with classic
  GenerationDebug* debug = nullptr;       // when set, the selection and the driver append to it
};

enum class Style { Flow, Punch, Boxing };

// The options with every default applied.
struct Settings {
  Style style = Style::Flow;
  std::uint32_t seed = 1;
  double variety = options::kVariety.start;
  double walls = 0;
  double density = 1;
  bool squats = true;
  bool lights = true;
  Focus layers{1, 1, 1, 1, 1, 1};
  bool autoLead = true;
  bool patternMemory = true;
  Movement movement = Movement::Classic;
  bool bombs = false;
  bool arcs = false;
  GenerationDebug* debug = nullptr;
};

Settings resolveOptions(const GenerationOptions& options);

// The options as the page sends them: `style`, `seed`, `variety`, `walls`, `density`, `squats`,
// `lights`, `autoLead`, `patternMemory`, `movement`, `bombs`, `arcs` and `layers` (an object of layer weights, the
// ones not named staying 1). A missing key is left absent, so its default applies; an unknown key,
// a value of another type, a style or movement not known, or an unknown layer throws
// std::invalid_argument naming the key ("options: unknown key \"densty\"").
GenerationOptions optionsFromJson(const nlohmann::json& o);

// The walls option from the page's check-box form: true means 0.4.
inline double wallsAmount(bool on) { return on ? options::kWallsOn : 0.0; }

}  // namespace nw::generator
