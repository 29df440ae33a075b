// Level zips built to make an import expensive, shared by the import's limit tests and its
// benchmark: many references to one file, arrays of zeros that inflate to hundreds of MB, tens
// of thousands of notes and walls, 65,535 members.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/level/map_import.h"
#include "core/level/zip.h"
#include "tests/zip_fixtures.h"

namespace nw::testing {

using level::ZipMember;

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An info file in the older format at `bpm` whose one set lists `files` in order.
inline std::string infoNaming(const std::vector<std::string>& files, double bpm = 60) {
  std::string refs;
  for (std::size_t k = 0; k < files.size(); ++k)
    refs += std::string(k ? "," : "") + R"({"_difficulty":"Expert","_beatmapFilename":")" + files[k] + "\"}";
  return R"({"_beatsPerMinute":)" + std::to_string(bpm) +
         R"(,"_songFilename":"song.egg","_difficultyBeatmapSets":[)"
         R"({"_beatmapCharacteristicName":"Standard","_difficultyBeatmaps":[)" +
         refs + "]}]}";
}

// A format-2 map of n notes, one per beat, both hands in turn over the grid.
inline std::string notesJson(int n, const std::string& walls = "") {
  std::string s = R"({"_version":"2.6.0","_notes":[)";
  for (int i = 0; i < n; ++i)
    s += std::string(i ? "," : "") + R"({"_time":)" + std::to_string(i) + R"(,"_lineIndex":)" + std::to_string(i % 4) +
         R"(,"_lineLayer":)" + std::to_string(i % 3) + R"(,"_type":)" + std::to_string(i % 2) + R"(,"_cutDirection":)" +
         std::to_string(i % 9) + "}";
  return s + R"(],"_obstacles":[)" + walls + "]}";
}

// The members and a song, deflated.
inline Bytes levelZip(std::vector<ZipMember> members) {
  members.push_back({"song.egg", Bytes(1000, 0x4F)});
  return nw::testing::deflatedZip(members);
}

// A deflated member of `size` bytes: `head`, then `unit` (two bytes) repeated, then `tail`.
inline Deflated zeroArray(const std::string& head, std::size_t size, const std::string& tail,
                          std::string_view unit = "0,") {
  std::size_t left = size - head.size() - tail.size();
  bool first = true;
  return deflateChunks([&](Bytes& chunk) {
    if (first) chunk.insert(chunk.end(), head.begin(), head.end());
    first = false;
    const std::size_t n = std::min<std::size_t>(left, 1 << 20) & ~std::size_t{1};
    for (std::size_t k = 0; k < n; k += 2) {
      chunk.push_back(static_cast<std::uint8_t>(unit[0]));
      chunk.push_back(static_cast<std::uint8_t>(unit[1]));
    }
    left -= n;
    if (left > 1) return true;
    if (left == 1) chunk.push_back(' ');
    chunk.insert(chunk.end(), tail.begin(), tail.end());
    return false;
  });
}

// A level whose member `name` is the given deflated bytes, stating `statedSize`.
inline Bytes withMember(std::vector<ZipMember> members, const std::string& name, const Deflated& d,
                        std::uint64_t statedSize) {
  members.push_back({name, d.packed});
  members.push_back({"song.egg", Bytes(1000, 0x4F)});
  Bytes zip = level::writeZip(members, level::dosStamp(2025, 1, 1, 0, 0, 0));
  nw::testing::markDeflated(zip, members.size() - 2, d.crc, statedSize);
  return zip;
}

// 60,000 dots in column 1 and `walls` one-column walls over the whole song there: every note is
// inside every wall. At 1200 BPM a beat is 0.05 s.
inline Bytes wallsOverNotes(int walls) {
  std::string notes = R"({"_notes":[)";
  for (int i = 0; i < 60000; ++i)
    notes += std::string(i ? "," : "") + R"({"_time":)" + std::to_string(i) +
             R"(,"_lineIndex":1,"_lineLayer":0,"_type":)" + std::to_string(i % 2) + R"(,"_cutDirection":8})";
  notes += R"(],"_obstacles":[)";
  for (int w = 0; w < walls; ++w)
    notes += std::string(w ? "," : "") + R"({"_time":0,"_duration":70000,"_lineIndex":1,"_width":1,"_type":0})";
  notes += "]}";
  return levelZip({{"Info.dat", bytesOf(infoNaming({"Expert.dat"}, 1200))}, {"Expert.dat", bytesOf(notes)}});
}

// Every bound reached at once: two difficulty files of one long text each, 24 MB together (the
// slowest JSON to read), a song and a cover as large as allowed, all deflated.
inline Bytes atEveryCap() {
  const std::vector<std::pair<std::string, Deflated>> packed = {
      {"a.dat", zeroArray(R"({"_notes":[],"s":")", 16u << 20, "\"}", "ab")},
      {"b.dat", zeroArray(R"({"_notes":[],"s":")", 8u << 20, "\"}", "ab")},
      {"song.egg", zeroArray("", level::kMaxSongBytes, "", std::string_view("\0\0", 2))},
      {"cover.jpg", zeroArray("", level::kMaxCoverBytes, "", std::string_view("\0\0", 2))},
  };
  std::vector<ZipMember> members = {{"Info.dat", bytesOf(infoNaming({"a.dat", "b.dat"}))}};
  for (const auto& [name, d] : packed) members.push_back({name, d.packed});
  Bytes zip = level::writeZip(members, level::dosStamp(2025, 1, 1, 0, 0, 0));
  for (std::size_t k = 0; k < packed.size(); ++k) markDeflated(zip, k + 1, packed[k].second.crc, packed[k].second.size);
  return zip;
}

}  // namespace nw::testing
