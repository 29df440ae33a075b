#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The analysis of a song allocates a few hundred MB of frame matrices and sample arrays, and
// first touches of fresh pages are what it spends much of its time on. Keep all of it in the
// main heap, keep freed memory there for reuse, and back the heap with huge pages where the
// system offers them, so a 4-minute song costs hundreds of page faults instead of tens of
// thousands.
void prepareHeap() {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  constexpr std::size_t kReserve = std::size_t{768} << 20;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  void* block = std::malloc(kReserve);
  if (!block) return;
  // Only address space: nothing is touched here.
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + kReserve) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(block);
}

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
  nw::cli::prepareHeap();
  try {
    return nw::cli::mainImpl(argc, argv);
  } catch (const std::exception& e) {
    nw::cli::printError(std::string("internal error: ") + e.what());
    return 70;
  }
}
