// Writing a mapped song as a level zip: the lead-in from the earliest note, the song encoded
// with it at the file's own rate, the cover (drawn, or the user's picture), the "Standard" set
// and optionally the "NoArrows" set of punch maps, into one stored zip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"

namespace nw::cli {

struct LevelOutputOptions {
  std::string title;   // as typed; trimmed here
  std::string artist;  // as typed; trimmed here
  std::string mapper;  // trimmed; "Notewright" when empty
  std::string out;     // -o: an existing folder, or the zip's file name; empty: the current folder
  std::string coverImage;  // --cover: a PNG or JPEG; empty: the drawn cover
  std::function<void(std::string_view stage, double p)> progress;
};

struct LevelOutputResult {
  std::filesystem::path path;
  std::uintmax_t bytes = 0;
  double pad = 0;      // seconds of lead-in put before the song
  std::string status;  // "Saved PATH — 4.2 MB" with the size warning and the lead-in note
};

// Any failure, with the whole line to show ("Could not decode that file: ...", "Export failed: ...").
struct LevelOutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "Artist - Title (Mapper).zip" ("map" for an empty title, no "Artist - " without an artist),
// with \ / : * ? " < > | turned into "_".
std::string proposedZipName(const std::string& title, const std::string& artist, const std::string& mapper);

// Where -o points: an existing folder gets the proposed name; anything else is the file itself,
// with ".zip" added unless it ends so.
std::filesystem::path levelZipPath(const std::string& out, const std::string& proposedName);

// `maps` are the "Standard" (saber) maps, `punchMaps` the "NoArrows" set (empty: no such set),
// each in the order their files are written. The zip is written whole or not at all.
LevelOutputResult writeLevelZip(const std::string& songPath, const analysis::AnalysisRecord& a,
                                const std::vector<generator::MapRecord>& maps,
                                const std::vector<generator::MapRecord>& punchMaps, const LevelOutputOptions& options);

inline constexpr double kBeatSaverLimitMb = 15;

// "Saved PATH — 4.2 MB", then " ⚠ over BeatSaver’s 15 MB limit" above 15 MB, then
// " · 1.75 s lead-in added so the grid lands on whole beats" for a lead-in above 0.01 s.
std::string levelStatusLine(const std::string& location, std::uintmax_t bytes, double pad);

}  // namespace nw::cli
