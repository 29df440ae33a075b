#include "host/install.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/level/zip.h"
#include "core/text/text.h"
#include "host/places.h"
#include "native/files/files.h"
#include "native/files/whole_file.h"

namespace nw::host {

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
// A level is Info.dat, a few difficulty files, the song and the cover. BeatSaver takes zips of
// at most 15 MB and the longest mixes unpack to about 100 MB; the save route takes bodies of
// up to 200 MiB of stored members. So one member may be as large as such a body, and a level
// a little more, for difficulty files that were deflated. A hostile archive is refused by the
// sizes its directory states before a byte is written, and a member that holds other than it
// states is refused when it is read.
constexpr std::uint64_t kMaxMemberBytes = kMaxSaveBytes;
constexpr std::uint64_t kMaxLevelBytes = 256 * kMiB;
// Five difficulties in eight characteristics and their lightshows stay far below this.
constexpr std::size_t kMaxMembers = 1024;
// Concurrent installs of one name take turns at the final rename; each turn is one rename.
constexpr int kPlaceAttempts = 16;

std::string sysError(const std::string& op, const std::string& path, const std::string& reason) {
  return op + " " + path + ": " + reason;
}

std::string inFolder(const CleanPath& folder, const std::string& name) {
  const std::string& f = folder.str();
  return !f.empty() && f.back() == pathSeparator()[0] ? f + name : f + std::string(pathSeparator()) + name;
}

// The core's reader says why an archive cannot be read; the save dialog shows it after "zip: ".
std::string zipMessage(const std::string& readerText) {
  if (readerText == "Not a zip file") return "zip: not a valid zip file";
  return "zip: " + readerText;
}

struct FileMember {
  const level::ZipEntry* entry;
  std::string shortName;  // the name it gets in the level folder
};

// The members that become files, after their stated sizes were checked against the bounds:
// an archive too large is refused before a byte is written. Folder records have no short
// name and are passed over; of members with the same name (in any case), the later one wins.
std::variant<std::vector<FileMember>, std::string> fileMembers(const level::ZipTable& table) {
  if (table.entries.size() > kMaxMembers)
    return "zip: more than " + std::to_string(kMaxMembers) + " members, which no level has";
  std::vector<FileMember> out;
  std::uint64_t total = 0;
  for (const auto& [key, entry] : table.entries) {
    // The reader cuts names at "/"; zips made on Windows may use backslashes as well, and no member
    // may name a place outside the level folder.
    const std::size_t cut = entry.name.find_last_of("/\\");
    std::string shortName = cut == std::string::npos ? entry.name : entry.name.substr(cut + 1);
    if (shortName.empty() || shortName == "." || shortName == "..") continue;
    const std::uint64_t size = entry.inflatedSize.value_or(entry.data.size());
    if (size > kMaxMemberBytes)
      return "zip: " + entry.name + " is larger than " + std::to_string(kMaxMemberBytes / kMiB) + " MiB";
    total += size;
    if (total > kMaxLevelBytes)
      return "zip: the level unpacks to more than " + std::to_string(kMaxLevelBytes / kMiB) + " MiB";
    out.push_back({&entry, std::move(shortName)});
  }
  // Info.dat last: a folder the game would take for a level is only ever a whole one, should
  // the install be cut off (a crash, the machine's power) before it is renamed into place.
  std::stable_partition(out.begin(), out.end(),
                        [](const FileMember& m) { return lowerAscii(m.shortName) != "info.dat"; });
  return out;
}

// A write into the level folder failed while a member was being unpacked.
struct UnpackWriteFailed {
  std::string message;
};

// Streams one member into the level's scratch folder, checked against its stated size and
// CRC-32 on the way: an install holds no member whole in memory.
std::optional<std::string> unpackMember(const FileMember& m, const std::string& folder) {
  const std::string path = folder + std::string(pathSeparator()) + m.shortName;
  files::Outcome o;
  // The folder is this install's own and fresh: only an earlier member of the same name can
  // be there, and the later one wins.
  const auto out = files::OutFile::createOrTruncate(path, o);
  if (!out) return sysError("open", path, o.reason);
  try {
    level::readMemberTo(*m.entry, kMaxMemberBytes, [&](std::span<const std::uint8_t> piece) {
      const files::Outcome w = out->write(piece.data(), piece.size());
      if (!w.done()) throw UnpackWriteFailed{sysError("write", path, w.reason)};
    });
  } catch (const level::ZipError& e) {
    return zipMessage(e.what());
  } catch (const UnpackWriteFailed& e) {
    return e.message;
  }
  if (!(o = out->finish(false)).done()) return sysError("write", path, o.reason);
  return std::nullopt;
}

WriteOutcome failed(std::string message) {
  WriteOutcome o;
  o.kind = WriteOutcome::Kind::Failed;
  o.error = std::move(message);
  return o;
}

WriteOutcome exists(const CleanPath& target) {
  WriteOutcome o;
  o.kind = WriteOutcome::Kind::Exists;
  o.path = target.str();
  return o;
}

WriteOutcome written(const CleanPath& target, bool installed) {
  WriteOutcome o;
  o.kind = WriteOutcome::Kind::Written;
  o.path = target.str();
  o.installed = installed;
  return o;
}

// Links inside are removed, never followed.
void removeTree(const CleanPath& folder, const std::string& name) { files::removeTree(inFolder(folder, name)); }

// Puts the finished level folder `scratch` in the place of `name`, both in `folder`. With
// `replace`, an item there is swapped out in one step and then removed, so the name never
// stands empty or half-filled; without, an item there wins.
WriteOutcome placeLevel(const CleanPath& folder, const std::string& scratch, const CleanPath& target,
                        const std::string& name, bool replace) {
  const std::string from = inFolder(folder, scratch);
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    files::Outcome o = files::renameNoReplace(from, target.str());
    if (o.done()) return written(target, true);
    if (o.kind == files::Outcome::Kind::Unsupported) break;  // no atomic forms here: the fallback below
    if (o.kind == files::Outcome::Kind::Failed) {
      removeTree(folder, scratch);
      return failed(sysError("rename", target.str(), o.reason));
    }
    if (!replace) {
      removeTree(folder, scratch);
      return exists(target);
    }
    // After the exchange the scratch name holds the old level (or another install's level
    // that came in between): either way, it is the one to go.
    o = files::renameExchange(from, target.str());
    if (o.done()) {
      removeTree(folder, scratch);
      return written(target, true);
    }
    if (o.kind == files::Outcome::Kind::Unsupported) break;
    if (o.kind == files::Outcome::Kind::Failed) {
      removeTree(folder, scratch);
      return failed(sysError("rename", target.str(), o.reason));
    }
    // Exists: the item went meanwhile; try the plain rename again
  }
  // A system or file system without the atomic renames (Windows, some FUSE mounts): move the
  // old level aside, put the new one in, and move the old one back if that fails.
  const std::string aside = inFolder(folder, files::scratchName(name));
  const bool moved = files::renameOver(target.str(), aside).done();
  if (moved && !replace) {
    files::renameOver(aside, target.str());
    removeTree(folder, scratch);
    return exists(target);
  }
  const files::Outcome o = files::renameOver(from, target.str());
  if (!o.done()) {
    if (moved) files::renameOver(aside, target.str());
    removeTree(folder, scratch);
    return failed(sysError("rename", target.str(), o.reason));
  }
  if (moved) files::removeTree(aside);
  return written(target, true);
}

