// The file operations the host and the command line need, in this system's own calls: the
// POSIX ones on Linux, the wide-character Win32 ones on Windows. Every path is UTF-8 text; on
// Windows it is converted to UTF-16 at the call and given the long-path form, so names in any
// script and paths beyond 260 characters work alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nw::files {

// A std::filesystem path from UTF-8 text and back. The narrow forms of std::filesystem read
// and write the ANSI code page on Windows, which cannot hold every name.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8Path(const std::filesystem::path& path);

enum class ItemKind { None, File, Folder, Link, Other };

struct Item {
  ItemKind kind = ItemKind::None;
  std::int64_t size = 0;     // files only
  std::int64_t mtimeMs = 0;  // files only: ms since 1970 UTC
};

// What is at the path; a link (or, on Windows, any reparse point) is reported as a link and
// never followed.
Item itemAt(const std::string& path);

// What the path leads to, through links (so never Link); with the system's reason when nothing
// can be found there.
struct Found {
  Item item;
  std::string reason;  // set when item.kind is None
};
Found itemThrough(const std::string& path);

// The bytes of a file: the whole of one up to wholeUpTo bytes, of a larger one its first
// headBytes. Nothing for what is not a plain file (a FIFO or a device could block or never end)
// or cannot be opened.
std::optional<std::vector<std::uint8_t>> readFileStart(const std::string& path, std::size_t wholeUpTo,
                                                       std::size_t headBytes);

// True when the path leads to a folder, through links.
bool isFolder(const std::string& path);

// The names in a folder, "." and ".." left out; or the system's reason it cannot be read.
std::variant<std::vector<std::string>, std::string> folderNames(const std::string& path);

// Each call that can fail answers how it went and, on failure, the system's reason.
struct Outcome {
  enum class Kind { Done, Exists, Unsupported, Failed };
  Kind kind = Kind::Failed;
  std::string reason;
  bool done() const { return kind == Kind::Done; }
};

// Creates one folder (its parent must exist); Exists when any item has that name. ownerOnly
// makes it readable by this user alone, for work in progress.
Outcome makeFolder(const std::string& path, bool ownerOnly);

// Opens a finished folder to the permissions a user's own folders have.
void publishFolder(const std::string& path);

// Renames an item within its folder; an item at `to` stays and Exists is answered.
// Unsupported where the file system has no such rename.
Outcome renameNoReplace(const std::string& from, const std::string& to);

// Swaps two items in one step; Unsupported where the system cannot (Windows: always).
Outcome renameExchange(const std::string& a, const std::string& b);

// Renames an item within its folder, replacing a file (never a folder) at `to`; a link at
// `to` is replaced itself, never what it points at.
Outcome renameOver(const std::string& from, const std::string& to);

// Removes an item and, for a folder, everything in it; links are removed, never followed.
void removeTree(const std::string& path);

// A file being written. Closing it without finish() leaves what was written.
class OutFile {
 public:
  // Creates the file; nothing may be at the path yet, not even a link (Exists then).
  static std::unique_ptr<OutFile> createNew(const std::string& path, Outcome& outcome);
  // Creates or empties the file; a link at the path is refused.
  static std::unique_ptr<OutFile> createOrTruncate(const std::string& path, Outcome& outcome);
  virtual ~OutFile() = default;
  virtual Outcome write(const void* data, std::size_t n) = 0;
  // Writes the bytes through to the disk (when asked) and closes the file.
  virtual Outcome finish(bool toDisk) = 0;
};

// Appends the text to the file in one write, creating the file when it is missing, so that
// the lines of concurrent writers never interleave. Failures are silent.
void appendToFile(const std::string& path, std::string_view text);

// Creates the folder and every missing parent; failures are silent.
void makeFolders(const std::string& path);

// The system's text for one of its error codes (errno here, GetLastError on Windows).
std::string errorText(int code);

// This process's number, and whether a process of that number runs on this machine (of any
// user: a number in use is never taken for a free one).
long currentProcessId();
bool processRunning(long pid);

// Fills out with bytes from the system's cryptographically secure source.
bool secureRandom(unsigned char* out, std::size_t n);

}  // namespace nw::files
