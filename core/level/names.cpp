#include "core/level/names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/text/text.h"

namespace nw::level {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The length of a dash at `at`: "-", or the en or em dash in UTF-8; 0 for none.
std::size_t dashAt(std::string_view s, std::size_t at) {
  if (s[at] == '-') return 1;
  if (s.substr(at, 3) == "\u2013" || s.substr(at, 3) == "\u2014") return 3;
  return 0;
}

// Unicode White_Space.
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that do not show but change what a name looks like or what a terminal does: C0
// and C1 controls (ESC starts the terminal's escape sequences), and the bidirectional marks and
// overrides that can make "evil\u202Egpj.zip" read as "evilpiz.jpg".
bool isHiddenFormatting(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isReservedInName(char c) { return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos; }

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

// Unicode white space at both ends removed; `text` is valid UTF-8.
std::string_view trimUnicodeSpace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Utf8Step step = decodeUtf8At(text, start);
    if (!isUnicodeSpace(step.codePoint)) break;
    start += step.length;
  }
  std::size_t end = start, i = start;
  while (i < text.size()) {
    const Utf8Step step = decodeUtf8At(text, i);
    i += step.length;
    if (!isUnicodeSpace(step.codePoint)) end = i;
  }
  return text.substr(start, end - start);
}

// Windows drops dots and blanks at the end of a name, so a folder "Song." would be out of reach.
void dropTrailingDotsAndBlanks(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// The longest start of valid UTF-8 `text` of at most `bytes` bytes that ends on a character.
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Extensions longer than this are part of the name, not a type ("Vol. 2 of the long ...").
constexpr std::size_t kMaxExtensionBytes = 8;

}  // namespace

std::string fitName(std::string_view nameText, std::size_t limit) {
  const std::string name(nameText);
  if (name.size() <= limit) return name;
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  std::string stem(
      cutAtCharacter(std::string_view(name).substr(0, hasExtension ? dot : name.size()), limit - extension.size()));
  stem = std::string(trimUnicodeSpace(stem));
  dropTrailingDotsAndBlanks(stem);
  return (stem.empty() ? "map" : stem) + extension;
}

namespace {

// The reserved characters as "_" and hidden formatting dropped, trimmed. Bytes that are no
// UTF-8 stand for no character: they are neither hidden nor trimmed, and stay as they are.
std::string withoutUnsafeCharacters(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8At(text, i);
    if (step.length == 1 && isReservedInName(text[i]))
      name += '_';
    else if (!isHiddenFormatting(step.codePoint))
      name.append(text, i, step.length);
    i += step.length;
  }
  return std::string(trimUnicodeSpace(name));
}

}  // namespace

std::string safeName(std::string_view requested, std::size_t maxBytes) {
  std::string name = withoutUnsafeCharacters(requested);
  dropTrailingDotsAndBlanks(name);
  if (name.empty() || name == ".") name = "map";
  name = fitName(name, maxBytes);
  // "CON.zip" becomes "CON_.zip": a name, not a device, on every system.
  if (isWindowsDeviceName(name)) name.insert(std::min(name.find_first_of(". "), name.size()), "_");
  return name;
}

std::string safeFolderName(std::string_view zipName) {
  // Shortened once the extension is off: the folder takes the whole limit.
  const std::string name = safeName(zipName, std::string_view::npos);
  const std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  stem = std::string(trimUnicodeSpace(stem));
  dropTrailingDotsAndBlanks(stem);
  if (stem.empty()) return "";
  if (stem.size() > kMaxNameBytes) stem = fitName(stem, kMaxNameBytes);
  if (isWindowsDeviceName(stem)) stem.insert(std::min(stem.find_first_of(". "), stem.size()), "_");
  return stem;
}

std::string printableText(std::string_view text) {
  const std::string valid = decodeUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const Utf8Step step = decodeUtf8At(valid, i);
    if (step.codePoint == '\t' || step.codePoint == '\n' || step.codePoint == '\r' || step.codePoint == 0x2028 ||
        step.codePoint == 0x2029)
      out += ' ';
    else if (!isHiddenFormatting(step.codePoint))
      out.append(valid, i, step.length);
    i += step.length;
  }
  return out;
}

