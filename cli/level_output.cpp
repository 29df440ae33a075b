/*
 * Packs a song and its generated maps into a level zip and puts it on disk. writeLevelZip settles
 * the target path and refuses an unusable one, then calls buildLevelZip, which assembles the zip
 * in memory: it takes or decodes the samples, encodes them with the lead-in, prepares the cover
 * and texts, and packs them together. Errors the native cover, decoding, encoding and writing
 * steps report are turned into LevelOutputError, with a line ready to show. Since buildLevelZip
 * writes no output file, it also serves a caller that wants only the bytes.
 */
#include "cli/level_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include "core/encode/ogg_encode.h"
#include "core/generator/map_stats.h"
#include "core/level/beat_timing.h"
#include "core/level/map_import.h"
#include "core/level/names.h"
#include "core/level/package.h"
#include "core/text/text.h"
#include "host/platform/platform.h"
#include "native/audio_decode.h"
#include "native/cover.h"
#include "native/files/files.h"
#include "native/vorbis_encoder.h"

namespace nw::cli {

namespace {

std::string trim(const std::string& s) { return level::trimmedText(s); }

bool endsWithZip(const std::string& s) {
  if (s.size() < 4) return false;
  return lowerAscii(std::string_view(s).substr(s.size() - 4)) == ".zip";
}

// Keys each map by its difficulty's name, or by the record's own name when that is empty. Entries
// keep the order of maps, and equal names are not merged.
level::MapTable tableOf(const std::vector<generator::MapRecord>& maps) {
  level::MapTable t;
  for (const generator::MapRecord& m : maps) t.emplace_back(m.diff.name.empty() ? m.name : m.diff.name, m);
  return t;
}

}  // namespace

std::string proposedZipName(const std::string& title, const std::string& artist, const std::string& mapper) {
  return level::proposedZipName(title, artist, mapper);
}

std::filesystem::path levelZipPath(const std::string& out, const std::string& proposedName) {
  if (out.empty()) return std::filesystem::current_path() / proposedName;
  std::error_code ec;
  // The folder test comes before the suffix test, so an existing folder called "songs.zip" still
  // receives the proposed name. If there is no folder "out", "-o out" becomes "out.zip", while
  // "Song.ZIP" stays as typed because the suffix is compared in lower case.
  if (std::filesystem::is_directory(out, ec)) return std::filesystem::path(out) / proposedName;
  return endsWithZip(out) ? std::filesystem::path(out) : std::filesystem::path(out + ".zip");
}

BuiltLevel buildLevelZip(const std::string& songPath, const analysis::AnalysisRecord& a,
                         const std::vector<generator::MapRecord>& maps,
                         const std::vector<generator::MapRecord>& punchMaps, const LevelOutputOptions& options) {
  level::SongDetails song;
  song.title = trim(options.title);
  song.artist = trim(options.artist);
  song.mapper = trim(options.mapper).empty() ? "Notewright" : trim(options.mapper);
  song.environment = options.environment;
  song.previewStart = options.previewStart;
  song.previewLength = options.previewLength;

  // The lead-in is worked out from the maps shown (the page does the same).
  const level::BeatTiming timing = level::beatTiming(a, generator::leadTimeOf(maps));

  // A picture of the user's is read first: a bad one should not cost an encoding.
  level::Bytes cover = options.cover;
  // A finished cover takes precedence over a picture. With neither, cover stays empty here, and
  // that emptiness later tells the second task to draw one.
  if (cover.empty() && !options.coverImage.empty()) {
    try {
      cover = native::coverFromImage(options.coverImage);
    } catch (const native::CoverError& e) {
      throw LevelOutputError(std::string("Could not read the cover: ") + e.what());
    }
  }

  native::DecodedAudio decoded;
  if (!options.audio) {
    try {
      decoded = native::decodeAudioFile(songPath, native::kSourceRate);
    } catch (const native::DecodeError& e) {
      throw LevelOutputError(std::string("Could not decode that file: ") + e.what());
    }
  }
  // Refers either to the caller's samples or to the local ones without copying them, so the
  // caller's must stay alive until this function returns.
  const native::DecodedAudio& audio = options.audio ? *options.audio : decoded;

  std::vector<level::DifficultySet> sets = {{"Standard", tableOf(maps), ""}};
  if (!punchMaps.empty()) sets.push_back({"NoArrows", tableOf(punchMaps), ""});
  // The encoding is one long serial job; the drawn cover and the text files are made beside it.
  // Progress is told from task 0, which runs on the calling thread.
  level::Bytes ogg;
  level::LevelTexts texts;
  // The tasks may overlap, so each writes only its own results: task 0 fills ogg, task 1 fills
  // cover and texts. Song details, sets, timing and samples are only read by both. Anything added
  // to one task must not touch what the other writes.
  signal::runTasks(options.runner, 2, [&](std::size_t task) {
    if (task == 0) {
      try {
        const std::vector<std::span<const float>> channels = {audio.left, audio.right};
        // The spans view the samples in place. The pad comes from the same timing that
        // writeLevelTexts receives, which keeps the song and the maps on one lead-in.
        ogg = encode::encodeOgg(
            native::createVorbisEncoder, channels, audio.sampleRate, timing.pad,
            [&](double p) {
              if (options.progress) options.progress("Encoding audio", p);
            },
            options.seed);
      } catch (const encode::EncodeError& e) {
        throw LevelOutputError(std::string("Export failed: ") + e.what());
      }
      return;
    }
    if (cover.empty()) {
      try {
        cover = native::drawCover(song.title, song.artist, a.loud);
      } catch (const native::CoverError& e) {
        throw LevelOutputError(std::string("Export failed: ") + e.what());
      }
    }
    texts = level::writeLevelTexts(song, a, sets, timing);
  });
  // Must stay after the tasks, since audio may refer to this object. It frees only samples decoded
  // here; the caller's are left alone.
  decoded = {};  // the samples are not needed any more

  if (options.progress) options.progress("Packaging", 0);
  BuiltLevel out;
  // The buffers are moved because nothing below uses them. Without a given stamp the song file is
  // consulted, even when its samples came from the caller.
  out.zip = level::packLevel(std::move(texts), std::move(ogg), std::move(cover),
                             options.stamp ? *options.stamp : fileStamp(songPath));
  out.pad = timing.pad;
  return out;
}

level::DosStamp fileStamp(const std::string& path) {
  const files::Found found = files::itemThrough(path);
  if (found.item.kind != files::ItemKind::File) return level::kFixedStamp;
  // The file time is in milliseconds, while time_t here takes whole seconds.
  const std::tm local = host::platform::localTime(static_cast<std::time_t>(found.item.mtimeMs / 1000));
  const int year = local.tm_year + 1900;
  // DOS dates hold the years 1980 to 2107.
  if (year < 1980) return level::kFixedStamp;
  // DOS times count seconds in steps of two, so 58 is the last one a stamp can hold.
  if (year > 2107) return level::dosStamp(2107, 12, 31, 23, 59, 58);
  // tm_mon counts from 0, so January needs the added 1.
  return level::dosStamp(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

LevelOutputResult writeLevelZip(const std::string& songPath, const analysis::AnalysisRecord& a,
                                const std::vector<generator::MapRecord>& maps,
                                const std::vector<generator::MapRecord>& punchMaps, const LevelOutputOptions& options) {
  const std::filesystem::path target =
      levelZipPath(options.out, proposedZipName(options.title, options.artist, options.mapper));
  std::error_code ec;
  // Still possible after levelZipPath: "-o song" becomes "song.zip", and a folder may already have
  // that name. With ec passed, a path that does not exist gives false and no exception.
  if (std::filesystem::is_directory(target, ec))
    throw LevelOutputError("Export failed: " + target.string() + " is a folder");
  // A bare "song.zip" has an empty parent path, which would fail the folder check, so "." stands
  // for the current folder.
  const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(parent, ec)) throw LevelOutputError("Export failed: no folder " + parent.string());

  const BuiltLevel built = buildLevelZip(songPath, a, maps, punchMaps, options);
  LevelOutputResult r;
  r.path = target;
  r.bytes = built.zip.size();
  r.pad = built.pad;
  try {
    // Whether a file was replaced is learned from the write itself, and that answer picks the verb
    // of the status line.
    r.replaced = writeFileWhole(target, built.zip);
  } catch (const WriteError& e) {
    throw LevelOutputError(std::string("Export failed: ") + e.what());
  }
  r.status = levelStatusLine(r.replaced ? "Replaced" : "Saved", target.string(), r.bytes, built.pad);
  return r;
}

std::string levelStatusLine(std::string_view verb, const std::string& location, std::uintmax_t bytes, double pad) {
  return level::savedStatusText(verb, location, bytes, pad);
}

}  // namespace nw::cli
