// Damaged level zips: thousands of deterministic mutations of a valid package must each import
// or fail with a zip or import error, never crash, hang or raise anything else.
#include <gtest/gtest.h>

#include <random>

#include "core/level/map_import.h"

namespace nw::level {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes validLevel() {
  const std::string info = R"({"_beatsPerMinute": 128, "_songFilename": "song.egg", "_difficultyBeatmapSets": [
    {"_beatmapCharacteristicName": "Standard", "_difficultyBeatmaps": [
      {"_difficulty": "Expert", "_beatmapFilename": "ExpertStandard.dat", "_noteJumpMovementSpeed": 16}]},
    {"_beatmapCharacteristicName": "NoArrows", "_difficultyBeatmaps": [
      {"_difficulty": "Hard", "_beatmapFilename": "v3.dat"}]}]})";
  std::string v2 = R"({"_version":"2.6.0","_notes":[)";
  for (int i = 0; i < 40; ++i)
    v2 += (i ? "," : "") + std::string(R"({"_time":)") + std::to_string(i * 0.5) + R"(,"_lineIndex":)" +
          std::to_string(i % 4) + R"(,"_lineLayer":)" + std::to_string(i % 3) + R"(,"_type":)" + std::to_string(i % 2) +
          R"(,"_cutDirection":)" + std::to_string(i % 9) + "}";
  v2 += R"(],"_obstacles":[{"_time":4,"_lineIndex":0,"_type":0,"_duration":1,"_width":1}],"_events":[{"_time":1,"_type":2,"_value":3}]})";
  const std::string v3 =
      R"({"colorNotes":[{"b":1,"x":1,"y":0,"c":0,"d":1},{"b":2,"i":0}],"colorNotesData":[{"x":2}],)"
      R"("obstacles":[{"b":3,"d":1,"x":0,"y":0,"w":1,"h":5}],"basicBeatmapEvents":[{"b":1,"et":1,"i":2}]})";
  return writeZip({{"Info.dat", bytesOf(info)},
                   {"ExpertStandard.dat", bytesOf(v2)},
                   {"v3.dat", bytesOf(v3)},
                   {"song.egg", Bytes(3000, 0x4F)},
                   {"cover.jpg", Bytes(500, 0xD8)}},
                  dosStamp(2025, 6, 1, 12, 0, 0));
}

// One of a few kinds of damage, in place.
void mutate(Bytes& z, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  const std::size_t n = z.size();
  switch (rng() % 8) {
    case 0:  // flip bits
      for (int k = 0, m = 1 + static_cast<int>(rng() % 8); k < m && n; ++k) z[pick(n)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      break;
    case 1:  // cut the tail
      z.resize(pick(n + 1));
      break;
    case 2:  // drop a slice
      if (n > 2) {
        const std::size_t at = pick(n - 1), len = 1 + pick(std::min<std::size_t>(n - at - 1, 200));
        z.erase(z.begin() + static_cast<std::ptrdiff_t>(at), z.begin() + static_cast<std::ptrdiff_t>(at + len));
      }
      break;
    case 3:  // JSON syntax damage
      for (int k = 0; k < 4 && n; ++k) z[pick(n)] = static_cast<std::uint8_t>("{}[],:\"0-e"[rng() % 10]);
      break;
    case 4: {  // a central record field (method, sizes, offsets, name length) set to an edge value
      const std::size_t cd = n >= 22 ? z[n - 6] | (z[n - 5] << 8) : 0;
      const std::size_t fields[] = {10, 20, 24, 28, 30, 32, 42};
      const std::size_t at = cd + fields[rng() % 7] + 46 * pick(5);
      const std::uint8_t values[] = {0, 8, 0xFF, 0x7F, 1};
      if (at + 1 < n) {
        z[at] = values[rng() % 5];
        z[at + 1] = values[rng() % 5];
      }
      break;
    }
    case 5:  // the end record's count or offset
      if (n >= 22) z[n - 22 + 8 + pick(12)] = static_cast<std::uint8_t>(rng());
      break;
    case 6:  // garbage over a region
      for (std::size_t k = 0, at = pick(n); k < 64 && at + k < n; ++k) z[at + k] = static_cast<std::uint8_t>(rng());
      break;
    default:  // a stored member turned deflated: its bytes go to the inflater as they are
      if (n >= 22) {
        const std::size_t cd = z[n - 6] | (z[n - 5] << 8);
        const std::size_t at = cd + 10 + 46 * pick(5) + 16 * pick(2);
        if (at < n) z[at] = 8;
      }
  }
}

TEST(ImportFuzz, MutatedLevelsImportOrFailCleanly) {
  const Bytes valid = validLevel();
  ASSERT_EQ(importMapZip(valid).maps.size(), 2u);
  std::mt19937 rng(20251215);
  int imported = 0, failed = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes z = valid;
    for (int m = 0, count = 1 + static_cast<int>(rng() % 3); m < count; ++m) mutate(z, rng);
    try {
      const ImportedLevel lv = importMapZip(z);
      ++imported;
      for (const auto& map : lv.maps)
        for (const auto& note : map.notes) {
          ASSERT_TRUE(note.col >= 0 && note.col <= 3 && note.row >= 0 && note.row <= 2) << round;
        }
    } catch (const ZipError&) {
      ++failed;
    } catch (const ImportError&) {
      ++failed;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": unexpected " << e.what();
    }
    // readZip alone, and every member read, never raise anything but a zip error.
    try {
      const ZipTable t = readZip(z);
      for (const auto& [k, e] : t.entries) {
        try {
          readMember(e, 1 << 20);
        } catch (const ZipError&) {
        }
      }
    } catch (const ZipError&) {
    }
  }
  // Both outcomes occur: the mutations are neither all harmless nor all fatal.
  EXPECT_GT(imported, 200);
  EXPECT_GT(failed, 200);
}

}  // namespace
}  // namespace nw::level
