/*
 * Sorts a command's arguments into positionals and option values, using the option table the
 * caller passes in. parseArgs makes one pass from left to right; a name missing from the table
 * goes to closestMatch, which ranks the known names by editDistance, and the pass ends in a
 * UsageError. Values are kept as text, and parseNumber is there to turn such text into a number.
 */
#include "cli/args.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace nw::cli {

namespace {

// Levenshtein distance in two rows: prev holds the costs for the first i - 1 characters of a, cur
// those for the first i. "--jsn" against "--json" gives 1, for one insertion.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  // The last swap left the finished row in prev; for an empty a it is still the starting row,
  // giving b.size().
  return prev[b.size()];
}

}  // namespace

std::string closestMatch(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDist = 3;  // more than two edits away is no longer a typo
  for (const std::string& c : candidates) {
    const std::size_t d = editDistance(word, c);
    // Strictly less, so the earliest of equally close candidates wins.
    if (d < bestDist) {
      bestDist = d;
      best = c;
    }
  }
  return best;
}

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtod reports overflow through errno but never clears it, so an old error would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The end check refuses "12x"; isfinite refuses "inf" and "nan", which strtod accepts.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& options) {
  ParsedArgs out;
  bool onlyPositional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (onlyPositional || a.size() < 2 || a[0] != '-' || a == "-") {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPositional = true;
      continue;
    }
    std::string name = a, inlineValue;
    bool hasInline = false;
    // Splits at the first '=' only: "--json=a=b" gives the name "--json" and the value "a=b".
    // Single-dash names are not split.
    if (const auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
      hasInline = true;
    }
    const auto spec = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == name; });
    if (spec == options.end()) {
      std::vector<std::string> names;
      for (const OptionSpec& o : options) names.push_back(o.name);
      const std::string guess = closestMatch(name, names);
      throw UsageError("unknown option " + name + (guess.empty() ? "" : " (did you mean " + guess + "?)"));
    }
    if (spec->valueName.empty()) {
      if (hasInline) throw UsageError("option " + name + " takes no value");
      // Assignment lets a repeated option overwrite the earlier value.
      out.values[name] = "";
    } else if (hasInline) {
      out.values[name] = inlineValue;
    } else {
      if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value (" + spec->valueName + ")");
      // Takes the next argument whatever it starts with, so a negative number can be a value; the
      // increment keeps the loop from reading it again.
      out.values[name] = args[++i];
    }
  }
  return out;
}

}  // namespace nw::cli
