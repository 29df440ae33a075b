#include "native/whole_file.h"

#include <cerrno>
#include <cstring>

#include "host/platform/files.h"

namespace nw::native {

namespace platform = host::platform;

namespace {

// Enough of the name to tell in a listing what the scratch file is for; the rest of the
// 255-byte limit stays free.
constexpr std::size_t kScratchStemBytes = 100;
constexpr int kScratchAttempts = 100;

std::string randomLetters(std::size_t n) {
  static const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16] = {};
  // On failure the bytes stay as they were; the exclusive create still refuses a clash.
  platform::secureRandom(bytes, std::min(n, sizeof bytes));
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
  return "." + std::string(finalName.substr(0, cut)) + "." + randomLetters(8);
}

PendingFile::PendingFile(const std::filesystem::path& target) : target_(target) {
  targetText_ = platform::utf8Path(target);
  const std::string name = platform::utf8Path(target.filename());
  if (name.empty() || name == "." || name == "..") throw WriteError("open", targetText_, std::strerror(EISDIR));
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  platform::Outcome outcome;
  for (int attempt = 0; attempt < kScratchAttempts && !file_; ++attempt) {
    scratch_ = platform::utf8Path(folder / platform::pathFromUtf8(scratchName(name)));
    file_ = platform::OutFile::createNew(scratch_, outcome);
    if (!file_ && outcome.kind != platform::Outcome::Kind::Exists) break;
  }
  // Named after the target: the hidden name means nothing to whoever reads the message.
  if (!file_) {
    scratch_.clear();
    throw WriteError("open", targetText_, outcome.reason);
  }
}

PendingFile::~PendingFile() {
  file_.reset();
  if (!placed_) discard();
}

void PendingFile::discard() noexcept {
  if (!scratch_.empty()) platform::removeTree(scratch_);
  scratch_.clear();
}

void PendingFile::write(const void* data, std::size_t n) {
  const platform::Outcome o = file_->write(data, n);
  if (!o.done()) throw WriteError("write", targetText_, o.reason);
}

Placed PendingFile::place(bool replace) {
  // On disk before the name points at it: a crash right after the rename keeps a whole file.
  const platform::Outcome finished = file_->finish(true);
  file_.reset();
  if (!finished.done()) throw WriteError("write", targetText_, finished.reason);

  if (replace) {
    const bool there = platform::itemAt(targetText_).kind != platform::ItemKind::None;
    const platform::Outcome o = platform::renameOver(scratch_, targetText_);
    if (!o.done()) throw WriteError("rename", targetText_, o.reason);
    placed_ = true;
    return there ? Placed::Replaced : Placed::Created;
  }
  const platform::Outcome o = platform::renameNoReplace(scratch_, targetText_);
  if (o.done()) {
    placed_ = true;
    return Placed::Created;
  }
  if (o.kind == platform::Outcome::Kind::Exists) return Placed::Exists;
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

}  // namespace nw::native
