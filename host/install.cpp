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
#include <vector>

#include "host/places.h"

namespace nw::host {

namespace {

// No member of a level comes close; this keeps a hostile archive from filling the memory.
constexpr zip_uint64_t kMaxMemberBytes = 1ull << 30;
// Nor, all members together, the disk: a level is a few MB, a save body at most 200 MiB.
constexpr std::size_t kMaxExtractedBytes = std::size_t{4} << 30;

std::string sysError(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + std::strerror(err);
}

bool existsNoFollow(const std::string& path, struct stat* st = nullptr) {
  struct stat s {};
  const bool there = ::lstat(path.c_str(), &s) == 0;
  if (st) *st = s;
  return there;
}

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates or replaces dirFd/name. A link already there is replaced, never followed, so the
// bytes land inside the folder whatever the folder holds.
std::optional<std::string> writeInFolder(int dirFd, const std::string& folder, const std::string& name,
                                         std::string_view bytes) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    ::unlinkat(dirFd, name.c_str(), 0);
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return sysError("open", folder + "/" + name, errno);
  const bool ok = writeAll(fd, bytes);
  const int err = errno;
  if (::close(fd) != 0 && ok) return sysError("close", folder + "/" + name, errno);
  if (!ok) return sysError("write", folder + "/" + name, err);
  return std::nullopt;
}

struct ZipArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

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

WriteOutcome installLevel(const CleanPath& folder, const PathElement& name, bool overwrite, std::string_view zipBytes) {
  const std::optional<PathElement> levelName = withoutExtension(name);
  if (!levelName) return failed(kNoLevelName);
  const CleanPath target = joinPath(folder, *levelName);
  struct stat st {};
  if (existsNoFollow(target.str(), &st)) {
    if (!overwrite) return exists(target);
    if (S_ISLNK(st.st_mode)) return failed(kLinkedTarget);
  }
  if (auto err = extractZip(zipBytes, target)) return failed(*err);
  return written(target, true);
}

WriteOutcome saveZipFile(const CleanPath& folder, const PathElement& name, bool overwrite, std::string_view bytes) {
  const PathElement fileName = withZipExtension(name);
  const CleanPath target = joinPath(folder, fileName);
  if (existsNoFollow(target.str()) && !overwrite) return exists(target);

  const int dirFd = ::open(folder.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return failed(sysError("open", folder.str(), errno));
  const std::string partName = fileName.str() + ".part";
  if (auto err = writeInFolder(dirFd, folder.str(), partName, bytes)) {
    ::close(dirFd);
    return failed(*err);
  }
  // rename replaces the old file in one step: if it fails, the old file is still there.
  if (::renameat(dirFd, partName.c_str(), dirFd, fileName.str().c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dirFd, partName.c_str(), 0);
    ::close(dirFd);
    return failed(sysError("rename", target.str() + ".part", err));
  }
  ::close(dirFd);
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
  if (isCustomLevels(folder.str())) return installLevel(folder, cleaned, overwrite, zipBytes);
  return saveZipFile(folder, cleaned, overwrite, zipBytes);
}

std::optional<std::string> extractZip(std::string_view zipBytes, const CleanPath& target) {
  // libzip reads zero bytes as an empty archive; no zip writer makes that, so it is no zip.
  if (zipBytes.empty()) return zipMessage(ZIP_ER_NOZIP, "");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  if (!source) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return text;
  }
  std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return text;
  }
  zip_error_fini(&error);

