#include "host/steam.h"

#include <regex>
#include <set>

#include "host/paths.h"

namespace nw::host {

std::vector<std::string> parseLibraryFolders(std::string_view vdfText) {
  // White space: space, tab, line feed, form feed, carriage return.
  static const std::regex pathEntry(R"re("path"[ \t\n\f\r]+"([^"]+)")re");
  std::vector<std::string> out;
  const std::string text(vdfText);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pathEntry); it != std::sregex_iterator(); ++it) {
    const std::string raw = (*it)[1].str();
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      value += raw[i];
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
    }
    out.push_back(value);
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
