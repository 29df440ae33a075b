/*
 * Takes one song from command line to printed summary: the options are checked, the file is
 * decoded to left and right samples, the analysis turns those into a record, and the record goes
 * to the optional JSON file and then to stdout. Bad arguments return 2 before any decoding starts;
 * a failed decode, analysis or JSON write returns 1. Errors caught at each stage end the run
 * there, so the summary appears only after the earlier stages succeed.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/level_output.h"
#include "cli/progress.h"
#include "cli/summary.h"
#include "core/analysis/analyze.h"
#include "core/analysis/record_json.h"
#include "core/options/option_table.h"
#include "native/audio_decode.h"
#include "native/task_threads.h"

namespace nw::cli {

// An absent option leaves its field in opts as it was. On false the error is already printed, and
// opts may be half filled: a good --bpm is stored before a bad --meter is rejected.
bool requestedTempoAndMeter(const ParsedArgs& args, analysis::AnalyzeOptions& opts) {
  if (auto v = args.get("--bpm")) {
    const auto bpm = parseNumber(*v);
    if (!bpm || !options::inRange(options::kTempo, *bpm)) {
      printError("--bpm wants a tempo " + options::rangeText(options::kTempo) + " BPM, got '" + *v + "'");
      return false;
    }
    opts.bpm = *bpm;
  }
  if (auto v = args.get("--meter")) {
    // Compared as text, so "03" or "4.0" is refused and std::stoi below can't throw.
    if (*v != "3" && *v != "4") {
      printError("--meter wants 3 or 4, got '" + *v + "'");
      return false;
    }
    opts.meter = std::stoi(*v);
  }
  return true;
}

int runAnalyze(const ParsedArgs& args) {
  removeWorkOnInterrupt();
  if (args.positional.size() != 1) {
    printError(args.positional.empty() ? "analyze needs a SONG; see 'notewright analyze --help'"
                                       : "analyze takes one SONG; see 'notewright analyze --help'");
    return 2;
  }
  const std::string song = args.positional[0];
  analysis::AnalyzeOptions opts;
  if (!requestedTempoAndMeter(args, opts)) return 2;

  native::DecodedAudio audio;
  try {
    audio = native::decodeAudioFile(song);
  } catch (const native::DecodeError& e) {
    printError(std::string("Could not decode that file: ") + e.what());
    return 1;
  }

  const std::string name = std::filesystem::path(song).filename().string();
  ProgressBoard bar(!args.has("--quiet") && isatty(STDERR_FILENO), 1, 1);
  // Holds bar and name by reference, so both must outlive the analysis call.
  opts.progress = [&](std::string_view stage, double p) { bar.update(0, name, stage, p); };
  opts.runner = native::threadRunner();
  analysis::AnalysisRecord rec;
  try {
    // The samples are not needed afterwards: the analysis filters them in place.
    rec = analysis::analyzeSamples(std::move(audio.left), std::move(audio.right), opts);
  } catch (const analysis::AnalysisError& e) {
    bar.clear();
    printError(std::string("Could not analyse that song: ") + e.what());
    return 1;
  }
  bar.clear();

  // Written ahead of the summary, so a failed write leaves stdout empty.
  if (auto path = args.get("--json")) {
    const std::string text = analysis::toJson(rec) + "\n";
    try {
      writeFileWhole(*path, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const WriteError& e) {
      printError(std::string("Could not write the record: ") + e.what());
      return 1;
    }
  }
  const std::string summary = analysisSummary(name, rec);
  std::fputs(forTerminal(summary).c_str(), stdout);
  return 0;
}

}  // namespace nw::cli
