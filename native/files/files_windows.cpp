// The file operations on Windows, through the wide-character Win32 calls. Windows has no
// rename that swaps two folders, so replacing a level takes the move-aside path of the caller.
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <algorithm>
#include <cwchar>

#include "native/files/files.h"
#include "native/files/wide_text.h"

namespace nw::files {

namespace {

// Paths this long may pass the classic limit once a name is added; they take the long form.
constexpr std::size_t kLongPathFrom = 248;

Outcome done() { return {Outcome::Kind::Done, ""}; }
Outcome failedWith(DWORD code) { return {Outcome::Kind::Failed, errorText(static_cast<int>(code))}; }

// Windows has two codes for a taken name: CREATE_NEW reports ERROR_FILE_EXISTS, CreateDirectoryW
// reports ERROR_ALREADY_EXISTS.
bool exists(DWORD code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }

std::int64_t unixMs(const FILETIME& t) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. For
  // example, 116444736000010000 ticks are 10000 past the 1970 mark, which makes 1 ms.
  const std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10000;  // 100 ns since 1601 to ms since 1970
}

// Owns the handle. INVALID_HANDLE_VALUE marks it as closed, so the destructor does not close again
// what finish() has closed.
class WindowsFile : public OutFile {
 public:
  explicit WindowsFile(HANDLE h) : h_(h) {}
  ~WindowsFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  Outcome write(const void* data, std::size_t n) override {
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t at = 0; at < n;) {
      // WriteFile counts in 32 bits, so a larger buffer goes out in pieces of at most 1 GiB; 2.5
      // GiB takes at least three calls. The minimum is taken in size_t, before the narrowing cast.
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n - at, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h_, bytes + at, piece, &written, nullptr)) return failedWith(GetLastError());
      // A success that wrote nothing would leave `at` where it is and loop forever.
      if (written == 0) return failedWith(ERROR_WRITE_FAULT);
      at += written;
    }
    return done();
  }

  Outcome finish(bool toDisk) override {
    // Flushed while the handle is still open. If that fails, h_ stays set and is left to the
    // destructor.
    if (toDisk && !FlushFileBuffers(h_)) return failedWith(GetLastError());
    const BOOL closed = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return closed ? done() : failedWith(GetLastError());
  }

 private:
  HANDLE h_;
};

// `disposition` decides what happens to an existing file: CREATE_NEW refuses it, CREATE_ALWAYS
// empties it. `outcome` is set on each path, and null is returned whenever it is not Done.
std::unique_ptr<OutFile> openFile(const std::string& path, DWORD disposition, Outcome& outcome) {
  const auto wide = widePath(path);
  if (!wide) {
    outcome = failedWith(ERROR_INVALID_NAME);
    return nullptr;
  }
  // itemAt answers Link for any reparse point, so junctions are refused here as well as symbolic
  // links.
  if (disposition != CREATE_NEW && itemAt(path).kind == ItemKind::Link) {
    outcome = {Outcome::Kind::Failed, "the name is a link to another place"};
    return nullptr;
  }
  // CREATE_NEW refuses any item of the name, a link included.
  const HANDLE h = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved at once: errorText makes system calls of its own that may change the last error.
    const DWORD code = GetLastError();
    outcome = exists(code) ? Outcome{Outcome::Kind::Exists, errorText(static_cast<int>(code))} : failedWith(code);
    return nullptr;
  }
  outcome = done();
  return std::make_unique<WindowsFile>(h);
}

// Deletes depth first, since RemoveDirectoryW takes only an empty folder. Errors are not reported:
// an item that cannot be deleted stays, and so do the folders above it. The path should already be
// in the long form, because names are added at each level with no new conversion.
void removeWide(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete a read-only item, so the attribute is cleared first and the other
  // attributes are kept.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  // A linked folder (junction or symbolic link) goes itself; what it points at stays.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        // The search lists the folder itself and its parent too; following them would recurse
        // without end or climb out of the tree.
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
        removeWide(path + L"\\" + found.cFileName);
      } while (FindNextFileW(find, &found));
      // Closed before the folder is removed: an open search handle keeps the folder in use.
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