// Unpacks the level into a hidden folder beside folder/name, then puts it in place.
WriteOutcome installLevel(const CleanPath& folder, const PathElement& name, bool replace, std::string_view zipBytes) {
  const CleanPath target = joinPath(folder, name);
  const files::Item there = files::itemAt(target.str());
  if (there.kind != files::ItemKind::None) {
    if (!replace) return exists(target);
    if (there.kind == files::ItemKind::Link) return failed(kLinkedTarget);
  }
  // The archive is read before anything is made: a body that is no zip leaves no trace.
  const std::span<const std::uint8_t> archive(reinterpret_cast<const std::uint8_t*>(zipBytes.data()), zipBytes.size());
  level::ZipTable table;
  try {
    table = level::readZip(archive);
  } catch (const level::ZipError& e) {
    return failed(zipMessage(e.what()));
  } catch (const std::exception& e) {
    return failed(zipMessage(e.what()));
  }
  auto listed = fileMembers(table);
  if (auto* err = std::get_if<std::string>(&listed)) return failed(*err);
  const std::vector<FileMember>& members = std::get<std::vector<FileMember>>(listed);

  if (!files::isFolder(folder.str())) return failed(sysError("open", folder.str(), files::errorText(ENOENT)));
  files::clearStaleScratchFolders(folder.str());
  // A dot name: the game and file managers pass over it while it fills. Private until whole.
  std::string scratch;
  files::Outcome made;
  for (int attempt = 0; attempt < kPlaceAttempts && !made.done(); ++attempt) {
    scratch = files::scratchName(name.str());
    made = files::makeFolder(inFolder(folder, scratch), true);
    if (made.kind != files::Outcome::Kind::Exists) break;
  }
  if (!made.done()) return failed(sysError("mkdir", target.str(), made.reason));
  const std::string scratchPath = inFolder(folder, scratch);
  const files::WorkInProgress work(scratchPath);
  for (const FileMember& m : members) {
    if (std::optional<std::string> err = unpackMember(m, scratchPath)) {
      removeTree(folder, scratch);
      return failed(*err);
    }
  }
  files::publishFolder(scratchPath);
  const std::unique_lock<std::mutex> placing = files::lockWorkInProgress();
  return placeLevel(folder, scratch, target, name.str(), replace);
}

