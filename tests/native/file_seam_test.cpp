// The file seam is the lowest system layer: only native/files/ and the host's platform layer name
// the system's file calls or ask which system they are built for, and the seam includes nothing
// of the layers above it. Read from the sources, so a call that slips past the seam fails here
// on every system, not only on the one whose build it breaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = NW_SOURCE_DIR;

std::string textOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The product's C++ sources, by path from the root.
std::vector<std::string> sources() {
  std::vector<std::string> out;
  for (const char* top : {"core", "native", "host", "cli", "page/wasm"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
        out.push_back(fs::relative(entry.path(), kRoot).generic_string());
    }
  }
  return out;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool platformFile(const std::string& path) {
  return startsWith(path, "native/files/") || startsWith(path, "host/platform/");
}

// Each line without its // comment.
std::vector<std::string> codeLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t comment = line.find("//");
    out.push_back(comment == std::string::npos ? line : line.substr(0, comment));
  }
  return out;
}

TEST(FileSeam, OnlyTheSeamNamesTheSystemsFileCalls) {
  const std::regex calls(
      // The system's calls are named at global scope ("::open("), not as members ("Server::open(").
      R"((?:^|[^A-Za-z0-9_:])::(open|openat|creat|close|read|write|pread|pwrite|lseek|unlink|unlinkat|rmdir|mkdir|mkdirat|rename|renameat2?|)"
      R"(link|symlink|readlink|stat|lstat|fstat|fstatat|opendir|readdir|closedir|fsync|fdatasync|ftruncate|chmod|)"
      R"(fchmod|mkstemp|mkostemp|realpath|access)\s*\(|)"
      R"(\b(fopen|_wfopen|_wopen|_wstat|CreateFileW?|DeleteFileW?|MoveFileW?|MoveFileExW?|ReplaceFileW?|)"
      R"(CreateDirectoryW?|RemoveDirectoryW?|FindFirstFileW?|FindNextFileW?|GetFileAttributesW?|GetFileAttributesExW?|)"
      R"(SetFileInformationByHandle|GetFinalPathNameByHandleW?|ReadFile|WriteFile)\s*\(|)"
      R"(#\s*include\s*<(fcntl\.h|sys/stat\.h|dirent\.h|io\.h|windows\.h)>)");
  const std::regex systemTest(R"(#\s*(if|ifdef|ifndef|elif)\b.*\b_WIN32\b)");
  std::vector<std::string> found;
  for (const std::string& path : sources()) {
    if (platformFile(path)) continue;
    int number = 0;
    for (const std::string& line : codeLines(textOf(kRoot / path))) {
      ++number;
      // The embedded page's section names differ by object format, which is the compiler's
      // business, not the system's.
      const bool systemTestAllowed = path == "host/embedded_page.cpp";
      if (std::regex_search(line, calls) || (!systemTestAllowed && std::regex_search(line, systemTest)))
        found.push_back(path + ":" + std::to_string(number) + ": " + line);
    }
  }
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const std::string& f : found) all += f + "\n";
    return all;
  }();
}

TEST(FileSeam, IncludesNothingAboveIt) {
  const std::regex ownInclude(R"(#\s*include\s*"([^"]+)\")");
  std::vector<std::string> found;
  for (const std::string& path : sources()) {
    if (!startsWith(path, "native/files/")) continue;
    for (const std::string& line : codeLines(textOf(kRoot / path))) {
      std::smatch m;
      if (std::regex_search(line, m, ownInclude) && !startsWith(m[1].str(), "native/files/"))
        found.push_back(path + ": " + line);
    }
  }
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const std::string& f : found) all += f + "\n";
    return all;
  }();
  EXPECT_FALSE(sources().empty());
}

}  // namespace
