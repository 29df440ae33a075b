#include "native/files/whole_file.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <variant>

#include "native/files/files.h"

namespace nw::files {

namespace {

// "Info.dat" in any case: the last file an install writes.
bool isInfoFile(std::string_view name) {
  constexpr std::string_view info = "info.dat";
  if (name.size() != info.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != info[i]) return false;
  }
  return true;
}

// Enough of the name to tell in a listing what the scratch file is for; the rest of the
// 255-byte limit stays free.
constexpr std::size_t kScratchStemBytes = 100;
constexpr int kScratchAttempts = 100;
// Ends every scratch name, so that what a killed process left is known as ours.
constexpr std::string_view kScratchMark = ".nwpart";

std::string randomLetters(std::size_t n) {
  static const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16] = {};
  // On failure the bytes stay as they were; the exclusive create still refuses a clash.
  secureRandom(bytes, std::min(n, sizeof bytes));
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += letters[bytes[i % sizeof bytes] % 36];
  return out;
}

}  // namespace

WriteError::WriteError(std::string o, std::string p, std::string why)
    : std::runtime_error("cannot write " + p + ": " + why),
      op(std::move(o)),
      path(std::move(p)),
      reason(std::move(why)) {}

std::string scratchName(std::string_view finalName) {
  std::size_t cut = std::min(finalName.size(), kScratchStemBytes);
  // Not inside a UTF-8 sequence: a file manager shows the name without a broken character.
  while (cut > 0 && cut < finalName.size() && (static_cast<unsigned char>(finalName[cut]) & 0xC0) == 0x80) --cut;
  return "." + std::string(finalName.substr(0, cut)) + "." + randomLetters(8) + "-" +
         std::to_string(currentProcessId()) + std::string(kScratchMark);
}

std::optional<long> scratchOwner(std::string_view name) {
  if (name.size() < 1 + 1 + 8 + 1 + 1 + kScratchMark.size() || name[0] != '.' || !name.ends_with(kScratchMark))
    return std::nullopt;
  name.remove_suffix(kScratchMark.size());
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash < 1 + 1 + 8 || name.size() - dash > 11) return std::nullopt;
  long pid = 0;
  for (const char c : name.substr(dash + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (dash + 1 == name.size() || name[dash - 9] != '.') return std::nullopt;
  for (const char c : name.substr(dash - 8, 8))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  return pid;
}

namespace {

struct WorkList {
  std::mutex lock;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::string> paths;
};

// One per process: a signal's handler reaches the work of every thread through it.
WorkList& workList() {
  static WorkList* list = new WorkList();  // never destroyed: threads may end after main
  return *list;
}

}  // namespace

WorkInProgress::WorkInProgress(std::string path) {
  WorkList& w = workList();
  const std::lock_guard<std::mutex> hold(w.lock);
  id_ = w.next++;
  w.paths.emplace(id_, std::move(path));
}

WorkInProgress::~WorkInProgress() {
  WorkList& w = workList();
  const std::lock_guard<std::mutex> hold(w.lock);
  w.paths.erase(id_);
}

std::unique_lock<std::mutex> lockWorkInProgress() { return std::unique_lock<std::mutex>(workList().lock); }

void removeWorkInProgress() {
  for (const auto& [id, path] : workList().paths) {
    // A member being written as the folder goes can make it anew once: a second pass takes it.
    removeTree(path);
    removeTree(path);
  }
}

void clearStaleScratchFolders(const std::string& folder) {
  const auto names = folderNames(folder);
  if (!std::holds_alternative<std::vector<std::string>>(names)) return;
  const long self = currentProcessId();
  for (const std::string& name : std::get<std::vector<std::string>>(names)) {
    const std::optional<long> owner = scratchOwner(name);
    if (!owner || *owner == self || processRunning(*owner)) continue;
    const std::string path = utf8Path(pathFromUtf8(folder) / pathFromUtf8(name));
    if (itemAt(path).kind != ItemKind::Folder) continue;
    // A whole level under a scratch name (cut off just before its rename, or the old level moved
    // aside for a replacement) is kept for the user to see; only cut work goes.
    const auto inside = folderNames(path);
    bool whole = !std::holds_alternative<std::vector<std::string>>(inside);
    if (!whole)
      for (const std::string& item : std::get<std::vector<std::string>>(inside))
        if (isInfoFile(item)) whole = true;
    if (!whole) removeTree(path);
  }
}

PendingFile::PendingFile(const std::filesystem::path& target) : target_(target) {
  targetText_ = utf8Path(target);
  const std::string name = utf8Path(target.filename());
  if (name.empty() || name == "." || name == "..") throw WriteError("open", targetText_, std::strerror(EISDIR));
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  Outcome outcome;
  for (int attempt = 0; attempt < kScratchAttempts && !file_; ++attempt) {
    scratch_ = utf8Path(folder / pathFromUtf8(scratchName(name)));
    file_ = OutFile::createNew(scratch_, outcome);
    if (!file_ && outcome.kind != Outcome::Kind::Exists) break;
  }
  // Named after the target: the hidden name means nothing to whoever reads the message.
  if (!file_) {
    scratch_.clear();
    throw WriteError("open", targetText_, outcome.reason);
  }
  work_ = std::make_unique<WorkInProgress>(scratch_);
}

PendingFile::~PendingFile() {
  file_.reset();
  if (!placed_) discard();
  work_.reset();
}

void PendingFile::discard() noexcept {
  if (!scratch_.empty()) removeTree(scratch_);
  scratch_.clear();
}

void PendingFile::write(const void* data, std::size_t n) {
  const Outcome o = file_->write(data, n);
  if (!o.done()) throw WriteError("write", targetText_, o.reason);
}

Placed PendingFile::place(bool replace) {
  // On disk before the name points at it: a crash right after the rename keeps a whole file.
  const Outcome finished = file_->finish(true);
  file_.reset();
  if (!finished.done()) throw WriteError("write", targetText_, finished.reason);

  const std::unique_lock<std::mutex> placing = lockWorkInProgress();
  if (replace) {
    const bool there = itemAt(targetText_).kind != ItemKind::None;
    const Outcome o = renameOver(scratch_, targetText_);
    if (!o.done()) throw WriteError("rename", targetText_, o.reason);
    placed_ = true;
    return there ? Placed::Replaced : Placed::Created;
  }
  const Outcome o = renameNoReplace(scratch_, targetText_);
  if (o.done()) {
    placed_ = true;
    return Placed::Created;
  }
  if (o.kind == Outcome::Kind::Exists) return Placed::Exists;
  throw WriteError("rename", targetText_, o.reason);
}

bool writeFileWhole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  PendingFile file(target);
  file.write(bytes.data(), bytes.size());
  return file.place(true) == Placed::Replaced;
}

bool writeFileWhole(const std::filesystem::path& target, std::string_view bytes) {
  return writeFileWhole(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace nw::files
