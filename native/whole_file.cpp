#include "native/whole_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace nw::native {

namespace {

// Enough of the name to tell in a listing what the scratch file is for; the rest of the
// 255-byte limit stays free.
constexpr std::size_t kScratchStemBytes = 100;
constexpr int kScratchAttempts = 100;

std::string randomLetters(std::size_t n) {
  static const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(bytes + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // the bytes stay as they were; the exclusive create still refuses a clash
    got += static_cast<std::size_t>(r);
  }
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += letters[bytes[i] % 36];
  return out;
}

}  // namespace

WriteError::WriteError(std::string o, std::string p, int err)
    : std::runtime_error("cannot write " + p + ": " + std::system_category().message(err)),
      op(std::move(o)),
      path(std::move(p)),
      reason(std::system_category().message(err)) {}

std::string scratchName(std::string_view finalName) {
  std::size_t cut = std::min(finalName.size(), kScratchStemBytes);
  // Not inside a UTF-8 sequence: a file manager shows the name without a broken character.
  while (cut > 0 && cut < finalName.size() && (static_cast<unsigned char>(finalName[cut]) & 0xC0) == 0x80) --cut;
  return "." + std::string(finalName.substr(0, cut)) + "." + randomLetters(8);
}

PendingFile::PendingFile(const std::filesystem::path& target) : target_(target) {
  name_ = target.filename().string();
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (name_.empty() || name_ == "." || name_ == "..") throw WriteError("open", target.string(), EISDIR);
  dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) throw WriteError("open", folder.string(), errno);
  for (int attempt = 0; attempt < kScratchAttempts && fd_ < 0; ++attempt) {
    scratch_ = scratchName(name_);
    // O_EXCL refuses any item of that name, a link included; O_NOFOLLOW says so twice.
    fd_ = ::openat(dirFd_, scratch_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    // Named after the target: the hidden name means nothing to whoever reads the message.
    const int err = errno;
    ::close(dirFd_);
    throw WriteError("open", target.string(), err);
  }
}

PendingFile::~PendingFile() {
  if (!placed_) discard();
  if (fd_ >= 0) ::close(fd_);
  if (dirFd_ >= 0) ::close(dirFd_);
}

void PendingFile::discard() noexcept {
  if (!scratch_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, scratch_.c_str(), 0);
  scratch_.clear();
}

void PendingFile::write(const void* data, std::size_t n) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd_, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw WriteError("write", target_.string(), w < 0 ? errno : EIO);
    done += static_cast<std::size_t>(w);
  }
}

Placed PendingFile::place(bool replace) {
  // On disk before the name points at it: a crash right after the rename keeps a whole file.
  if (::fsync(fd_) != 0) throw WriteError("write", target_.string(), errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) throw WriteError("write", target_.string(), errno);

  if (replace) {
    struct stat st {};
    const bool there = ::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // rename replaces a link itself, never what it points at.
    if (::renameat(dirFd_, scratch_.c_str(), dirFd_, name_.c_str()) != 0)
      throw WriteError("rename", target_.string(), errno);
    placed_ = true;
    return there ? Placed::Replaced : Placed::Created;
  }
  if (::renameat2(dirFd_, scratch_.c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE) == 0) {
    placed_ = true;
    return Placed::Created;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: a hard link is just as exclusive.
    if (::linkat(dirFd_, scratch_.c_str(), dirFd_, name_.c_str(), 0) == 0) {
      discard();
      placed_ = true;
      return Placed::Created;
    }
    err = errno;
  }
  if (err == EEXIST) return Placed::Exists;
  throw WriteError("rename", target_.string(), err);
}

bool writeFileWhole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  PendingFile file(target);
  file.write(bytes.data(), bytes.size());
  return file.place(true) == Placed::Replaced;
}

bool writeFileWhole(const std::filesystem::path& target, std::string_view bytes) {
  return writeFileWhole(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace nw::native
