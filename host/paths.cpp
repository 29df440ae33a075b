/*
 * Cleans paths and names as text. cleanGeneric serves both path styles: it sets a Windows volume
 * aside, folds the other elements on a stack and joins them again. cleanPath picks the style of
 * the running system, and parentPath cleans again what it cuts off. Names take a separate way:
 * cleanName reduces a request to its last element before applying the naming rule, and the
 * extension functions derive further names from that result.
 */
#include "host/paths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/level/names.h"
#include "core/text/text.h"
#include "host/platform/platform.h"

namespace nw::host {

namespace {

bool isWinSep(char c) { return c == '\\' || c == '/'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a Windows volume prefix: "C:" or "\\host\share".
std::size_t windowsVolumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  // Host and share must both be there: "\\host\share\x" gives 12, while "\\host\" and "\\host\\x"
  // give 0 and are then treated as ordinary rooted paths. A "." after the two separators is no
  // host either.
  if (p.size() >= 5 && isWinSep(p[0]) && isWinSep(p[1]) && !isWinSep(p[2]) && p[2] != '.') {
    std::size_t i = 3;
    while (i < p.size() && !isWinSep(p[i])) ++i;
    if (i >= p.size() - 1) return 0;
    std::size_t j = ++i;
    if (isWinSep(p[j])) return 0;
    while (j < p.size() && !isWinSep(p[j])) ++j;
    return j;
  }
  return 0;
}

std::string cleanGeneric(std::string_view path, bool windows) {
  const char sep = windows ? '\\' : '/';
  auto isSep = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  const std::size_t volLen = windows ? windowsVolumeLength(path) : 0;
  std::string vol(path.substr(0, volLen));
  if (windows)
    for (char& c : vol)
      if (c == '/') c = '\\';
  std::string_view rest = path.substr(volLen);
  if (rest.empty()) {
    // A longer volume can only be a share, which is complete by itself. "C:" alone means the
    // current folder of that drive, not its root, hence "C:.".
    if (volLen > 2) return vol;  // a UNC share on its own
    return vol + ".";
  }
  const bool rooted = isSep(rest[0]);
  std::vector<std::string_view> stack;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string_view element = rest.substr(i, j - i);
    i = j;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." removes a real element, is dropped at a root, and is otherwise kept, since a
      // relative path may climb: "/a/../../b" becomes "/b", but "a/../../b" becomes "../b". A kept
      // ".." must not be removed by the next one.
      if (!stack.empty() && stack.back() != "..")
        stack.pop_back();
      else if (!rooted)
        stack.push_back(element);
      continue;
    }
    stack.push_back(element);
  }
  std::string out = vol;
  if (rooted) out += sep;
  for (std::size_t k = 0; k < stack.size(); ++k) {
    if (k) out += sep;
    out += stack[k];
  }
  // Everything cancelled out and there is no root, as in "a/..": the result must still name a
  // folder.
  if (out.size() == vol.size()) out += '.';
  return out;
}

// The last element of a Windows path, as the system's own base-name operation gives it.
std::string windowsBase(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isWinSep(path.back())) path.remove_suffix(1);
  // Without this "C:x.zip" would keep its drive prefix, as no separator follows it.
  path = path.substr(windowsVolumeLength(path));
  std::size_t i = path.size();
  while (i > 0 && !isWinSep(path[i - 1])) --i;
  path = path.substr(i);
  if (path.empty()) return "\\";
  return std::string(path);
}

}  // namespace

std::string cleanWindowsPath(std::string_view path) { return cleanGeneric(path, true); }
std::string cleanPosixPath(std::string_view path) { return cleanGeneric(path, false); }

std::string_view pathSeparator() { return platform::windowsPaths() ? "\\" : "/"; }
CleanPath cleanPath(std::string_view path) {
  return CleanPath(platform::windowsPaths() ? cleanWindowsPath(path) : cleanPosixPath(path));
}

CleanPath joinPath(const CleanPath& folder, const PathElement& name) {
  const std::string& f = folder.str();
  // A root such as "/" or "C:\" already ends in its separator; a second one would leave the path
  // uncleaned.
  if (f.empty() || f.back() == pathSeparator()[0]) return CleanPath(f + name.str());
  return CleanPath(f + std::string(pathSeparator()) + name.str());
}

std::string parentPath(const CleanPath& path) {
  const std::string& p = path.str();
  const bool windows = platform::windowsPaths();
  const std::size_t volLen = windows ? windowsVolumeLength(p) : 0;
  const auto isSep = [windows](char c) { return windows ? isWinSep(c) : c == '/'; };
  std::size_t i = p.size();
  while (i > volLen && !isSep(p[i - 1])) --i;
  // The cut keeps the separator, so "/a/b" gives "/a/", cleaned to "/a", and "/a" gives "/" rather
  // than an empty text. A root comes back unchanged, which is how the next line knows it.
  const std::string parent = cleanPath(std::string_view(p).substr(0, i)).str();
  return parent == p ? std::string() : parent;
}

// Room for an extension beyond the system's limit: an install takes ".zip" off, and a save
// that keeps it shortens the name then (withZipExtension).
constexpr std::size_t kMaxRequestedNameBytes = level::kMaxNameBytes + 4;

PathElement cleanName(std::string_view requested) {
  return PathElement(level::safeName(windowsBase(requested), kMaxRequestedNameBytes));
}

std::optional<PathElement> withoutExtension(const PathElement& name) {
  std::string stem = level::safeFolderName(name.str());
  if (stem.empty()) return std::nullopt;
  return PathElement(std::move(stem));
}

PathElement withZipExtension(const PathElement& name) {
  const std::string& n = name.str();
  const bool zip = n.size() >= 4 && lowerAscii(std::string_view(n).substr(n.size() - 4)) == ".zip";
  return PathElement(level::fitName(zip ? n : n + ".zip", level::kMaxNameBytes));
}

bool isCustomLevels(std::string_view path) {
  // Expects no trailing separator: "CustomLevels/" has an empty last element here and gives false.
  std::size_t i = path.size();
  while (i > 0 && !isWinSep(path[i - 1])) --i;
  const std::string last = lowerAscii(path.substr(i));
  return last == "customlevels" || last == "customwiplevels";
}

}  // namespace nw::host
