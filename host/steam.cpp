#include "host/steam.h"

#include <set>

#include "core/text/text.h"
#include "host/paths.h"

namespace nw::host {

namespace {

bool isVdfSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// Each match of "path"[ \t\n\f\r]+"([^"]+)", left to right, not overlapping, found by one
// forward scan: a damaged file of any length costs time in proportion to its length and no
// stack at all.
std::vector<std::string> parseLibraryFolders(std::string_view text) {
  static constexpr std::string_view key = "\"path\"";
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(key, from)) != std::string_view::npos;) {
    from = at + 1;  // where the next try starts when this one is no match
    std::size_t open = at + key.size();
    while (open < text.size() && isVdfSpace(text[open])) ++open;
    if (open == at + key.size() || open >= text.size() || text[open] != '"') continue;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) break;  // no closing quote anywhere after: no more matches
    if (close == open + 1) continue;             // an empty value is no match
    const std::string_view raw = text.substr(open + 1, close - open - 1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      value += raw[i];
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
    }
    out.push_back(std::move(value));
    from = close + 1;
  }
  return out;
}

namespace {
std::string joined(std::string root, std::string_view rest, char separator) {
  if (!root.empty() && root.back() != separator && root.back() != '/') root += separator;
  for (char c : rest) root += c == '/' ? separator : c;
  return root;
}
}  // namespace

std::vector<std::string> steamRootsWithLibraries(
    const std::vector<std::string>& installs,
    const std::function<std::optional<std::string>(const std::string& path)>& readText, char separator) {
  std::vector<std::string> roots;
  for (const std::string& install : installs) {
    roots.push_back(install);
    if (auto text = readText(joined(install, "steamapps/libraryfolders.vdf", separator)))
      for (std::string& library : parseLibraryFolders(*text)) roots.push_back(std::move(library));
  }
  return roots;
}

std::string levelsFolderIn(const std::string& steamRoot, char separator) {
  return joined(steamRoot, "steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels", separator);
}

std::vector<std::string> dropRepeatedCandidates(const std::vector<std::string>& candidates,
                                                const std::function<std::string(const std::string&)>& clean) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& c : candidates)
    if (seen.insert(lowerAscii(clean(c))).second) out.push_back(c);
  return out;
}

}  // namespace nw::host
