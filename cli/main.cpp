#include <malloc.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace nw::cli {

namespace {

std::string optionLine(const OptionSpec& o) {
  std::string left = "  " + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
  if (left.size() < 22) left.resize(22, ' ');
  else left += "  ";
  return left + o.help + "\n";
}

void printCommandHelp(const Command& c) {
  std::string text = "Usage: notewright " + c.synopsis + "\n\n" + c.summary + "\n\nOptions:\n";
  for (const OptionSpec& o : c.options) text += optionLine(o);
  std::fputs(text.c_str(), stdout);
}

void printMainHelp() {
  std::string text =
      "Usage: notewright COMMAND [options]\n\n"
      "Turns songs into Beat Saber levels, on this machine.\n\nCommands:\n";
  for (const Command& c : commandTable()) {
    std::string left = "  " + c.name;
    left.resize(14, ' ');
    text += left + c.summary + "\n";
  }
  text += "  help          Show help for a command\n\nRun 'notewright COMMAND --help' for a command's options.\n";
  std::fputs(text.c_str(), stdout);
}

const Command* findCommand(const std::string& name) {
  for (const Command& c : commandTable())
    if (c.name == name) return &c;
  return nullptr;
}

int unknownCommand(const std::string& name) {
  std::vector<std::string> names;
  for (const Command& c : commandTable()) names.push_back(c.name);
  const std::string guess = closestMatch(name, names);
  printError("unknown command '" + name + "'" + (guess.empty() ? "" : " (did you mean '" + guess + "'?)") +
             "; see 'notewright --help'");
  return 2;
}

}  // namespace

void printError(const std::string& line) { std::fprintf(stderr, "notewright: %s\n", line.c_str()); }

int mainImpl(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    printMainHelp();
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "help") {
    if (args.size() < 2) {
      printMainHelp();
      return 0;
    }
    const Command* c = findCommand(args[1]);
    if (!c) return unknownCommand(args[1]);
    printCommandHelp(*c);
    return 0;
  }
  const Command* c = findCommand(args[0]);
  if (!c) return unknownCommand(args[0]);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& a : rest)
    if (a == "--help" || a == "-h") {
      printCommandHelp(*c);
      return 0;
    }
  ParsedArgs parsed;
  try {
    parsed = parseArgs(rest, c->options);
  } catch (const UsageError& e) {
    printError(std::string(e.what()) + "; see 'notewright " + c->name + " --help'");
    return 2;
  }
  return c->run(parsed);
}

}  // namespace nw::cli

int main(int argc, char** argv) {
  // The analysis allocates and frees many frame matrices of several MB. Keep freed memory in
  // the heap for reuse instead of handing it back to the system and faulting it in again.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  try {
    return nw::cli::mainImpl(argc, argv);
  } catch (const std::exception& e) {
    nw::cli::printError(std::string("internal error: ") + e.what());
    return 70;
  }
}
