#include "core/level/names.h"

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

}  // namespace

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
  const std::string t = trimmedText(title), a = trimmedText(artist), m = trimmedText(mapper);
  std::string name =
      (a.empty() ? "" : a + " - ") + (t.empty() ? "map" : t) + " (" + (m.empty() ? "Notewright" : m) + ").zip";
  for (char& c : name)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  return name;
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
