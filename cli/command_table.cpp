/*
 * Holds the list of commands, tying each one's help words and accepted options to the function
 * that runs it. The option rows have the form parseArgs matches against, so a single row both
 * admits an option and documents it. A handler is given the resulting ParsedArgs, whose values are
 * keyed by the names as spelled here. Some ranges and defaults are worked into the help from the
 * core's constants, partly through rangeHelp and tempoHelp, while others are plain text in the
 * rows.
 */
#include "cli/commands.h"
#include "cli/difficulty_table.h"
#include "core/options/option_table.h"

namespace nw::cli {

namespace {
// The help's words for a number option: its range and its starting value, both the core's.
std::string rangeHelp(const std::string& what, const options::NumberOption& o, const std::string& alternatives = "") {
  // Joins the pieces as "WHAT, RANGE ALTERNATIVES (default START)". Nothing is put between the
  // range and the alternatives, so that argument must bring its own leading space and "or": the
  // row for --walls reads "Amount of fitness walls, RANGE or true/false (default START)". Range
  // and default come from the same NumberOption, so a changed limit or start reaches the help
  // without an edit here.
  return what + ", " + options::rangeText(o) + alternatives + " (default " + options::numberText(o.start) + ")";
}
// Shared by the --bpm rows of analyze and map, so both state the same limits. It names no default
// because without the option the tempo is detected, which is also why rangeHelp does not fit here.
std::string tempoHelp() {
  return "Use this tempo (" + options::rangeText(options::kTempo) + " BPM) instead of detecting one";
}
}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its commands and options. Building it inside the function also means the core's
// constants are read when the table is first asked for, not during this file's own static
// initialisation, whose order against other files is not fixed.
const std::vector<Command>& commandTable() {
  // Rows are filled by position, so their order must follow the fields of Command: name, synopsis,
  // summary, options, handler, notes. A row that stops at its handler, as analyze does, gets empty
  // notes. In an option row the second string decides the parsing: empty makes a flag that refuses
  // "=value", anything else makes parseArgs demand a value. Defaults typed into the text, such as
  // 12 for --preview-length, must be changed by hand along with the code that applies them.
  static const std::vector<Command> table = {
      {"analyze",
       "analyze SONG [options]",
       "Analyse a song (MP3, OGG, WAV, FLAC, M4A, EGG) and print its tempo, meter, sections and length.",
       {
           {"--json", "FILE", "Also write the whole Analysis record as JSON to FILE"},
           {"--bpm", "BPM", tempoHelp()},
           {"--meter", "N", "Use this meter (3 or 4 beats per bar) instead of detecting one"},
           {"--quiet", "", "Print no progress bar"},
       },
       runAnalyze},
      {"map",
       "map SONG... [options]",
       "Analyse songs and generate their maps; print notes, NPS, peak NPS, doubles, walls, bombs, arcs, the flow "
       "verdict and lead layers per difficulty; with -o or --install, write the level zip.",
       {
           {"--difficulties", "LIST",
            "Comma-separated, any case: Easy, Normal, Hard, Expert, Expert+ (or ExpertPlus); default: all five"},
           {"--style", "STYLE", "flow (arrows, default), punch (dots) or boxing"},
           {"--movement", "M",
            "natural (default: each hand carries on from where its last swing ended, with turns, sideways cuts "
            "and dots) or classic (straight down and up swings)"},
           {"--bombs", "on|off",
            "Bombs: resets, blockers beside notes and short patterns into calm parts, from Hard up (default: on "
            "with the natural movement, off with classic)"},
           {"--arcs", "on|off",
            "Arcs where a hand glides from one note to the next, at Hard, Expert and Expert+ with arrows (default: "
            "on with the natural movement, off with classic)"},
           {"--seed", "N", "Seed of the random patterns (default " + std::to_string(options::kStartSeed) + ")"},
           {"--variety", "X", rangeHelp("Randomness and special figures", options::kVariety)},
           {"--walls", "X", rangeHelp("Amount of fitness walls", options::kWalls, " or true/false")},
           {"--no-walls", "", "No fitness walls (the same as --walls 0)"},
           {"--density", "X", rangeHelp("Multiplies every target note rate", options::kDensity)},
           {"--no-squats", "", "No overhead walls"},
           {"--no-lights", "", "No lightshow"},
           {"--focus", "F",
            "Layer focus: Auto, Drums, Vocals, Melody, Bass or six weights " +
                options::rangeText(options::kLayerWeight) + " (kick,snare,hat,bass,vocals,melody)"},
           {"--no-auto-lead", "", "Do not follow each section's lead layer"},
           {"--bpm", "BPM", tempoHelp()},
           {"--meter", "N", "Use this meter (3 or 4 beats per bar) instead of detecting one"},
           {"--json", "FILE", "Also write the maps as JSON to FILE (one SONG only)"},
           {"-o", "OUT",
            "Write the level zip: OUT is the zip's file, or a folder for \"Artist - Title (Mapper).zip\" (a second "
            "song of the same name gets \" (2)\"; a zip from an earlier run is replaced)"},
           {"--install", "", "Install the level into the first Beat Saber install found"},
           {"--game-dir", "DIR", "Install into this custom-levels folder instead (Quest copies, other installs)"},
           {"--force", "", "Replace an installed level of the same name"},
           {"--title", "TEXT", "Song title (default: the song's title tag, else the file name)"},
           {"--artist", "TEXT",
            "Song artist (default: the song's artist or album artist tag, else the part before \" - \" in the file "
            "name)"},
           {"--mapper", "TEXT", "Level author (default: Notewright)"},
           {"--cover", "IMAGE",
            "Use this picture as the cover, centre-cropped to 512 x 512 (default: the picture embedded in the song, "
            "else a drawn cover)"},
           {"--punch", "", "Also add the \"NoArrows\" set of punch maps"},
           {"--njs", "LIST",
            "Note jump speed per difficulty, 5 to 30, e.g. Expert=17,Expert+=19 (default: the difficulty's own)"},
           {"--offset", "LIST", "Note jump offset per difficulty in beats, -2 to 2, e.g. Expert=-0.5 (default 0)"},
           {"--preview-start", "SECONDS",
            "Where the game's menu preview of the song starts (default: where the song is at its most telling)"},
           {"--preview-length", "SECONDS", "How long the menu preview plays, 5 to 30 (default 12)"},
           {"--environment", "NAME", "The game's environment, e.g. OriginsEnvironment (default BigMirrorEnvironment)"},
           {"--jobs", "N", "Map several songs N at a time (default 1)"},
           {"--quiet", "", "Print no progress (it is shown only when stderr is a terminal)"},
       },
       runMap,
       kNpsDefinition},
      {"serve",
       "serve",
       "Serve the page and its save dialog on a loopback address for any browser, and print the address.",
       {},
       runServe},
      {"check",
       "check LEVEL.zip",
       "Open a level zip made anywhere and print its difficulties, notes, NPS, peak, doubles, walls, bombs, arcs, "
       "chains and events.",
       {},
       runCheck,
       kNpsDefinition},
  };
  return table;
}

}  // namespace nw::cli
