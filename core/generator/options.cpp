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
  s.debug = o.debug;
  return s;
}

}  // namespace nw::generator
