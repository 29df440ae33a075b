// Writes that are whole or absent, for every native program (the command line's zips and JSON,
// the host's saves, installs and settings). New bytes go to a fresh hidden name in the target's
// own folder, created exclusively and never through a link, and are renamed over the target in
// one step: a reader sees the old file or the whole new one, never a part, and two writers of
// one name never share a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nw::files {

class OutFile;

// A failed write: the operation ("open", "write", "rename" …), the path it was done to, and
// the system's reason. what() is "cannot write PATH: reason".
struct WriteError : std::runtime_error {
  WriteError(std::string op, std::string path, std::string reason);
  std::string op;
  std::string path;
  std::string reason;
};

// A hidden name for work in progress on `finalName`, in the same folder: ".", the start of the
// name (cut on a character boundary), "." and eight random letters, "-", the number of the
// process doing the work and ".nwpart". Each call gives a new one, and it stays within the
// 255-byte name limit however long `finalName` is.
std::string scratchName(std::string_view finalName);

// The process that made the scratch item of this name; nothing for a name scratchName did not give.
std::optional<long> scratchOwner(std::string_view name);

// Work in progress that an interrupted program removes on its way out: the scratch files and
// folders being filled. Held from when the item is made until it is renamed into place or
// removed.
class WorkInProgress {
 public:
  explicit WorkInProgress(std::string path);
  ~WorkInProgress();
  WorkInProgress(const WorkInProgress&) = delete;
  WorkInProgress& operator=(const WorkInProgress&) = delete;

 private:
  std::uint64_t id_;
};

// Held while a scratch item is renamed into place, so that the removal of the work below never
// meets an item half-way between its scratch name and its final one.
std::unique_lock<std::mutex> lockWorkInProgress();

// Removes every item of work in progress. The caller holds lockWorkInProgress() and ends the
// process without releasing it, so nothing is renamed into place after this.
void removeWorkInProgress();

// Removes the scratch folders in `folder` that a process no longer running left behind
// (killed, or its machine cut off), and that hold no finished level ("Info.dat" is the last file
// an install writes). Another process's work in progress stays.
void clearStaleScratchFolders(const std::string& folder);

enum class Placed { Created, Replaced, Exists };

// A file being written under a scratch name beside its target. place() moves it to the target;
// if that never happens, the destructor removes it.
class PendingFile {
 public:
  // Creates the scratch file in target's folder (which must exist). Throws WriteError.
  explicit PendingFile(const std::filesystem::path& target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void write(const void* data, std::size_t n);  // throws WriteError
  // Flushes the bytes to disk and renames the file to the target. With `replace` false, an
  // item already at the target stays and Exists is answered. Throws WriteError.
  Placed place(bool replace);

 private:
  void discard() noexcept;
  std::filesystem::path target_;
  std::string targetText_;  // UTF-8, for the system's calls and the messages
  std::string scratch_;     // the scratch file's path, in the target's folder
  std::unique_ptr<OutFile> file_;
  std::unique_ptr<WorkInProgress> work_;
  bool placed_ = false;
};

// Creates or replaces `target` with `bytes` through a PendingFile. True when an item was
// replaced. Throws WriteError.
bool writeFileWhole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
bool writeFileWhole(const std::filesystem::path& target, std::string_view bytes);

}  // namespace nw::files