  std::error_code ec;
  std::filesystem::create_directories(target.str(), ec);
  if (ec) return "mkdir " + target.str() + ": " + ec.message();
  // Every member is written relative to this handle, never through a path that could lead out.
  const int dirFd = ::open(target.str().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return sysError("open", target.str(), errno);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{dirFd};

  std::size_t extracted = 0;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (!rawName) return zipErrorText(zip_get_error(archive.get()));
    const std::string memberName = rawName;
    if (!memberName.empty() && (memberName.back() == '/' || memberName.back() == '\\')) continue;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), index, 0, &opsys, &attributes) == 0) {
      const bool dosFolder = (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS) && (attributes & 0x10);
      const bool unixFolder = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFDIR;
      if (dosFolder || unixFolder) continue;
    }
    const std::size_t cut = memberName.find_last_of("/\\");
    const std::string shortName = cut == std::string::npos ? memberName : memberName.substr(cut + 1);
    if (shortName.empty() || shortName == "." || shortName == "..") continue;

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) != 0) return zipErrorText(zip_get_error(archive.get()));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxMemberBytes) return "zip: member too large: " + memberName;
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), index, 0));
    if (!member) return zipErrorText(zip_get_error(archive.get()));
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const zip_int64_t n = zip_fread(member.get(), buffer, sizeof buffer);
      if (n < 0) return zipErrorText(zip_file_get_error(member.get()));
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxMemberBytes) return "zip: member too large: " + memberName;
    }
    extracted += bytes.size();
    if (extracted > kMaxExtractedBytes) return "zip: the archive unpacks to more than 4 GiB";
    if (auto err = writeInFolder(dirFd, target.str(), shortName, bytes)) return err;
  }
  return std::nullopt;
}

std::string installedLevelPath(const std::string& levelsFolder, const std::string& levelName) {
  return joinPath(cleanPath(levelsFolder), cleanName(levelName)).str();
}

WriteOutcome installLevelInto(const std::string& levelsFolder, const std::string& levelName, bool replace,
                              std::string_view zipBytes) {
  const CleanPath folder = cleanPath(levelsFolder);
  const PathElement name = cleanName(levelName);
  const CleanPath target = joinPath(folder, name);
  struct stat st {};
  const bool there = existsNoFollow(target.str(), &st);
  if (there && !replace) return exists(target);
  if (there && S_ISLNK(st.st_mode)) return failed(kLinkedTarget);

  // A dot name: the game and file managers pass over it while it fills.
  std::string scratchText = joinPath(folder, cleanName("." + name.str() + ".XXXXXX")).str();
  if (!::mkdtemp(scratchText.data())) return failed(sysError("mkdtemp", scratchText, errno));
  const CleanPath scratch = cleanPath(scratchText);
  const auto discard = [&](const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  };
  if (auto err = extractZip(zipBytes, scratch)) {
    discard(scratch.str());
    return failed(*err);
  }
  ::chmod(scratch.str().c_str(), 0755);  // mkdtemp made it private

  const char* from = scratch.str().c_str();
  const char* to = target.str().c_str();
  if (there) {
    // Both names stay filled throughout: the new level takes the name, the old one the hidden
    // name, in one step.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
      discard(scratch.str());
      return written(target, true);
    }
    if (errno != EINVAL && errno != ENOSYS) {
      const int err = errno;
      discard(scratch.str());
      return failed(sysError("rename", target.str(), err));
    }
    // A file system without the exchange (some FUSE mounts): move the old level aside, put the
    // new one in, and move the old one back if that fails.
    std::string asideText = joinPath(folder, cleanName("." + name.str() + ".old.XXXXXX")).str();
    if (!::mkdtemp(asideText.data())) {
      const int err = errno;
      discard(scratch.str());
      return failed(sysError("mkdtemp", asideText, err));
    }
    if (::rename(to, asideText.c_str()) != 0) {
      const int err = errno;
      discard(scratch.str());
      ::rmdir(asideText.c_str());
      return failed(sysError("rename", target.str(), err));
    }
    if (::rename(from, to) != 0) {
      const int err = errno;
      ::rename(asideText.c_str(), to);
      discard(scratch.str());
      return failed(sysError("rename", scratch.str(), err));
    }
    discard(asideText);
    return written(target, true);
  }
  // No replacing here: a level that appeared meanwhile is left alone.
  int r = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) r = ::rename(from, to);
  if (r != 0) {
    const int err = errno;
    discard(scratch.str());
    if (err == EEXIST || err == ENOTEMPTY) return exists(target);
    return failed(sysError("rename", scratch.str(), err));
  }
  return written(target, true);
}

WriteOutcome installIntoGame(std::string_view zipBytes, const std::string& levelName, bool overwrite,
                             const platform::Platform& p) {
  const std::vector<std::string> installs = beatSaberLevels(p);
  if (installs.empty()) return failed("no Beat Saber install found");
  return installLevelInto(installs.front(), levelName, overwrite, zipBytes);
}

}  // namespace nw::host
