// Path and name cleaning at the host boundary. Every folder path the page sends becomes a
// CleanPath and every name a PathElement before anything touches the disk; only the cleaning
// functions make them, so an uncleaned path cannot reach a file-system call by accident.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nw::host {

// Lexical cleaning, nothing looked up on disk: separators collapse, "." goes, ".." removes the
// element before it, no trailing separator except at a root, "" becomes ".".
std::string cleanWindowsPath(std::string_view path);  // "/" becomes "\", drive and UNC prefixes kept
std::string cleanPosixPath(std::string_view path);

class PathElement;

// A path in this system's own form that went through cleaning.
class CleanPath {
 public:
  const std::string& str() const { return text_; }
  bool operator==(const CleanPath&) const = default;

 private:
  explicit CleanPath(std::string text) : text_(std::move(text)) {}
  std::string text_;
  friend CleanPath cleanPath(std::string_view path);
  friend CleanPath joinPath(const CleanPath& folder, const PathElement& name);
};

// One safe element of a path: no separator, never empty, ".", "..", nor a drive prefix.
class PathElement {
 public:
  const std::string& str() const { return text_; }

 private:
  explicit PathElement(std::string text) : text_(std::move(text)) {}
  std::string text_;
  friend PathElement cleanName(std::string_view requested);
  friend std::optional<PathElement> withoutExtension(const PathElement& name);
  friend PathElement withZipExtension(const PathElement& name);
};

// The separator of this system's paths, as the page joins them.
std::string_view pathSeparator();

CleanPath cleanPath(std::string_view path);
CleanPath joinPath(const CleanPath& folder, const PathElement& name);

// The containing folder, or "" when the path is its own parent (a root).
std::string parentPath(const CleanPath& path);

// The last element of the requested name read as a Windows path, made safe as one file name by
// the core's one rule for names (level::safeName): the nine reserved characters become "_",
// control characters and bidirectional marks go, white space is trimmed, trailing dots and
// blanks go, nothing left (or only ".") gives "map", a Windows device name ("CON", "nul.zip",
// "COM1") gains a "_" after its stem, and a name too long for a file system is shortened (to
// the system's 255 bytes and the 4 of an extension that an install takes off).
PathElement cleanName(std::string_view requested);

// Everything before the last ".", without dots or blanks at its end (level::safeFolderName);
// nothing when that leaves no usable folder name (".zip", "..x").
std::optional<PathElement> withoutExtension(const PathElement& name);

// The name with ".zip" appended unless it already ends in ".zip" (any case), shortened before
// its extension to the system's 255 bytes.
PathElement withZipExtension(const PathElement& name);

// True when the last element is "CustomLevels" or "CustomWIPLevels", ignoring case; either
// separator counts, so the test reads Windows and Linux forms alike.
bool isCustomLevels(std::string_view path);

}  // namespace nw::host
