#include "host/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

#include "host/places.h"
#include "native/whole_file.h"

namespace nw::host {

namespace {

constexpr zip_uint64_t kMiB = 1 << 20;
// A level is Info.dat, a few difficulty files, the song and the cover. BeatSaver takes zips of
// at most 15 MB and the longest mixes unpack to about 100 MB; the save route takes bodies of
// up to 200 MiB of stored members. So one member may be as large as such a body, and a level
// a little more, for difficulty files that were deflated. A hostile archive writes at most
// this much before it is refused and removed again.
constexpr zip_uint64_t kMaxMemberBytes = kMaxSaveBytes;
constexpr zip_uint64_t kMaxLevelBytes = 256 * kMiB;
// Five difficulties in eight characteristics and their lightshows stay far below this.
constexpr zip_int64_t kMaxMembers = 1024;
// Members go to disk in pieces of this size: an install holds no member whole in memory.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Concurrent installs of one name take turns at the final rename; each turn is one rename.
constexpr int kPlaceAttempts = 16;

std::string sysError(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + std::strerror(err);
}

bool existsNoFollow(const std::string& path, struct stat* st = nullptr) {
  struct stat s {};
  const bool there = ::lstat(path.c_str(), &s) == 0;
  if (st) *st = s;
  return there;
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct ZipArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveCloser>;

std::string zipMessage(int code, const std::string& libzipText) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return "zip: not a valid zip file";
    case ZIP_ER_CRC:
      return "zip: checksum error";
    default:
      return "zip: " + libzipText;
  }
}

std::string zipErrorText(zip_error_t* e) { return zipMessage(zip_error_code_zip(e), zip_error_strerror(e)); }

// The archive over the bytes, not copied; or the reader's message.
std::variant<ZipArchive, std::string> openZip(std::string_view zipBytes) {
  // libzip reads zero bytes as an empty archive; no zip writer makes that, so it is no zip.
  if (zipBytes.empty()) return zipMessage(ZIP_ER_NOZIP, "");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  ZipArchive archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
  if (!archive) {
    if (source) zip_source_free(source);
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return text;
  }
  zip_error_fini(&error);
  if (zip_get_num_entries(archive.get(), 0) > kMaxMembers)
    return "zip: more than " + std::to_string(kMaxMembers) + " members, which no level has";
  return archive;
}

bool isFolderMember(zip_t* archive, zip_uint64_t index, const std::string& name) {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  const bool dosFolder = (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS) && (attributes & 0x10);
  const bool unixFolder = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFDIR;
  return dosFolder || unixFolder;
}

// Streams one member into dirFd/shortName, `declared` bytes long by the archive's own word;
// a member that turns out longer or shorter is refused.
std::optional<std::string> unpackMember(zip_t* archive, zip_uint64_t index, const std::string& memberName,
                                        zip_uint64_t declared, int dirFd, const std::string& where,
                                        const std::string& shortName) {
  std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive, index, 0));
  if (!member) return zipErrorText(zip_get_error(archive));
  // The folder is this install's own and fresh: only an earlier member of the same name can
  // be there, and the later one wins.
  Fd out(::openat(dirFd, shortName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.fd < 0) return sysError("open", where + "/" + shortName, errno);
  std::vector<char> buffer(kChunkBytes);
  zip_uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(member.get(), buffer.data(), buffer.size());
    if (n < 0) return zipErrorText(zip_file_get_error(member.get()));
    if (n == 0) break;
    written += static_cast<zip_uint64_t>(n);
    if (written > declared) return "zip: " + memberName + " holds more than its header says";
    for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
      const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return sysError("write", where + "/" + shortName, w < 0 ? errno : EIO);
      done += static_cast<std::size_t>(w);
    }
  }
  if (written != declared) return "zip: " + memberName + " holds less than its header says";
  return std::nullopt;
}

struct FileMember {
  zip_uint64_t index;
  std::string name;       // as the archive gives it
  std::string shortName;  // its last element, the name it gets in the level folder
  zip_uint64_t size;      // as the archive declares it
};

