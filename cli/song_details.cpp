#include "cli/song_details.h"

#include <filesystem>
#include <vector>

namespace nw::cli {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The length of a dash at `at`: "-", or the en or em dash in UTF-8; 0 for none.
std::size_t dashAt(const std::string& s, std::size_t at) {
  if (s[at] == '-') return 1;
  if (s.compare(at, 3, "\u2013") == 0 || s.compare(at, 3, "\u2014") == 0) return 3;
  return 0;
}

}  // namespace

SongNames namesFromFileName(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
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

SongNames songNames(const std::string& songPath, const native::SongTags& tags, const std::optional<std::string>& title,
                    const std::optional<std::string>& artist) {
  const SongNames fromName = namesFromFileName(std::filesystem::path(songPath).filename().string());
  SongNames out;
  out.title = title ? *title : !tags.title.empty() ? tags.title : fromName.title;
  out.artist = artist ? *artist : !tags.artist.empty() ? tags.artist : fromName.artist;
  return out;
}

}  // namespace nw::cli
