/*
 * Settles where each song's zip, installed level and JSON go, and turns down a run whose outputs
 * can't be written before any song is decoded. planOutputs fills the plan step by step and returns
 * a Refusal at the first step that fails, or nullopt once the plan is complete. Names come first,
 * since both the zip paths and the install paths are built from each song's levelName. The -o step
 * precedes the install step because it may still change that name.
 */
#include "cli/map_outputs.h"

#include <cerrno>
#include <cstring>

#include "cli/level_output.h"
#include "core/text/text.h"
#include "host/install.h"
#include "host/places.h"
#include "native/cover.h"
#include "native/files/files.h"
#include "native/files/whole_file.h"
#include "native/song_tags.h"

namespace nw::cli {

namespace fs = std::filesystem;

namespace {

std::string withoutZip(const std::string& name) {
  // The length test leaves a bare ".zip" whole, so stripping never yields an empty name.
  return name.size() > 4 && lowerAscii(name.substr(name.size() - 4)) == ".zip" ? name.substr(0, name.size() - 4) : name;
}

std::string folderText(const fs::path& folder) { return folder.empty() ? std::string(".") : folder.string(); }

// The folder where the files go: it exists, is a folder and takes a new file.
std::optional<Refusal> usableFolder(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  // A bare file name such as "maps.json" has an empty parent path, which stands for the current
  // folder. With the error code passed in, a failed lookup reads as "no folder" instead of
  // throwing.
  if (!fs::is_directory(folder.empty() ? fs::path(".") : folder, ec))
    return Refusal{prefix + "no folder " + folderText(folder), 1};
  if (const std::string why = cannotWriteIn(folder.empty() ? fs::path(".") : folder); !why.empty())
    return Refusal{prefix + "cannot write into " + folderText(folder) + ": " + why, 1};
  return std::nullopt;
}

std::optional<Refusal> findLevelsFolder(const OutputRequest& r, const host::platform::Platform& system,
                                        fs::path& folder) {
  // A folder given by the user is taken without searching; otherwise the first install found is
  // used.
  if (r.gameDir) {
    folder = *r.gameDir;
    return usableFolder(folder, "Install failed: ");
  }
  const std::vector<std::string> found = host::beatSaberLevels(system);
  if (found.empty()) {
    std::string line = "Install failed: no Beat Saber install found. Looked in:\n";
    for (const std::string& c : host::beatSaberLevelCandidates(system)) line += "  " + c + "\n";
    line += "Name the game's custom-levels folder with --game-dir DIR.";
    return Refusal{line, 1};
  }
  folder = found.front();
  return usableFolder(folder, "Install failed: ");
}

}  // namespace

// Names are compared in lower case, so two that differ only in case can't collide where the file
// system ignores it. With "Song.zip" taken, "song.zip" becomes "song (2).zip", then "song
// (3).zip"; each numbered name is tested too, since another song may already hold it.
std::string uniqueZipName(const std::string& proposed, std::set<std::string>& taken) {
  const std::string stem = withoutZip(proposed);
  std::string name = proposed;
  for (int n = 2; taken.count(lowerAscii(name)) != 0; ++n) name = stem + " (" + std::to_string(n) + ").zip";
  taken.insert(lowerAscii(name));
  return name;
}

std::string cannotWriteIn(const fs::path& folder) {
  // Tried for real: permissions, read-only mounts and special folders all show the same way. The
  // probe is a scratch file that goes again at once.
  try {
    files::PendingFile probe(folder / ".notewright-probe");
  } catch (const files::WriteError& e) {
    return e.reason;
  }
  return "";
}

std::optional<Refusal> planOutputs(const OutputRequest& r, const host::platform::Platform& system, OutputPlan& plan) {
  plan = {};
  if (r.json) {
    const fs::path json = *r.json;
    std::error_code ec;
    if (fs::is_directory(json, ec)) return Refusal{"Could not write " + *r.json + ": it is a folder", 1};
    if (auto bad = usableFolder(json.parent_path(), "Could not write " + *r.json + ": ")) return bad;
  }
  if (r.cover) {
    try {
      plan.cover = native::coverFromImage(*r.cover);
    } catch (const native::CoverError& e) {
      return Refusal{std::string("Could not read the cover: ") + e.what(), 1};
    }
  }

  std::set<std::string> taken;
  for (const std::string& song : r.songs) {
    SongOutput s;
    s.song = song;
    s.names = songNames(song, native::readSongTags(song), r.title, r.artist);
    // The set is shared by the whole batch, so songs with equal titles and artists still get
    // separate levels.
    const std::string zipName = uniqueZipName(proposedZipName(s.names.title, s.names.artist, r.mapper), taken);
    s.levelName = withoutZip(zipName);
    plan.songs.push_back(std::move(s));
  }

  if (r.out) {
    std::error_code ec;
    const bool intoFolder = r.songs.size() > 1 || fs::is_directory(*r.out, ec);
    fs::path folder;
    for (SongOutput& s : plan.songs) {
      s.zip = intoFolder ? fs::path(*r.out) / (s.levelName + ".zip") : levelZipPath(*r.out, s.levelName + ".zip");
      if (fs::is_directory(s.zip, ec)) return Refusal{"Export failed: " + s.zip.string() + " is a folder", 1};
      folder = s.zip.parent_path();
    }
    // Several songs all go into the one -o folder, so checking the last path's parent covers them.
    if (auto bad = usableFolder(folder, "Export failed: ")) return bad;
    // One song written to a file of its own choosing installs under that file's name.
    if (!intoFolder) plan.songs.front().levelName = withoutZip(plan.songs.front().zip.filename().string());
  }

  if (r.install) {
    if (auto bad = findLevelsFolder(r, system, plan.installFolder)) return bad;
    std::string there;
    // Clashes are gathered over all songs so that one refusal lists every level in the way.
    for (SongOutput& s : plan.songs) {
      s.installed = host::installedLevelPath(plan.installFolder.string(), s.levelName);
      if (!r.force && files::itemAt(s.installed.string()).kind != files::ItemKind::None)
        there += "\n  " + s.installed.string();
    }
    if (!there.empty()) return Refusal{"Install failed: already installed (--force replaces it):" + there, 1};
  }
  return std::nullopt;
}

}  // namespace nw::cli
