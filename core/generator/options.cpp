/*
 * Turns what the user asked for into the settings the passes run on, in two steps. optionsFromJson
 * checks a JSON object strictly and copies only the keys present, throwing on the first bad one.
 * resolveOptions then lays those values over the defaults in Settings and, unlike the reader,
 * quietly keeps the default for a style or movement it does not know. The order inside it matters:
 * style limits movement, and movement decides whether bombs and arcs start on.
 */
#include "core/generator/options.h"

#include <cmath>
#include <initializer_list>
#include <stdexcept>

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
  // Punch and boxing maps always move the classic way: decided here once for every pass.
  if (o.movement == "natural" && s.style == Style::Flow) s.movement = Movement::Natural;
  // Bombs and arcs belong to the natural movement's way of mapping; classic maps keep to notes.
  s.bombs = o.bombs.value_or(s.movement == Movement::Natural);
  // An explicit true or false wins whatever the movement, so a classic map can still ask for arcs.
  s.arcs = o.arcs.value_or(s.movement == Movement::Natural);
  // Only the pointer is copied: the caller keeps ownership, and the object must outlive the use of
  // these settings.
  s.debug = o.debug;
  return s;
}

const char* movementName(Movement m) { return m == Movement::Natural ? "natural" : "classic"; }

GenerationOptions optionsFromJson(const nlohmann::json& o) {
  // Null and arrays are refused here, while an empty object passes and leaves every option absent.
  if (!o.is_object()) throw std::invalid_argument("options: not an object");
  GenerationOptions g;
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::json& v = it.value();
    // A mistyped or unknown key is refused, never read as its default: the caller would
    // otherwise map with settings it never asked for and not know it.
    const auto refuse = [&](const std::string& what) {
      // Always throws, so the code after a call to refuse runs only for a value that passed its
      // check.
      throw std::invalid_argument("options: \"" + key + "\" " + what);
    };
    const auto number = [&] {
      if (!v.is_number() || !std::isfinite(v.get<double>())) refuse("must be a number");
      return v.get<double>();
    };
    const auto flag = [&] {
      if (!v.is_boolean()) refuse("must be true or false");
      return v.get<bool>();
    };
    const auto oneOf = [&](std::initializer_list<const char*> allowed, const char* text) {
      if (!v.is_string()) refuse(std::string("must be ") + text);
      for (const char* a : allowed)
        if (v.get<std::string>() == a) return v.get<std::string>();
      refuse(std::string("must be ") + text);
      return std::string();
    };
    if (key == "style") {
      g.style = oneOf({"flow", "punch", "boxing"}, "\"flow\", \"punch\" or \"boxing\"");
    } else if (key == "movement") {
      g.movement = oneOf({"natural", "classic"}, "\"natural\" or \"classic\"");
    } else if (key == "seed") {
      // A seed written as 3.0 is stored as floating point and refused. Negative seeds pass, and
      // resolveOptions reduces them: -1 becomes 4294967295.
      if (!v.is_number_integer()) refuse("must be a whole number");
      g.seed = v.get<std::int64_t>();
    } else if (key == "variety") {
      g.variety = number();
    } else if (key == "walls") {
      g.walls = number();
    } else if (key == "density") {
      g.density = number();
    } else if (key == "squats") {
      g.squats = flag();
    } else if (key == "lights") {
      g.lights = flag();
    } else if (key == "autoLead") {
      g.autoLead = flag();
    } else if (key == "patternMemory") {
      g.patternMemory = flag();
    } else if (key == "bombs") {
      g.bombs = flag();
    } else if (key == "arcs") {
      g.arcs = flag();
    } else if (key == "layers") {
      if (!v.is_object()) refuse("must be an object of layer weights");
      // An element without a value here would start at 0 and its layer be ignored, so the list
      // needs a 1 for each layer.
      Focus f = {1, 1, 1, 1, 1, 1};
      for (auto w = v.begin(); w != v.end(); ++w) {
        int layer = -1;
        // The position of the name in kLayerNames is the index of its weight; -1 survives when no
        // name matches.
        for (int l = 0; l < analysis::kLayerCount; ++l)
          if (w.key() == analysis::kLayerNames[l]) layer = l;
        if (layer < 0) refuse("has an unknown layer \"" + w.key() + "\"");
        if (!w->is_number() || !std::isfinite(w->get<double>()))
          refuse("has a weight for \"" + w.key() + "\" that is not a number");
        f[static_cast<std::size_t>(layer)] = w->get<double>();
      }
      g.layers = f;
    } else {
      throw std::invalid_argument("options: unknown key \"" + key + "\"");
    }
  }
  return g;
}

}  // namespace nw::generator
