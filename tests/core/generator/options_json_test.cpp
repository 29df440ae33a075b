/*
 * Pins how a JSON object becomes GenerationOptions: optionsFromJson fills a field from its key,
 * leaves it unset when the key is absent, and throws std::invalid_argument with an exact text for
 * a wrong key or type. One test reads a full object and then an empty one; the other feeds in one
 * bad input at a time and compares the message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "core/generator/options.h"

namespace nw::generator {
namespace {

TEST(OptionsFromJson, EveryOptionTheCallerSendsIsRead) {
  const GenerationOptions g = optionsFromJson(nlohmann::json::parse(R"({
    "style": "boxing", "movement": "natural", "seed": 7, "variety": 0.3, "walls": 0.4, "density": 1.5,
    "squats": false, "lights": false, "autoLead": false, "patternMemory": false,
    "layers": {"kick": 2, "vocals": 0.5}})"));
  EXPECT_EQ(g.style, "boxing");
  EXPECT_EQ(g.movement, "natural");
  EXPECT_EQ(g.seed, 7);
  EXPECT_EQ(g.variety, 0.3);
  EXPECT_EQ(g.walls, 0.4);
  EXPECT_EQ(g.density, 1.5);
  EXPECT_EQ(g.squats, false);
  EXPECT_EQ(g.lights, false);
  EXPECT_EQ(g.autoLead, false);
  EXPECT_EQ(g.patternMemory, false);
  // ASSERT ends the test here on failure, because the loop below dereferences layers.
  ASSERT_TRUE(g.layers);
  for (int l = 0; l < analysis::kLayerCount; ++l) {
    const auto name = analysis::kLayerNames[l];
    // Layers the caller leaves out weigh 1, so sending only kick and vocals still yields a weight
    // for each layer.
    EXPECT_EQ((*g.layers)[l], name == "kick" ? 2 : name == "vocals" ? 0.5 : 1) << name;
  }
  // Nothing sent, nothing set: the defaults apply later.
  const GenerationOptions none = optionsFromJson(nlohmann::json::object());
  EXPECT_FALSE(none.style || none.seed || none.density || none.layers || none.movement);
}

TEST(OptionsFromJson, UnknownAndMistypedKeysAreRefusedByName) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"densty": 1.5})", R"(options: unknown key "densty")"},
      {R"({"density": "1.5"})", R"(options: "density" must be a number)"},
      {R"({"walls": true})", R"(options: "walls" must be a number)"},
      {R"({"squats": 0})", R"(options: "squats" must be true or false)"},
      {R"({"seed": 1.5})", R"(options: "seed" must be a whole number)"},
      {R"({"style": "dance"})", R"(options: "style" must be "flow", "punch" or "boxing")"},
      {R"({"movement": 1})", R"(options: "movement" must be "natural" or "classic")"},
      {R"({"layers": [1, 2]})", R"(options: "layers" must be an object of layer weights)"},
      {R"({"layers": {"drums": 1}})", R"(options: "layers" has an unknown layer "drums")"},
      {R"({"layers": {"kick": null}})", R"(options: "layers" has a weight for "kick" that is not a number)"},
      {R"([1])", "options: not an object"},
  };
  for (const auto& c : cases) {
    try {
      optionsFromJson(nlohmann::json::parse(c.json));
      // Reached only when nothing was thrown. An exception of another type, such as a parse error
      // from the JSON library, passes the catch and fails the whole test.
      ADD_FAILURE() << c.json;
    } catch (const std::invalid_argument& e) {
      // The whole text is compared, so rewording a message in the reader means changing the table
      // too.
      EXPECT_STREQ(e.what(), c.message) << c.json;
    }
  }
}

}  // namespace
}  // namespace nw::generator
