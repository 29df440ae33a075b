// Command-line parsing driven by one table of commands and their options.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nw::cli {

struct OptionSpec {
  std::string name;       // "--json"
  std::string valueName;  // "FILE"; empty for a flag
  std::string help;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // option name -> value ("" for flags)
  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> get(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws UsageError for an unknown option (with a suggestion) or a missing value.
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& options);

// The closest of the candidates within a small edit distance, or empty.
std::string closestMatch(const std::string& word, const std::vector<std::string>& candidates);

// Strict number parsing: the whole text must be a finite number.
std::optional<double> parseNumber(const std::string& text);

}  // namespace nw::cli
