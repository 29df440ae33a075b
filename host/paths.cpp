#include "host/paths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/text/text.h"

namespace nw::host {

namespace {

bool isWinSep(char c) { return c == '\\' || c == '/'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a Windows volume prefix: "C:" or "\\host\share".
std::size_t windowsVolumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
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
  if (out.size() == vol.size()) out += '.';
  return out;
}

// Unicode White_Space.
bool isUnicodeSpace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that do not show but change what a name looks like: C0 and C1 controls, and the
// bidirectional marks and overrides that can make "evil\u202Egpj.zip" read as "evilpiz.jpg".
bool isHiddenFormatting(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string withoutHiddenFormatting(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8At(text, i);
    if (!isHiddenFormatting(step.codePoint)) out.append(text.substr(i, step.length));
    i += step.length;
  }
  return out;
}

// Windows opens a device, not a file, for these names, whatever extension follows them; the
// part before the first dot counts, trailing blanks ignored.
bool isWindowsDeviceName(std::string_view name) {
  std::string stem = lowerAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (stem == device) return true;
  if (stem.size() < 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0)) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  // A digit, or superscript one, two or three.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" || number == "\xC2\xB2" ||
         number == "\xC2\xB3";
}

std::string_view trimUnicodeSpace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Utf8Step step = decodeUtf8At(text, start);
    if (!isUnicodeSpace(step.codePoint)) break;
    start += step.length;
  }
  // Walk forward to find where the trailing run of white space begins.
  std::size_t end = start, i = start;
  while (i < text.size()) {
    const Utf8Step step = decodeUtf8At(text, i);
    i += step.length;
    if (!isUnicodeSpace(step.codePoint)) end = i;
  }
  return text.substr(start, end - start);
}

// The last element of a Windows path, as the system's own base-name operation gives it.
std::string windowsBase(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isWinSep(path.back())) path.remove_suffix(1);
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

#ifdef _WIN32
std::string_view pathSeparator() { return "\\"; }
CleanPath cleanPath(std::string_view path) { return CleanPath(cleanWindowsPath(path)); }
#else
std::string_view pathSeparator() { return "/"; }
CleanPath cleanPath(std::string_view path) { return CleanPath(cleanPosixPath(path)); }
#endif

CleanPath joinPath(const CleanPath& folder, const PathElement& name) {
  const std::string& f = folder.str();
  if (f.empty() || f.back() == pathSeparator()[0]) return CleanPath(f + name.str());
  return CleanPath(f + std::string(pathSeparator()) + name.str());
}

std::string parentPath(const CleanPath& path) {
  const std::string& p = path.str();
#ifdef _WIN32
  const std::size_t volLen = windowsVolumeLength(p);
  auto isSep = isWinSep;
#else
  const std::size_t volLen = 0;
  auto isSep = [](char c) { return c == '/'; };
#endif
  std::size_t i = p.size();
  while (i > volLen && !isSep(p[i - 1])) --i;
  const std::string parent = cleanPath(std::string_view(p).substr(0, i)).str();
  return parent == p ? std::string() : parent;
}

PathElement cleanName(std::string_view requested) {
  std::string name = windowsBase(requested);
  for (char& c : name) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  std::string trimmed(trimUnicodeSpace(withoutHiddenFormatting(name)));
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
  if (trimmed.empty() || trimmed == ".") trimmed = "map";
  // "CON.zip" becomes "CON_.zip": a name, not a device, on every system.
  if (isWindowsDeviceName(trimmed)) trimmed.insert(std::min(trimmed.find_first_of(". "), trimmed.size()), "_");
  return PathElement(std::move(trimmed));
}

std::optional<PathElement> withoutExtension(const PathElement& name) {
  const std::string& n = name.str();
  const std::size_t dot = n.rfind('.');
  std::string stem = dot == std::string::npos ? n : n.substr(0, dot);
  if (stem.empty() || stem == "." || stem == "..") return std::nullopt;
  return PathElement(std::move(stem));
}

PathElement withZipExtension(const PathElement& name) {
  const std::string& n = name.str();
  if (n.size() >= 4 && lowerAscii(std::string_view(n).substr(n.size() - 4)) == ".zip") return name;
  return PathElement(n + ".zip");
}

bool isCustomLevels(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !isWinSep(path[i - 1])) --i;
  const std::string last = lowerAscii(path.substr(i));
  return last == "customlevels" || last == "customwiplevels";
}

}  // namespace nw::host