// The members that become files, in the order of the central directory, after their declared
// sizes were checked against the bounds: an archive too large is refused before a byte is
// written.
std::variant<std::vector<FileMember>, std::string> fileMembers(zip_t* archive) {
  std::vector<FileMember> out;
  zip_uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!rawName) return zipErrorText(zip_get_error(archive));
    const std::string memberName = rawName;
    if (isFolderMember(archive, index, memberName)) continue;
    const std::size_t cut = memberName.find_last_of("/\\");
    std::string shortName = cut == std::string::npos ? memberName : memberName.substr(cut + 1);
    if (shortName.empty() || shortName == "." || shortName == "..") continue;

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return zipErrorText(zip_get_error(archive));
    if (!(st.valid & ZIP_STAT_SIZE)) return "zip: " + memberName + " has no size";
    if (st.size > kMaxMemberBytes)
      return "zip: " + memberName + " is larger than " + std::to_string(kMaxMemberBytes / kMiB) + " MiB";
    total += st.size;
    if (total > kMaxLevelBytes)
      return "zip: the level unpacks to more than " + std::to_string(kMaxLevelBytes / kMiB) + " MiB";
    out.push_back({index, memberName, std::move(shortName), st.size});
  }
  return out;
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
void removeTree(const CleanPath& folder, const std::string& name) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(folder.str()) / name, ec);
}