std::optional<std::wstring> u16(const std::string& text) {
  // Win32 calls stop at the first zero character, so a name with one inside would quietly act on a
  // shorter path: "a", NUL, "b" would reach the system as "a".
  if (text.find('\0') != std::string::npos) return std::nullopt;
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  // The first call only counts. As the length is given explicitly, the count has no room for a
  // terminator, and wstring keeps its own.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string u8(const wchar_t* text) {
  if (!text || !*text) return "";
  // The length -1 means "up to the terminator", which is then counted too: "abc" gives n = 4 and a
  // string of 3. The second call writes its zero onto the string's own terminator.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

// With `alwaysLong`, a path of any length takes the long form: a walk down a deep folder adds
// names to it, and the walk must not meet the classic limit half-way.
std::optional<std::wstring> widePathForm(const std::string& path, bool alwaysLong) {
  auto wide = u16(path);
  if (!wide) return std::nullopt;
  // The long form switches off the system's own slash conversion, so it has to be done here.
  for (wchar_t& c : *wide)
    if (c == L'/') c = L'\\';
  // The size is in UTF-16 units: 247 stays as it is, 248 is converted. A path that already has the
  // prefix must not get it twice, and an empty one stays empty for callers to test.
  if ((!alwaysLong && wide->size() < kLongPathFrom) || wide->empty() || wide->rfind(L"\\\\?\\", 0) == 0) return wide;
  // The long form takes the path as it stands, so it must be whole and without "." or "..".
  const DWORD n = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  // When the full path cannot be found, the plain one is returned, and the call that uses it
  // reports the error.
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide->c_str(), n, full.data(), nullptr);
  // The first call counts the terminator and the second does not: for C:\a, n is 5 and got is 4,
  // and the resize drops the spare character. If got is not below n, the full path grew between
  // the calls, as it can when the current folder changes.
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  // A network path needs its own prefix: \\server\share becomes \\?\UNC\server\share, while C:\a
  // becomes \\?\C:\a.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

std::optional<std::wstring> widePath(const std::string& path) { return widePathForm(path, false); }

std::filesystem::path pathFromUtf8(std::string_view text) {
  // char8_t marks the bytes as UTF-8; from plain char, the path would be read in the system's code
  // page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Item itemAt(const std::string& path) {
  const auto wide = widePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A path that cannot be converted, an empty one and a failed query all give the same default
  // Item, so the cause is lost here.
  if (!wide || wide->empty() || !GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return {};
  Item item;
  // Tested first, because a junction or a link to a folder carries the directory attribute as
  // well.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    item.kind = ItemKind::Link;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    item.kind = ItemKind::Folder;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    item.kind = ItemKind::Other;
  } else {
    item.kind = ItemKind::File;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967296 + 5 = 4294967301.
    item.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    item.mtimeMs = unixMs(data.ftLastWriteTime);
  }
  return item;
}

// Opened, links followed, and asked what it is.
Found itemThrough(const std::string& path) {
  const auto wide = widePath(path);
  if (!wide || wide->empty()) return {{}, errorText(ERROR_INVALID_NAME)};
  const HANDLE h =
      CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // FILE_FLAG_BACKUP_SEMANTICS in the open above is what lets CreateFileW open a folder; without
  // it folders would end here as errors.
  if (h == INVALID_HANDLE_VALUE) return {{}, errorText(static_cast<int>(GetLastError()))};
  Found found;
  BY_HANDLE_FILE_INFORMATION info;
  // Devices such as the console or a pipe can be opened by name too. They are not disk files and
  // become Other.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    found.item.kind = ItemKind::Other;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    found.item.kind = ItemKind::Folder;
  } else {
    found.item.kind = ItemKind::File;
    found.item.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    found.item.mtimeMs = unixMs(info.ftLastWriteTime);
  }
  CloseHandle(h);
  return found;
}

std::optional<std::vector<std::uint8_t>> readFileStart(const std::string& path, std::size_t wholeUpTo,
                                                       std::size_t headBytes) {
  const auto wide = widePath(path);
  if (!wide || wide->empty()) return std::nullopt;
  // Sharing all three kinds of access lets other programs write, rename or delete the file during
  // the read. Its size may therefore change, and the loop below stops at the real end.
  const HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    CloseHandle(h);
    return std::nullopt;
  }
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  // Compared in 64 bits before the cast, so a huge file cannot pass for a small one where size_t
  // is 32 bits.
  std::vector<std::uint8_t> bytes(total <= wholeUpTo ? static_cast<std::size_t>(total) : headBytes);
  std::size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 30));
    // At the end of the file ReadFile succeeds with n = 0, so both tests are needed to stop.
    if (!ReadFile(h, bytes.data() + got, ask, &n, nullptr) || n == 0) break;
    got += n;
  }
  CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