WriteOutcome saveZipFile(const CleanPath& folder, const PathElement& name, bool overwrite, std::string_view bytes) {
  const CleanPath target = joinPath(folder, withZipExtension(name));
  if (files::itemAt(target.str()).kind != files::ItemKind::None && !overwrite) return exists(target);
  try {
    files::PendingFile file(files::pathFromUtf8(target.str()));
    file.write(bytes.data(), bytes.size());
    if (file.place(overwrite) == files::Placed::Exists) return exists(target);
  } catch (const files::WriteError& e) {
    return failed(e.op + " " + e.path + ": " + e.reason);
  }
  return written(target, false);
}

}  // namespace

WriteOutcome makeFolder(const std::string& folderText, const std::string& name) {
  const CleanPath target = joinPath(cleanPath(folderText), cleanName(name));
  if (files::itemAt(target.str()).kind != files::ItemKind::None) return failed(kFolderTaken);
  const files::Outcome o = files::makeFolder(target.str(), false);
  if (o.kind == files::Outcome::Kind::Exists) return failed(kFolderTaken);
  if (!o.done()) return failed(sysError("mkdir", target.str(), o.reason));
  WriteOutcome out;
  out.kind = WriteOutcome::Kind::Written;
  out.path = target.str();
  return out;
}

WriteOutcome saveLevel(const std::string& dirText, const std::string& name, bool overwrite, std::string_view zipBytes) {
  const CleanPath folder = cleanPath(dirText);
  if (dirText.empty() || !files::isFolder(folder.str())) return failed(kFolderGone);
  const PathElement cleaned = cleanName(name);
  if (isCustomLevels(folder.str())) {
    const std::optional<PathElement> levelName = withoutExtension(cleaned);
    if (!levelName) return failed(kNoLevelName);
    return installLevel(folder, *levelName, overwrite, zipBytes);
  }
  return saveZipFile(folder, cleaned, overwrite, zipBytes);
}

SaveTarget saveTarget(const std::string& dirText, const std::string& name) {
  SaveTarget out;
  const CleanPath folder = cleanPath(dirText);
  if (dirText.empty() || !files::isFolder(folder.str())) {
    out.error = kFolderGone;
    return out;
  }
  const PathElement cleaned = cleanName(name);
  CleanPath target = joinPath(folder, withZipExtension(cleaned));
  if (isCustomLevels(folder.str())) {
    const std::optional<PathElement> levelName = withoutExtension(cleaned);
    if (!levelName) {
      out.error = kNoLevelName;
      return out;
    }
    out.install = true;
    target = joinPath(folder, *levelName);
  }
  out.path = target.str();
  out.kind =
      files::itemAt(out.path).kind == files::ItemKind::None ? WriteOutcome::Kind::Written : WriteOutcome::Kind::Exists;
  return out;
}

std::string installedLevelPath(const std::string& levelsFolder, const std::string& levelName) {
  return joinPath(cleanPath(levelsFolder), cleanName(levelName)).str();
}

WriteOutcome installLevelInto(const std::string& levelsFolder, const std::string& levelName, bool replace,
                              std::string_view zipBytes) {
  return installLevel(cleanPath(levelsFolder), cleanName(levelName), replace, zipBytes);
}

void clearStaleInstalls(const platform::Platform& p) {
  for (const std::string& levels : beatSaberLevels(p)) {
    files::clearStaleScratchFolders(levels);
    // The work-in-progress levels folder beside it takes installs too.
    const std::string wip = files::utf8Path(files::pathFromUtf8(levels).parent_path() / "CustomWIPLevels");
    if (files::isFolder(wip)) files::clearStaleScratchFolders(wip);
  }
}

WriteOutcome installIntoGame(std::string_view zipBytes, const std::string& levelName, bool overwrite,
                             const platform::Platform& p) {
  const std::vector<std::string> installs = beatSaberLevels(p);
  if (installs.empty()) return failed("no Beat Saber install found");
  return installLevelInto(installs.front(), levelName, overwrite, zipBytes);
}

}  // namespace nw::host