// Puts the finished level folder `scratch` in the place of `name`, both in dirFd. With
// `replace`, an item there is swapped out in one step and then removed, so the name never
// stands empty or half-filled; without, an item there wins.
WriteOutcome placeLevel(int dirFd, const CleanPath& folder, const std::string& scratch, const CleanPath& target,
                        const std::string& name, bool replace) {
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    if (::renameat2(dirFd, scratch.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return written(target, true);
    int err = errno;
    if (err == EINVAL || err == ENOSYS) break;  // no atomic forms here: the fallback below
    if (err != EEXIST && err != ENOTEMPTY) {
      removeTree(folder, scratch);
      return failed(sysError("rename", target.str(), err));
    }
    if (!replace) {
      removeTree(folder, scratch);
      return exists(target);
    }
    // After the exchange the scratch name holds the old level (or another install's level
    // that came in between): either way, it is the one to go.
    if (::renameat2(dirFd, scratch.c_str(), dirFd, name.c_str(), RENAME_EXCHANGE) == 0) {
      removeTree(folder, scratch);
      return written(target, true);
    }
    err = errno;
    if (err == EINVAL || err == ENOSYS) break;
    if (err != ENOENT) {  // ENOENT: the item went meanwhile; try the plain rename again
      removeTree(folder, scratch);
      return failed(sysError("rename", target.str(), err));
    }
  }
  // A file system without the atomic renames (some FUSE mounts): move the old level aside,
  // put the new one in, and move the old one back if that fails.
  const std::string aside = native::scratchName(name);
  const bool moved = ::renameat(dirFd, name.c_str(), dirFd, aside.c_str()) == 0;
  if (moved && !replace) {
    ::renameat(dirFd, aside.c_str(), dirFd, name.c_str());
    removeTree(folder, scratch);
    return exists(target);
  }
  if (::renameat(dirFd, scratch.c_str(), dirFd, name.c_str()) != 0) {
    const int err = errno;
    if (moved) ::renameat(dirFd, aside.c_str(), dirFd, name.c_str());
    removeTree(folder, scratch);
    return failed(sysError("rename", target.str(), err));
  }
  if (moved) removeTree(folder, aside);
  return written(target, true);
}

// Unpacks the level into a hidden folder beside folder/name, then puts it in place.
WriteOutcome installLevel(const CleanPath& folder, const PathElement& name, bool replace, std::string_view zipBytes) {
  const CleanPath target = joinPath(folder, name);
  struct stat st {};
  if (existsNoFollow(target.str(), &st)) {
    if (!replace) return exists(target);
    if (S_ISLNK(st.st_mode)) return failed(kLinkedTarget);
  }
  // The archive is read before anything is made: a body that is no zip leaves no trace.
  auto opened = openZip(zipBytes);
  if (auto* err = std::get_if<std::string>(&opened)) return failed(*err);
  const ZipArchive archive = std::move(std::get<ZipArchive>(opened));
  auto listed = fileMembers(archive.get());
  if (auto* err = std::get_if<std::string>(&listed)) return failed(*err);
  const std::vector<FileMember>& members = std::get<std::vector<FileMember>>(listed);

  const Fd dir(::open(folder.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return failed(sysError("open", folder.str(), errno));
  // A dot name: the game and file managers pass over it while it fills. Private until whole.
  std::string scratch;
  int made = -1;
  for (int attempt = 0; attempt < kPlaceAttempts && made != 0; ++attempt) {
    scratch = native::scratchName(name.str());
    made = ::mkdirat(dir.fd, scratch.c_str(), 0700);
    if (made != 0 && errno != EEXIST) break;
  }
  if (made != 0) return failed(sysError("mkdir", joinPath(folder, name).str(), errno));
  const std::string scratchPath = folder.str() + std::string(pathSeparator()) + scratch;
  std::optional<std::string> err;
  {
    const Fd inside(::openat(dir.fd, scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inside.fd < 0)
      err = sysError("open", scratchPath, errno);
    else
      for (const FileMember& m : members)
        if ((err = unpackMember(archive.get(), m.index, m.name, m.size, inside.fd, scratchPath, m.shortName))) break;
    if (!err) ::fchmod(inside.fd, 0755);
  }
  if (err) {
    removeTree(folder, scratch);
    return failed(*err);
  }
  return placeLevel(dir.fd, folder, scratch, target, name.str(), replace);
}

WriteOutcome saveZipFile(const CleanPath& folder, const PathElement& name, bool overwrite, std::string_view bytes) {
  const CleanPath target = joinPath(folder, withZipExtension(name));
  if (existsNoFollow(target.str()) && !overwrite) return exists(target);
  try {
    native::PendingFile file(target.str());
    file.write(bytes.data(), bytes.size());
    if (file.place(overwrite) == native::Placed::Exists) return exists(target);
  } catch (const native::WriteError& e) {
    return failed(e.op + " " + e.path + ": " + e.reason);
  }
  return written(target, false);
}

}  // namespace

WriteOutcome makeFolder(const std::string& folderText, const std::string& name) {
  const CleanPath target = joinPath(cleanPath(folderText), cleanName(name));
  if (existsNoFollow(target.str())) return failed(kFolderTaken);
  if (::mkdir(target.str().c_str(), 0755) != 0) return failed(sysError("mkdir", target.str(), errno));
  WriteOutcome o;
  o.kind = WriteOutcome::Kind::Written;
  o.path = target.str();
  return o;
}

WriteOutcome saveLevel(const std::string& dirText, const std::string& name, bool overwrite, std::string_view zipBytes) {
  const CleanPath folder = cleanPath(dirText);
  struct stat st {};
  if (dirText.empty() || ::stat(folder.str().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failed(kFolderGone);
  const PathElement cleaned = cleanName(name);
  if (isCustomLevels(folder.str())) {
    const std::optional<PathElement> levelName = withoutExtension(cleaned);
    if (!levelName) return failed(kNoLevelName);
    return installLevel(folder, *levelName, overwrite, zipBytes);
  }
  return saveZipFile(folder, cleaned, overwrite, zipBytes);
}

std::string installedLevelPath(const std::string& levelsFolder, const std::string& levelName) {
  return joinPath(cleanPath(levelsFolder), cleanName(levelName)).str();
}

WriteOutcome installLevelInto(const std::string& levelsFolder, const std::string& levelName, bool replace,
                              std::string_view zipBytes) {
  return installLevel(cleanPath(levelsFolder), cleanName(levelName), replace, zipBytes);
}

WriteOutcome installIntoGame(std::string_view zipBytes, const std::string& levelName, bool overwrite,
                             const platform::Platform& p) {
  const std::vector<std::string> installs = beatSaberLevels(p);
  if (installs.empty()) return failed("no Beat Saber install found");
  return installLevelInto(installs.front(), levelName, overwrite, zipBytes);
}

}  // namespace nw::host
