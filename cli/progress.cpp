#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "cli/commands.h"
#include "core/level/names.h"

namespace nw::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;
constexpr std::size_t kNameColumns = 28;

std::size_t terminalColumns() {
  winsize w{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

// One code point of UTF-8 at `at`: its value and byte length (a stray byte counts as one).
std::pair<std::uint32_t, std::size_t> codePointAt(const std::string& s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  const std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (len == 1 || at + len > s.size()) return {b, 1};
  std::uint32_t v = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) v = (v << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return {v, len};
}

// Hangul, CJK and full-width forms take two columns in a terminal.
std::size_t columnsOf(std::uint32_t cp) {
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) ||
                    (cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x20000 && cp <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

std::string fitColumns(const std::string& text, std::size_t columns) {
  std::size_t used = 0, at = 0;
  std::vector<std::size_t> ends;  // byte end of each code point, to back off for the ellipsis
  std::vector<std::size_t> widths;
  while (at < text.size()) {
    const auto [cp, len] = codePointAt(text, at);
    const std::size_t w = columnsOf(cp);
    if (used + w > columns) {
      // Cut: drop code points until the ellipsis fits.
      while (!ends.empty() && used + 1 > columns) {
        used -= widths.back();
        widths.pop_back();
        ends.pop_back();
      }
      return columns == 0 ? std::string() : text.substr(0, ends.empty() ? 0 : ends.back()) + "\u2026";
    }
    used += w;
    at += len;
    ends.push_back(at);
    widths.push_back(w);
  }
  return text;
}

ProgressBoard::ProgressBoard(bool enabled, std::size_t songs, int slots)
    : enabled_(enabled), songs_(songs), slots_(static_cast<std::size_t>(std::max(1, slots))) {}

ProgressBoard::~ProgressBoard() { clear(); }

void ProgressBoard::update(int slot, const std::string& name, std::string_view stage, double fraction) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  const bool newStage = !s.busy || s.stage != stage || s.name != name;
  s.busy = true;
  s.name = name;
  s.stage = std::string(stage);
  s.fraction = std::clamp(fraction, 0.0, 1.0);
  const auto now = std::chrono::steady_clock::now();
  if (newStage || now - lastDraw_ >= kRedrawInterval) draw();
}

void ProgressBoard::finish(int slot, bool ok) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  slots_[static_cast<std::size_t>(slot)].busy = false;
  ++done_;
  if (!ok) ++failed_;
  draw();
}

void ProgressBoard::print(std::FILE* stream, const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const bool shown = drawnLines_ > 0;
  erase();
  std::fputs(forTerminal(text).c_str(), stream);
  std::fflush(stream);
  if (shown) draw();
}

void ProgressBoard::clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  erase();
}

std::vector<std::string> ProgressBoard::lines() const {
  std::vector<std::string> out;
  for (const Slot& s : slots_) {
    if (!s.busy) {
      if (songs_ > 1) out.emplace_back();  // keeps the lines of the other songs in place
      continue;
    }
    const int filled = static_cast<int>(std::round(s.fraction * kBarWidth));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3.0f%%", s.fraction * 100);
    std::string name = fitColumns(level::printableText(s.name), kNameColumns);
    out.push_back(name + "  [" + bar + "] " + pct + "  " + s.stage);
  }
  if (songs_ > 1) {
    std::string run = "Songs: " + std::to_string(done_) + " of " + std::to_string(songs_) + " done";
    if (failed_ > 0) run += ", " + std::to_string(failed_) + " failed";
    out.push_back(run);
  }
  return out;
}

// The board's lines end without a newline, so the cursor rests on its last line: going back to
// its first line is "up by lines - 1". Lines are cut to the terminal's width so none wraps.
void ProgressBoard::draw() {
  const std::vector<std::string> text = lines();
  const std::size_t width = terminalColumns();
  std::string out;
  if (drawnLines_ > 0) {
    out += "\r";
    if (drawnLines_ > 1) out += "\x1b[" + std::to_string(drawnLines_ - 1) + "A";
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += "\x1b[2K" + fitColumns(text[i], width - 1);
    if (i + 1 < text.size()) out += "\n";
  }
  // Fewer lines than before (never the case with a fixed set of slots, but cheap to handle).
  out += "\x1b[J";
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  drawnLines_ = static_cast<int>(text.size());
  lastDraw_ = std::chrono::steady_clock::now();
}

void ProgressBoard::erase() {
  if (drawnLines_ == 0) return;
  std::string out = "\r";
  if (drawnLines_ > 1) out += "\x1b[" + std::to_string(drawnLines_ - 1) + "A";
  out += "\x1b[J";
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  drawnLines_ = 0;
}

}  // namespace nw::cli
