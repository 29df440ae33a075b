// The command table: every command's name, synopsis, options and handler in one place,
// so help, dispatch and "did you mean" never disagree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "core/analysis/analyze.h"

namespace nw::cli {

struct Command {
  std::string name;
  std::string synopsis;  // "analyze SONG [options]"
  std::string summary;   // one line
  std::vector<OptionSpec> options;
  std::function<int(const ParsedArgs&)> run;
  std::string notes = {};  // a closing paragraph of the command's help; may be empty
};

const std::vector<Command>& commandTable();

int runAnalyze(const ParsedArgs& args);
int runMap(const ParsedArgs& args);
int runServe(const ParsedArgs& args);
int runCheck(const ParsedArgs& args);

// Reads --bpm and --meter into the analysis options; prints the one-line refusal and returns
// false for a bad value.
bool requestedTempoAndMeter(const ParsedArgs& args, analysis::AnalyzeOptions& opts);

// One clear line on stderr, prefixed with the program name.
void printError(const std::string& line);

// From here on Ctrl+C, SIGTERM and SIGHUP remove the files and folders being written (a zip's
// scratch file, an install's scratch folder) and then end the program as the signal would.
// Called before any thread starts, so that every thread leaves these signals to one waiter.
void removeWorkOnInterrupt();

// Text for the terminal, line by line: names from tags and zips, paths and messages may carry
// escape sequences, other control characters or bidirectional overrides, which are dropped.
std::string forTerminal(const std::string& text);

}  // namespace nw::cli
