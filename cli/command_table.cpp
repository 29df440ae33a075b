#include "cli/commands.h"

namespace nw::cli {

const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = {
      {"analyze",
       "analyze SONG [options]",
       "Analyse a song (MP3, OGG, WAV, FLAC, M4A, EGG) and print its tempo, meter, sections and length.",
       {
           {"--json", "FILE", "Also write the whole Analysis record as JSON to FILE"},
           {"--bpm", "BPM", "Use this tempo instead of detecting one"},
           {"--meter", "N", "Use this meter (3 or 4 beats per bar) instead of detecting one"},
           {"--quiet", "", "Print no progress bar"},
       },
       runAnalyze},
  };
  return table;
}

}  // namespace nw::cli
