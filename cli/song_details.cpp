/*
 * Settles a song's title and artist independently, each from the first source that has it.
 */
#include "cli/song_details.h"

#include <filesystem>
#include <vector>

namespace nw::cli {

SongNames songNames(const std::string& songPath, const native::SongTags& tags, const std::optional<std::string>& title,
                    const std::optional<std::string>& artist) {
  const SongNames fromName = namesFromFileName(std::filesystem::path(songPath).filename().string());
  SongNames out;
  // An option counts once it is present, even as an empty string, while an empty tag falls
  // through.
  out.title = title ? *title : !tags.title.empty() ? tags.title : fromName.title;
  out.artist = artist ? *artist : !tags.artist.empty() ? tags.artist : fromName.artist;
  return out;
}

}  // namespace nw::cli