bool isFolder(const std::string& path) {
  const auto wide = widePath(path);
  if (!wide || wide->empty()) return false;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::variant<std::vector<std::string>, std::string> folderNames(const std::string& path) {
  auto wide = widePath(path);
  if (!wide) return errorText(ERROR_INVALID_NAME);
  if (wide->empty() || wide->back() != L'\\') *wide += L'\\';
  WIN32_FIND_DATAW found;
  const HANDLE find =
      FindFirstFileExW((*wide + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return errorText(static_cast<int>(GetLastError()));
  std::vector<std::string> names;
  // The opening call has already filled `found` with the first entry, so it is handled before the
  // next one is fetched.
  do {
    const std::string name = u8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

Outcome makeFolder(const std::string& path, bool) {
  // A folder under the user's own folders is theirs alone through the inherited access list.
  const auto wide = widePath(path);
  if (!wide) return failedWith(ERROR_INVALID_NAME);
  if (CreateDirectoryW(wide->c_str(), nullptr)) return done();
  const DWORD code = GetLastError();
  return exists(code) ? Outcome{Outcome::Kind::Exists, errorText(static_cast<int>(code))} : failedWith(code);
}

// makeFolder ignores its owner-only argument here, so there is no narrowed access to open up
// again.
void publishFolder(const std::string&) {}

Outcome renameNoReplace(const std::string& from, const std::string& to) {
  const auto a = widePath(from), b = widePath(to);
  if (!a || !b) return failedWith(ERROR_INVALID_NAME);
  // Without MOVEFILE_REPLACE_EXISTING a taken name makes the move fail, which is the whole
  // no-replace check. MOVEFILE_COPY_ALLOWED is left out too, so a file is not copied across
  // volumes: the move fails instead.
  if (MoveFileExW(a->c_str(), b->c_str(), MOVEFILE_WRITE_THROUGH)) return done();
  const DWORD code = GetLastError();
  return exists(code) ? Outcome{Outcome::Kind::Exists, errorText(static_cast<int>(code))} : failedWith(code);
}

// Touches neither item. Callers must be ready for Unsupported and replace by another route.
Outcome renameExchange(const std::string&, const std::string&) {
  return {Outcome::Kind::Unsupported, "Windows cannot swap two items in one step"};
}

Outcome renameOver(const std::string& from, const std::string& to) {
  const auto a = widePath(from), b = widePath(to);
  if (!a || !b) return failedWith(ERROR_INVALID_NAME);
  // The replace flag works for files only; a folder standing at `to` makes the call fail.
  if (MoveFileExW(a->c_str(), b->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return done();
  return failedWith(GetLastError());
}

void removeTree(const std::string& path) {
  // Levels nest files a few names deep under long library paths: the whole walk takes the long form.
  if (const auto wide = widePathForm(path, true); wide && !wide->empty()) removeWide(*wide);
}

std::unique_ptr<OutFile> OutFile::createNew(const std::string& path, Outcome& outcome) {
  return openFile(path, CREATE_NEW, outcome);
}

std::unique_ptr<OutFile> OutFile::createOrTruncate(const std::string& path, Outcome& outcome) {
  return openFile(path, CREATE_ALWAYS, outcome);
}

void appendToFile(const std::string& path, std::string_view text) {
  const auto wide = widePath(path);
  if (!wide) return;
  // FILE_APPEND_DATA without the general write right puts the text at the end of the file,
  // wherever other writers have moved it. OPEN_ALWAYS creates a missing file and keeps the content
  // of an existing one.
  const HANDLE h = CreateFileW(wide->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

void makeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(pathFromUtf8(path), ec);
}

std::string errorText(int code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // The system allocated `text`, so it is copied into `out` before LocalFree releases it.
  std::string out = n ? u8(text) : "";
  if (text) LocalFree(text);
  // System messages usually end in a full stop and a line break. They are cut so that the text
  // fits inside a longer message, such as the one WriteError builds.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  // A code the system has no message for still gives a usable text: 12345 would read "system error
  // 12345".
  return out.empty() ? "system error " + std::to_string(code) : out;
}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool processRunning(long pid) {
  if (pid <= 0) return false;
  // SYNCHRONIZE is the one right that the wait below needs.
  const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // Refused access means a process is there, of another user.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle becomes signalled when the process ends, so a wait of zero that times out
  // means it is still running. The open alone would not prove that, as an ended process can be
  // opened while others hold handles to it.
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

bool secureRandom(unsigned char* out, std::size_t n) {
  // The null algorithm handle is valid only together with the flag that selects the system's
  // preferred generator.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace nw::files
