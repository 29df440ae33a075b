// What the command's tables share: difficulty names as the user reads and types them, and the
// one notes-per-second figure that `map` and `check` both print.
#pragma once

#include <string>
#include <vector>

#include "core/generator/map_record.h"
#include "core/level/names.h"

namespace nw::cli {

// "Expert+" for the key "ExpertPlus", also after a set's name ("NoArrows Expert+"), from the core.
using level::difficultyLabel;

// The preset names of a comma-separated list as typed: any case, "Expert+" for ExpertPlus,
// blanks around the names; in preset order, each once. Throws UsageError for an unknown or an
// empty list.
std::vector<std::string> parseDifficultyList(const std::string& text);

// Notes divided by the time from the first note to the last, at least 1 s; 0 without notes.
// A level zip carries no analysis of its song, so this is the one rate both tables can print.
double tableNps(const std::vector<generator::Note>& notes);

// How the tables' NPS and Peak are counted, for the commands' help.
inline constexpr const char* kNpsDefinition =
    "NPS is the number of notes divided by the time from the first note to the last (at least 1 s); "
    "Peak is the most notes in any 4 s window, divided by 4.";

}  // namespace nw::cli
