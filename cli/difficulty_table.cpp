/*
 * Translates between the difficulty names a user types and the preset names the generator knows,
 * and supplies the note rate for the tables. parseDifficultyList marks the presets it recognises
 * and then reads the marks back, while knownLabels words the choices for its error messages.
 */
#include "cli/difficulty_table.h"

#include <algorithm>

#include "cli/args.h"
#include "core/generator/map_stats.h"
#include "core/generator/presets.h"
#include "core/text/text.h"

namespace nw::cli {

namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  // Both searches use the same blanks, and the check above guarantees a character that is not one,
  // so the length is at least 1.
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string knownLabels() {
  std::string out;
  for (const generator::DifficultyPreset& p : generator::difficultyPresets())
    out += (out.empty() ? "" : ", ") + difficultyLabel(p.name);
  return out;
}

}  // namespace

std::vector<std::string> parseDifficultyList(const std::string& text) {
  const auto& presets = generator::difficultyPresets();
  // One mark per preset, so repeats collapse and the typed order is lost: "Hard,hard" yields one
  // name.
  std::vector<bool> chosen(presets.size(), false);
  bool any = false;
  std::size_t at = 0;
  // The <= allows for an item that starts at the very end, as after "Hard,"; it is empty and
  // skipped. The last item sets at to size + 1, which ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = trimmed(text.substr(at, end - at));
    at = end + 1;
    if (item.empty()) continue;  // "Hard," and "Hard,,Expert" mean what they say
    const std::string key = lowerAscii(item);
    const auto p = std::find_if(presets.begin(), presets.end(), [&](const generator::DifficultyPreset& d) {
      // Accepts the preset's own name as well as its label.
      return lowerAscii(d.name) == key || lowerAscii(difficultyLabel(d.name)) == key;
    });
    if (p == presets.end())
      throw UsageError("--difficulties: unknown difficulty '" + item + "' (known: " + knownLabels() + ")");
    chosen[static_cast<std::size_t>(p - presets.begin())] = true;
    any = true;
  }
  if (!any) throw UsageError("--difficulties wants at least one of " + knownLabels() + ", got '" + text + "'");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (chosen[i]) names.push_back(presets[i].name);
  return names;
}

double tableNps(const std::vector<generator::Note>& notes) { return generator::importedMapStats(notes).nps; }

}  // namespace nw::cli
