/*
 * Lists one folder for the page and turns the result into JSON. listDir reads the names, looks up
 * each item and keeps folders and .zip files, marking the folders that hold a level. A folder that
 * cannot be read gives an error text instead of a Listing, while an entry that cannot be used is
 * just left out.
 */
#include "host/listing.h"

#include <algorithm>

#include "core/text/text.h"
#include "host/paths.h"
#include "native/files/files.h"

namespace nw::host {

namespace {

bool skippedName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name[0] == '$') return true;
  const std::string lower = lowerAscii(name);
  return lower == "desktop.ini" || lower == "system volume information";
}

// "Info.dat" in any case: the game's own folders come from Windows, where names ignore case.
bool holdsInfoDat(const std::string& folder) {
  // The usual spelling is tried first, which spares reading the whole folder. The scan below finds
  // spellings such as "info.dat" where names are case-sensitive; a folder that cannot be read
  // counts as holding none.
  if (files::itemAt(folder + std::string(pathSeparator()) + "Info.dat").kind != files::ItemKind::None) return true;
  const auto names = files::folderNames(folder);
  if (const auto* list = std::get_if<std::vector<std::string>>(&names))
    for (const std::string& n : *list)
      if (lowerAscii(n) == "info.dat") return true;
  return false;
}

}  // namespace

std::variant<Listing, std::string> listDir(const std::string& requested) {
  const CleanPath path = cleanPath(requested);
  const auto names = files::folderNames(path.str());
  if (const auto* reason = std::get_if<std::string>(&names)) return "open " + path.str() + ": " + *reason;
  Listing out;
  out.path = path.str();
  out.parent = parentPath(path);
  out.customLevels = isCustomLevels(path.str());
  for (const std::string& name : std::get<std::vector<std::string>>(names)) {
    if (skippedName(name)) continue;
    const std::string& base = path.str();
    const std::string full =
        !base.empty() && base.back() == pathSeparator()[0] ? base + name : base + std::string(pathSeparator()) + name;
    const files::Item item = files::itemAt(full);
    Entry entry;
    entry.name = name;
    if (item.kind == files::ItemKind::Folder) {
      entry.dir = true;
      entry.map = holdsInfoDat(full);
    } else if (item.kind == files::ItemKind::File) {
      // Only the last extension counts: "song.v2.ZIP" gives ".ZIP" and is kept, "song.zip.bak" is
      // dropped.
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || lowerAscii(name.substr(dot)) != ".zip") continue;
      entry.size = item.size;
      entry.mtimeMs = item.mtimeMs;
    } else {
      // An item removed since the names were read ends up here too.
      continue;  // links, devices, sockets
    }
    out.entries.push_back(std::move(entry));
  }
  // Folders come first, then names regardless of ASCII case. Names differing only in case compare
  // equal, so their order is unspecified.
  std::sort(out.entries.begin(), out.entries.end(), [](const Entry& a, const Entry& b) {
    if (a.dir != b.dir) return a.dir;
    return lowerAscii(a.name) < lowerAscii(b.name);
  });
  return out;
}

nlohmann::json entryJson(const Entry& e) {
  nlohmann::json j = {{"name", e.name}, {"dir", e.dir}};
  // Zero means left out, so folders carry neither size nor time, and an empty zip has no "size".
  if (e.size != 0) j["size"] = e.size;
  if (e.mtimeMs != 0) j["mtime"] = e.mtimeMs;
  if (e.map) j["map"] = true;
  return j;
}

nlohmann::json listingJson(const Listing& l) {
  // Starting from an array makes an empty folder give [] rather than null.
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& e : l.entries) entries.push_back(entryJson(e));
  return {{"path", l.path},
          {"parent", l.parent},
          {"sep", std::string(pathSeparator())},
          {"entries", entries},
          {"customLevels", l.customLevels}};
}

}  // namespace nw::host
