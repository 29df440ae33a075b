#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <csignal>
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

// Help lines are wrapped to this width, continuation lines under the start of the text.
constexpr std::size_t kHelpWidth = 80;

// "left" padded to `column`, then `text` wrapped at word boundaries; every line of the text
// starts at `column`, so a table of such rows reads as two aligned columns.
std::string helpRow(const std::string& left, std::size_t column, const std::string& text) {
  std::string out = left;
  if (left.size() + 2 <= column)
    out += std::string(column - left.size(), ' ');
  else if (!left.empty())
    out += "\n" + std::string(column, ' ');
  std::size_t lineLength = column;
  std::size_t at = 0;
  bool firstWord = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!firstWord && lineLength + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(column, ' ');
      lineLength = column;
      firstWord = true;
    }
    if (!firstWord) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    firstWord = false;
    at = end + 1;
  }
  return out + "\n";
}

// Plain text wrapped to the help width.
std::string paragraph(const std::string& text) { return helpRow("", 0, text); }

struct HelpEntry {
  std::string left, text;
};

// Rows indented by two, their texts in one column after the longest left part.
std::string helpTable(const std::vector<HelpEntry>& rows) {
  std::size_t column = 0;
  for (const HelpEntry& r : rows) column = std::max(column, r.left.size() + 2 + 2);
  std::string out;
  for (const HelpEntry& r : rows) out += helpRow("  " + r.left, column, r.text);
  return out;
}

const HelpEntry kHelpOption{"-h, --help", "Show this help"};

void printCommandHelp(const Command& c) {
  std::vector<HelpEntry> rows;
  for (const OptionSpec& o : c.options)
    rows.push_back({o.name + (o.valueName.empty() ? "" : " " + o.valueName), o.help});
  rows.push_back(kHelpOption);
  std::string text =
      "Usage: notewright " + c.synopsis + "\n\n" + paragraph(c.summary) + "\nOptions:\n" + helpTable(rows);
  if (!c.notes.empty()) text += "\n" + paragraph(c.notes);
  std::fputs(text.c_str(), stdout);
}

void printMainHelp() {
  std::vector<HelpEntry> commands;
  for (const Command& c : commandTable()) commands.push_back({c.name, c.summary});
  commands.push_back({"help", "Show help for a command: notewright help COMMAND"});
  const std::string text =
      "Usage: notewright COMMAND [options]\n\n"
      "Turns songs into Beat Saber levels, on this machine.\n\nCommands:\n" +
      helpTable(commands) + "\nOptions:\n" + helpTable({kHelpOption, {"-V, --version", "Print the version"}}) +
      "\nRun 'notewright COMMAND --help' for a command's options.\n";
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

void printError(const std::string& line) { std::fprintf(stderr, "notewright: %s\n", forTerminal(line).c_str()); }

int mainImpl(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    printMainHelp();
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    std::printf("notewright %s\n", NW_VERSION);
    return 0;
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
  // A write beyond the file size limit then fails with an error the writer cleans up after,
  // instead of killing the process with a half-written file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return nw::cli::mainImpl(argc, argv);
  } catch (const std::exception& e) {
    nw::cli::printError(std::string("internal error: ") + e.what());
    return 70;
  }
}
