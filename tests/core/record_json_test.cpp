// The Analysis record's sections as the page hands them back: levels and lead groups travel as
// their texts and come back as the same codes; a text that names none is refused by name.
#include "core/analysis/record_json.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nw::analysis {
namespace {

// Everything except the level and the two leads is fixed, so cases built here differ only in the
// fields under test.
Section focusedSection(SectionLevel level, std::optional<LeadGroup> lead, std::optional<LeadGroup> lead2) {
  Section s;
  s.startBar = 0;
  s.endBar = 4;
  s.end = 8;
  s.level = level;
  s.label = "A";
  s.autoFocus = std::array<double, kLayerCount>{1, 1, 0.5, 0.8, 1.2, 1};
  s.pulse = Layer::Kick;
  s.lead = lead;
  s.lead2 = lead2;
  s.leadConf = 0.3;
  return s;
}

std::string sectionText(const Section& s) {
  json::Writer w;
  writeJson(w, s);
  return w.take();
}

TEST(SectionJson, LevelsAndLeadGroupsGoOutAsTextAndComeBackAsCodes) {
  struct Case {
    SectionLevel level;
    std::optional<LeadGroup> lead, lead2;
    const char* levelText;
    const char* leadText;
    // Parsed as JSON before the comparison, so a text needs its own quotes here while leadText
    // does not. The two empty leads also differ: a missing lead goes out as "", a missing lead2 as
    // null.
    const char* lead2Text;  // JSON
  };
  const Case cases[] = {
      {SectionLevel::Calm, LeadGroup::Drums, std::nullopt, "calm", "drums", "null"},
      {SectionLevel::Mid, LeadGroup::Vocals, LeadGroup::Bass, "mid", "vocals", "\"bass\""},
      {SectionLevel::High, LeadGroup::Melody, LeadGroup::Drums, "high", "melody", "\"drums\""},
      {SectionLevel::Peak, LeadGroup::Bass, LeadGroup::Melody, "peak", "bass", "\"melody\""},
      // A record read with an empty lead writes it back empty.
      {SectionLevel::Peak, std::nullopt, std::nullopt, "peak", "", "null"},
  };
  for (const Case& c : cases) {
    const Section s = focusedSection(c.level, c.lead, c.lead2);
    const std::string text = sectionText(s);
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["level"], c.levelText);
    EXPECT_EQ(j["lead"], c.leadText);
    EXPECT_EQ(j["lead2"], nlohmann::json::parse(c.lead2Text));
    const Section back = sectionFromJson(j);
    EXPECT_EQ(back.level, c.level) << c.levelText;
    EXPECT_EQ(back.lead, c.lead) << c.leadText;
    EXPECT_EQ(back.lead2, c.lead2) << c.lead2Text;
    // Writing the read section again must give the same text, which also covers written fields
    // that have no check of their own above.
    EXPECT_EQ(sectionText(back), text);
  }
}

TEST(SectionJson, RefusesTextsThatNameNoLevelOrGroup) {
  const std::string good = sectionText(focusedSection(SectionLevel::Mid, LeadGroup::Drums, std::nullopt));
  // "Calm" shows that case matters, and the number 2 gets a message about its type instead of its
  // value.
  const struct {
    const char* key;
    nlohmann::json value;
    const char* message;
  } cases[] = {
      {"level", "loud", "unknown section level loud"}, {"level", "Calm", "unknown section level Calm"},
      {"level", "", "unknown section level "},         {"level", 2, "level is not a text"},
      {"lead", "guitar", "unknown lead group guitar"}, {"lead2", "kick", "unknown lead group kick"},
  };
  for (const auto& c : cases) {
    // Parsed afresh for each case, so exactly one key is bad and the message can only come from
    // that key.
    nlohmann::json j = nlohmann::json::parse(good);
    j[c.key] = c.value;
    try {
      sectionFromJson(j);
      // Reached only when nothing was thrown. It records the failure and lets the remaining cases
      // run; an exception of another type is not caught here and fails the test.
      ADD_FAILURE() << c.key << " " << c.value;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace nw::analysis
