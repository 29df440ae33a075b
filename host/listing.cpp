#include "host/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text/text.h"
#include "host/paths.h"

namespace nw::host {

namespace {

bool skippedName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name[0] == '$') return true;
  const std::string lower = lowerAscii(name);
  return lower == "desktop.ini" || lower == "system volume information";
}

// "Info.dat" in any case: the game's own folders come from Windows, where names ignore case.
bool holdsInfoDat(const std::string& folder) {
  struct stat st {};
  if (::lstat((folder + "/Info.dat").c_str(), &st) == 0) return true;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d))
    if (lowerAscii(e->d_name) == "info.dat") {
      found = true;
      break;
    }
  ::closedir(d);
  return found;
}

}  // namespace

std::variant<Listing, std::string> listDir(const std::string& requested) {
  const CleanPath path = cleanPath(requested);
  DIR* d = ::opendir(path.str().c_str());
  if (!d) return "open " + path.str() + ": " + std::strerror(errno);
  Listing out;
  out.path = path.str();
  out.parent = parentPath(path);
  out.customLevels = isCustomLevels(path.str());
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (skippedName(name)) continue;
    const std::string full = path.str() == "/" ? "/" + name : path.str() + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    Entry entry;
    entry.name = name;
    if (S_ISDIR(st.st_mode)) {
      entry.dir = true;
      entry.map = holdsInfoDat(full);
    } else if (S_ISREG(st.st_mode)) {
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || lowerAscii(name.substr(dot)) != ".zip") continue;
      entry.size = static_cast<std::int64_t>(st.st_size);
      entry.mtimeMs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    } else {
      continue;
    }
    out.entries.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out.entries.begin(), out.entries.end(), [](const Entry& a, const Entry& b) {
    if (a.dir != b.dir) return a.dir;
    return lowerAscii(a.name) < lowerAscii(b.name);
  });
  return out;
}

nlohmann::json entryJson(const Entry& e) {
  nlohmann::json j = {{"name", e.name}, {"dir", e.dir}};
  if (e.size != 0) j["size"] = e.size;
  if (e.mtimeMs != 0) j["mtime"] = e.mtimeMs;
  if (e.map) j["map"] = true;
  return j;
}

nlohmann::json listingJson(const Listing& l) {
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& e : l.entries) entries.push_back(entryJson(e));
  return {{"path", l.path},
          {"parent", l.parent},
          {"sep", std::string(pathSeparator())},
          {"entries", entries},
          {"customLevels", l.customLevels}};
}

}  // namespace nw::host
