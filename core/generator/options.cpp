#include "core/generator/options.h"

namespace nw::generator {

Settings resolveOptions(const GenerationOptions& o) {
  Settings s;
  if (o.style == "punch") s.style = Style::Punch;
  if (o.style == "boxing") s.style = Style::Boxing;
  // The sources only ever see the seed modulo 2^32, so it is kept reduced.
  if (o.seed && *o.seed != 0) s.seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*o.seed));
  if (o.variety) s.variety = *o.variety;
  if (o.walls) s.walls = *o.walls;
  if (o.density && *o.density != 0) s.density = *o.density;
  if (o.squats) s.squats = *o.squats;
  if (o.lights) s.lights = *o.lights;
  if (o.layers) s.layers = *o.layers;
  if (o.autoLead) s.autoLead = *o.autoLead;
  if (o.patternMemory) s.patternMemory = *o.patternMemory;
  if (o.movement == "natural") s.movement = Movement::Natural;
  s.debug = o.debug;
  return s;
}

const char* movementName(Movement m) { return m == Movement::Natural ? "natural" : "classic"; }

GenerationOptions optionsFromJson(const nlohmann::json& o) {
  GenerationOptions g;
  if (!o.is_object()) return g;
  auto number = [&](const char* k) -> std::optional<double> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  auto flag = [&](const char* k) -> std::optional<bool> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  if (auto it = o.find("style"); it != o.end() && it->is_string()) g.style = it->get<std::string>();
  if (auto it = o.find("movement"); it != o.end() && it->is_string()) g.movement = it->get<std::string>();
  if (auto it = o.find("seed"); it != o.end() && it->is_number_integer()) g.seed = it->get<std::int64_t>();
  g.variety = number("variety");
  g.walls = number("walls");
  g.density = number("density");
  g.squats = flag("squats");
  g.lights = flag("lights");
  g.autoLead = flag("autoLead");
  if (auto it = o.find("layers"); it != o.end() && it->is_object()) {
    Focus f = {1, 1, 1, 1, 1, 1};
    for (int l = 0; l < analysis::kLayerCount; ++l) {
      auto w = it->find(std::string(analysis::kLayerNames[l]));
      if (w != it->end() && w->is_number()) f[l] = w->get<double>();
    }
    g.layers = f;
  }
  return g;
}

}  // namespace nw::generator
