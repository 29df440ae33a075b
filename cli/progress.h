// Progress of the long work, drawn in place on stderr while it is a terminal: one line per song
// being worked on (its name, a bar, the percentage and the stage) and, with several songs, one
// line for the whole run (songs done of all, failures). Text printed meanwhile goes above the
// lines. A disabled board draws nothing, so a file or a pipe gets only the results.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nw::cli {

class ProgressBoard {
 public:
  // `slots`: songs worked on at the same time; `songs`: all songs of the run.
  ProgressBoard(bool enabled, std::size_t songs, int slots);
  ~ProgressBoard();
  ProgressBoard(const ProgressBoard&) = delete;
  ProgressBoard& operator=(const ProgressBoard&) = delete;

  // Song `name` in `slot` is at `stage`, with `fraction` of its whole work done. Redrawn at
  // most ten times a second, and at once when the stage changes.
  void update(int slot, const std::string& name, std::string_view stage, double fraction);
  // The song in `slot` is finished; the run's line counts it.
  void finish(int slot, bool ok);
  // Writes `text` to `stream` above the board.
  void print(std::FILE* stream, const std::string& text);
  // Takes the board off the screen (the destructor does too).
  void clear();

 private:
  struct Slot {
    std::string name, stage;
    double fraction = 0;
    bool busy = false;
  };
  void draw();
  void erase();
  std::vector<std::string> lines() const;

  std::mutex mutex_;
  bool enabled_;
  std::size_t songs_;
  std::size_t done_ = 0, failed_ = 0;
  std::vector<Slot> slots_;
  int drawnLines_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// The text cut to at most `columns` terminal columns (wide East Asian characters count two),
// ending in "…" when cut.
std::string fitColumns(const std::string& text, std::size_t columns);

}  // namespace nw::cli