std::string difficultyLabel(std::string_view name) {
  static constexpr std::string_view key = "ExpertPlus";
  if (name.size() >= key.size() && name.substr(name.size() - key.size()) == key &&
      (name.size() == key.size() || name[name.size() - key.size() - 1] == ' '))
    return std::string(name.substr(0, name.size() - key.size())) + "Expert+";
  return std::string(name);
}

SongNames namesFromFileName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  std::string base(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
  for (char& c : base)
    if (c == '_') c = ' ';

  // Pieces between separators: a run of blanks, one dash, a run of blanks.
  std::vector<std::string> pieces;
  std::size_t pieceStart = 0, i = 0;
  while (i < base.size()) {
    if (!isBlank(base[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < base.size() && isBlank(base[j])) ++j;
    const std::size_t dash = j < base.size() ? dashAt(base, j) : 0;
    std::size_t k = j + dash;
    const std::size_t afterDash = k;
    while (k < base.size() && isBlank(base[k])) ++k;
    if (dash == 0 || k == afterDash) {
      i = j;
      continue;
    }
    pieces.push_back(base.substr(pieceStart, i - pieceStart));
    pieceStart = i = k;
  }
  pieces.push_back(base.substr(pieceStart));
  if (pieces.size() < 2) return {base, ""};
  std::string title = pieces[1];
  for (std::size_t p = 2; p < pieces.size(); ++p) title += " - " + pieces[p];
  return {title, pieces[0]};
}

std::string trimmedText(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return decodeUtf8(std::string(s.substr(b, e - b + 1)));
}

std::string proposedZipName(std::string_view title, std::string_view artist, std::string_view mapper) {
  // Each piece cleaned on its own, so that shortening cuts the title, not the mapper's credit.
  const auto piece = [](std::string_view text) { return withoutUnsafeCharacters(trimmedText(text)); };
  const std::string t = piece(title), a = piece(artist), m = piece(mapper);
  // Room for the title even beside a long mapper's name.
  constexpr std::size_t kMaxMapperBytes = kMaxProposedNameBytes / 3;
  const std::string tail = " (" + std::string(cutAtCharacter(m.empty() ? "Notewright" : m, kMaxMapperBytes)) + ").zip";
  std::string stem = (a.empty() ? "" : a + " - ") + (t.empty() ? "map" : t);
  if (stem.size() + tail.size() > kMaxProposedNameBytes) {
    stem = std::string(cutAtCharacter(stem, kMaxProposedNameBytes - tail.size()));
    stem = std::string(trimUnicodeSpace(stem));
    dropTrailingDotsAndBlanks(stem);
  }
  return safeName(stem + tail);
}

std::string savedStatusText(std::string_view opening, std::string_view location, std::uintmax_t bytes, double pad) {
  // Decimals as the page's number formatting writes them: a value exactly halfway rounds up
  // (printf would round such a tie to even). The long double product is exact for a double.
  const auto fixed = [](double v, int decimals) {
    long double scaled = v;
    for (int i = 0; i < decimals; ++i) scaled *= 10;
    const long double whole = std::floor(scaled);
    if (v >= 0 && scaled - whole == 0.5L && whole < 1e15L) {
      std::string digits = std::to_string(static_cast<long long>(whole) + 1);
      while (digits.size() <= static_cast<std::size_t>(decimals)) digits.insert(0, "0");
      return digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::string(buf);
  };
  const double mb = static_cast<double>(bytes) / 1048576;
  std::string s = std::string(opening) + " " + std::string(location) + " \u2014 " + fixed(mb, 1) + " MB";
  if (mb > kBeatSaverLimitMb) s += " \u26a0 over BeatSaver\u2019s 15 MB limit";
  if (pad > 0.01) s += " \u00b7 " + fixed(pad, 2) + " s lead-in added so the grid lands on whole beats";
  return s;
}

}  // namespace nw::level
