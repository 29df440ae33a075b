// Writing a mapped song as a level zip: the lead-in from the earliest note, the song encoded
// with it at the file's own rate, the cover (drawn, or a picture), the "Standard" set and
// optionally the "NoArrows" set of punch maps, into one stored zip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/level/zip.h"
#include "core/signal/tasks.h"
#include "native/audio_decode.h"
#include "native/files/whole_file.h"

namespace nw::cli {

struct LevelOutputOptions {
  std::string title;                // as typed; trimmed here
  std::string artist;               // as typed; trimmed here
  std::string mapper;               // trimmed; "Notewright" when empty
  std::string out;                  // -o: an existing folder, or the zip's file name; empty: the current folder
  std::string coverImage;           // --cover: a PNG or JPEG; empty: the drawn cover
  std::vector<std::uint8_t> cover;  // a finished cover.jpg; when set, coverImage is not read and none is drawn
  // The song already decoded at its own rate (kSourceRate); when null the song file is decoded here.
  const native::DecodedAudio* audio = nullptr;
  // The zip's time stamp; without one, the song file's modification time, so that the same
  // song and options give the same bytes.
  std::optional<level::DosStamp> stamp;
  // Seeds the Ogg stream's serial number together with the samples.
  std::uint64_t seed = 0;
  // "Encoding audio" with its fraction done, then "Packaging".
  std::function<void(std::string_view stage, double p)> progress;
  // Makes the cover and the level's text files while the song is encoded; without one they follow it.
  signal::TaskRunner runner;
  // What the game reads besides the maps: its environment and the menu preview of the song.
  std::string environment;
  std::optional<double> previewStart;
  double previewLength = 12;
};

struct BuiltLevel {
  std::vector<std::uint8_t> zip;
  double pad = 0;  // seconds of lead-in put before the song
};

struct LevelOutputResult {
  std::filesystem::path path;
  std::uintmax_t bytes = 0;
  double pad = 0;         // seconds of lead-in put before the song
  bool replaced = false;  // a file of that name was there before
  std::string status;     // "Saved PATH — 4.2 MB" with the size warning and the lead-in note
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
// each in the order their files are written. Throws LevelOutputError.
BuiltLevel buildLevelZip(const std::string& songPath, const analysis::AnalysisRecord& a,
                         const std::vector<generator::MapRecord>& maps,
                         const std::vector<generator::MapRecord>& punchMaps, const LevelOutputOptions& options);

// The modification time of `path` in local time, as a zip stamp (clamped to the years DOS dates
// can hold); the fixed stamp when the file cannot be read.
level::DosStamp fileStamp(const std::string& path);

// buildLevelZip, written to levelZipPath(options.out, the proposed name). The folder is checked
// before any work; the zip is written whole or not at all.
LevelOutputResult writeLevelZip(const std::string& songPath, const analysis::AnalysisRecord& a,
                                const std::vector<generator::MapRecord>& maps,
                                const std::vector<generator::MapRecord>& punchMaps, const LevelOutputOptions& options);

// Files are written whole or not at all (what() of the error: "cannot write PATH: reason").
using files::WriteError;
using files::writeFileWhole;

// "Saved PATH — 4.2 MB" (or "Replaced PATH — ..." for `verb` "Replaced"), worded as the page
// words it (level::savedStatusText).
std::string levelStatusLine(std::string_view verb, const std::string& location, std::uintmax_t bytes, double pad);

}  // namespace nw::cli
