// The file operations on Linux: POSIX calls and the Linux renames that swap or refuse in one
// step.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "native/files/files.h"

namespace nw::files {

namespace {

// Takes the code as an argument, so errno must be read before another call can overwrite it.
Outcome failedWith(int err) { return {Outcome::Kind::Failed, errorText(err)}; }
Outcome done() { return {Outcome::Kind::Done, ""}; }

// Owns the descriptor. The value -1 marks it as closed, so the destructor closes it only when
// finish() has not.
class PosixFile : public OutFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Outcome write(const void* data, std::size_t n) override {
    const auto* bytes = static_cast<const char*>(data);
    // A write may take fewer bytes than asked. With n = 10 and 4 taken, the next turn asks for 6
    // from offset 4. With n = 0 nothing is written and the result is Done.
    for (std::size_t at = 0; at < n;) {
      const ssize_t w = ::write(fd_, bytes + at, n - at);
      // A signal came before any byte was taken; `at` is unchanged, so the same range is tried
      // again.
      if (w < 0 && errno == EINTR) continue;
      // A return of zero sets no errno, so EIO stands in for it; going round again could spin
      // forever.
      if (w <= 0) return failedWith(w < 0 ? errno : EIO);
      at += static_cast<std::size_t>(w);
    }
    return done();
  }

  Outcome finish(bool toDisk) override {
    // The flush needs the descriptor open, so it comes before the close. If it fails, fd_ stays
    // set and the destructor closes it.
    if (toDisk && ::fsync(fd_) != 0) return failedWith(errno);
    const int closed = ::close(fd_);
    // Cleared even when the close failed: Linux has released the number by then, and a second
    // close could hit a file another thread has just opened.
    fd_ = -1;
    return closed == 0 ? done() : failedWith(errno);
  }

 private:
  int fd_;
};

// The caller's flags decide what happens to an existing file: O_EXCL refuses it, O_TRUNC empties
// it. `outcome` is set on both paths, and a null return goes with a kind other than Done.
std::unique_ptr<OutFile> openFile(const std::string& path, int flags, Outcome& outcome) {
  // O_NOFOLLOW: a link at the name is refused, never written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
  if (fd < 0) {
    // Exists is kept apart from other failures because PendingFile tries another scratch name on
    // it and gives up on the rest.
    outcome = errno == EEXIST ? Outcome{Outcome::Kind::Exists, errorText(errno)} : failedWith(errno);
    return nullptr;
  }
  outcome = done();
  return std::make_unique<PosixFile>(fd);
}

}  // namespace

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(text); }

std::string utf8Path(const std::filesystem::path& path) { return path.string(); }

// lstat looks at the name itself, so a link is reported as Link even when its target is gone. A
// failure of any sort, not just a missing item, gives a default Item.
Item itemAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  Item item;
  if (S_ISLNK(st.st_mode)) {
    item.kind = ItemKind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    item.kind = ItemKind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    item.kind = ItemKind::File;
    item.size = static_cast<std::int64_t>(st.st_size);
    // Widened to 64 bits before the multiplication. For example, 5 s and 250000000 ns give 5000 +
    // 250 = 5250 ms.
    item.mtimeMs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  } else {
    item.kind = ItemKind::Other;
  }
  return item;
}

// stat follows links, so Link is not a possible answer here, and a link to nothing comes back as
// an error text.
Found itemThrough(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {{}, errorText(errno)};
  Found found;
  if (S_ISDIR(st.st_mode)) {
    found.item.kind = ItemKind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    found.item.kind = ItemKind::File;
    found.item.size = static_cast<std::int64_t>(st.st_size);
    found.item.mtimeMs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  } else {
    found.item.kind = ItemKind::Other;
  }
  return found;
}

std::optional<std::vector<std::uint8_t>> readFileStart(const std::string& path, std::size_t wholeUpTo,
                                                       std::size_t headBytes) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the type
  // check below could turn it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asked of the open descriptor, not the path, so the answer holds for the very file that is
  // read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  // With wholeUpTo = 1000 and headBytes = 64, a file of 1000 bytes is read whole and one of 1001
  // gives its first 64.
  std::vector<std::uint8_t> bytes(size <= wholeUpTo ? size : headBytes);
  // The file may have shrunk since: what was read is what there is.
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives the names, in no set order, or the error text. Hidden names are included, which
// clearStaleScratchFolders depends on: scratch names start with a dot.
std::variant<std::vector<std::string>, std::string> folderNames(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return errorText(errno);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

Outcome makeFolder(const std::string& path, bool ownerOnly) {
  if (::mkdir(path.c_str(), ownerOnly ? 0700 : 0755) == 0) return done();
  return errno == EEXIST ? Outcome{Outcome::Kind::Exists, errorText(errno)} : failedWith(errno);
}

// Unlike the mode given to mkdir, chmod's mode is not narrowed by the umask, so the folder gets
// exactly 0755.
void publishFolder(const std::string& path) { ::chmod(path.c_str(), 0755); }

Outcome renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return done();
  int err = errno;
  // Only a regular file may take the link route, since Linux does not hard-link folders.
  if ((err == EINVAL || err == ENOSYS) && itemAt(from).kind == ItemKind::File) {
    // A file system without the no-replace rename: a hard link is just as exclusive for a file.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return done();
    }
    // The link's own error takes over, so a target name that is already taken is answered as
    // Exists below.
    err = errno;
  }
  if (err == EEXIST || err == ENOTEMPTY) return {Outcome::Kind::Exists, errorText(err)};
  if (err == EINVAL || err == ENOSYS) return {Outcome::Kind::Unsupported, errorText(err)};
  return failedWith(err);
}

// Both names must exist for a swap; ENOENT says that one of them does not.
Outcome renameExchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return done();
  const int err = errno;
  if (err == ENOENT) return {Outcome::Kind::Exists, errorText(err)};  // one side went meanwhile
  if (err == EINVAL || err == ENOSYS) return {Outcome::Kind::Unsupported, errorText(err)};
  return failedWith(err);
}

Outcome renameOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? done() : failedWith(errno);
}

// The error_code overload reports failures without throwing them, which suits the noexcept
// PendingFile::discard(). A link is removed itself, not what it points at.
void removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::unique_ptr<OutFile> OutFile::createNew(const std::string& path, Outcome& outcome) {
  return openFile(path, O_EXCL, outcome);
}

std::unique_ptr<OutFile> OutFile::createOrTruncate(const std::string& path, Outcome& outcome) {
  return openFile(path, O_TRUNC, outcome);
}

// O_APPEND moves to the end of the file at each write, so several writers do not overwrite each
// other's text. Failures are dropped without a word.
void appendToFile(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void makeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

std::string errorText(int code) { return std::strerror(code); }

long currentProcessId() { return static_cast<long>(::getpid()); }

bool processRunning(long pid) {
  // For kill, zero and negative numbers address process groups, and a larger number would change
  // in the cast to pid_t.
  if (pid <= 0 || pid > INT32_MAX) return false;
  // Signal 0 delivers nothing and only checks. EPERM means the process exists but belongs to
  // another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool secureRandom(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so the rest is requested again. On false, the
  // start of `out` may already be filled.
  while (got < n) {
    const ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace nw::files
