// Damaged level zips: thousands of deterministic mutations of a valid package, of its archive
// bytes and of its JSON texts, must each import (and be checked) or fail with a zip or import
// error, never crash, hang or raise anything else; and the inflater fed damaged streams fails
// cleanly. The test command runs this under an address-space limit and, in the sanitizer
// build, under the address and undefined-behaviour sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "core/generator/flow_checks.h"
#include "core/generator/map_stats.h"
#include "core/level/inflate.h"
#include "core/level/map_import.h"
#include "tests/zip_fixtures.h"

namespace nw::level {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::vector<ZipMember> levelMembers() {
  const std::string info = R"({"_beatsPerMinute": 128, "_songFilename": "song.egg", "_difficultyBeatmapSets": [
    {"_beatmapCharacteristicName": "Standard", "_difficultyBeatmaps": [
      {"_difficulty": "Expert", "_beatmapFilename": "ExpertStandard.dat", "_noteJumpMovementSpeed": 16}]},
    {"_beatmapCharacteristicName": "NoArrows", "_difficultyBeatmaps": [
      {"_difficulty": "Hard", "_beatmapFilename": "v3.dat"}, {"_difficulty": "Normal", "_beatmapFilename": "v4.dat"}]}]})";
  std::string v2 = R"({"_version":"2.6.0","_notes":[)";
  for (int i = 0; i < 40; ++i)
    v2 += (i ? "," : "") + std::string(R"({"_time":)") + std::to_string(i * 0.5) + R"(,"_lineIndex":)" +
          std::to_string(i % 4) + R"(,"_lineLayer":)" + std::to_string(i % 3) + R"(,"_type":)" + std::to_string(i % 2) +
          R"(,"_cutDirection":)" + std::to_string(i % 9) + "}";
  v2 +=
      R"(],"_obstacles":[{"_time":4,"_lineIndex":0,"_type":0,"_duration":1,"_width":1}],"_events":[{"_time":1,"_type":2,"_value":3}]})";
  const std::string v3 =
      R"({"colorNotes":[{"b":1,"x":1,"y":0,"c":0,"d":1},{"b":2,"i":0}],"colorNotesData":[{"x":2}],)"
      R"("obstacles":[{"b":3,"d":1,"x":0,"y":0,"w":1,"h":5}],"basicBeatmapEvents":[{"b":1,"et":1,"i":2}]})";
  const std::string v4 =
      R"({"version":"4.0.0","colorNotes":[{"b":1,"i":0},{"b":2,"i":1},{"b":2,"i":0}],"colorNotesData":[{"x":1,"y":2,"c":1,"d":1},)"
      R"({"x":2,"d":0}],"obstacles":[{"b":1,"i":0}],"obstaclesData":[{"d":4,"x":1,"w":1,"y":0,"h":5}]})";
  return {{"Info.dat", bytesOf(info)}, {"ExpertStandard.dat", bytesOf(v2)}, {"v3.dat", bytesOf(v3)},
          {"v4.dat", bytesOf(v4)},     {"song.egg", Bytes(3000, 0x4F)},     {"cover.jpg", Bytes(500, 0xD8)}};
}

Bytes storedZip(const std::vector<ZipMember>& members) { return writeZip(members, dosStamp(2025, 6, 1, 12, 0, 0)); }

// Imports and checks the zip as `notewright check` does; only zip and import errors may end it.
enum class Outcome { Imported, Failed };
Outcome importAndCheck(const Bytes& z, const std::string& what) {
  try {
    const ImportedLevel lv = importMapZip(z);
    for (const auto& map : lv.maps) {
      for (const auto& note : map.notes)
        EXPECT_TRUE(note.col >= 0 && note.col <= 3 && note.row >= 0 && note.row <= 2) << what;
      const generator::FlowBadge badge = generator::flowBadge(map.notes, map.walls);
      EXPECT_LE(badge.issues.examples.size(), generator::kShownFlowIssues) << what;
      generator::importedMapStats(map.notes);
    }
    return Outcome::Imported;
  } catch (const ZipError&) {
  } catch (const ImportError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": unexpected " << e.what();
  }
  return Outcome::Failed;
}

// One of a few kinds of damage, in place.
void mutate(Bytes& z, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  const std::size_t n = z.size();
  switch (rng() % 8) {
    case 0:  // flip bits
      for (int k = 0, m = 1 + static_cast<int>(rng() % 8); k < m && n; ++k)
        z[pick(n)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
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

TEST(ImportFuzz, MutatedArchivesImportOrFailCleanly) {
  // The same level stored and deflated: the damage reaches the directory walk, the inflater and
  // the checks of sizes and CRC-32s.
  const Bytes stored = storedZip(levelMembers());
  const Bytes deflated = nw::testing::deflatedZip(levelMembers());
  ASSERT_EQ(importMapZip(stored).maps.size(), 3u);
  ASSERT_EQ(importMapZip(deflated).maps.size(), 3u);
  std::mt19937 rng(20251215);
  int imported = 0, failed = 0;
  for (int round = 0; round < 6000; ++round) {
    Bytes z = round % 2 ? deflated : stored;
    for (int m = 0, count = 1 + static_cast<int>(rng() % 3); m < count; ++m) mutate(z, rng);
    (importAndCheck(z, "archive round " + std::to_string(round)) == Outcome::Imported ? imported : failed)++;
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
  EXPECT_GT(imported, 300);
  EXPECT_GT(failed, 300);
}

// Damage to a JSON text: its syntax, or one value swapped for a value of another kind.
void mutateJson(std::string& s, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  static const char* const kValues[] = {"null",      "true",  "false",      "0",  "-1",      "1e400",
                                        "2.5",       "\"\"",  "\"7\"",      "{}", "[]",      "[0,0,0]",
                                        "{\"i\":0}", "\"x\"", "4294967296", "-0", "[[[[]]]]"};
  switch (rng() % 6) {
    case 0:  // a syntax character in place
      for (int k = 0; k < 3 && !s.empty(); ++k) s[pick(s.size())] = "{}[],:\"0-e"[rng() % 10];
      break;
    case 1:  // a slice removed
      if (s.size() > 2) s.erase(pick(s.size() - 1), 1 + pick(40));
      break;
    case 2: {  // a slice repeated: duplicate keys, more elements
      const std::size_t at = pick(s.size()), len = std::min<std::size_t>(s.size() - at, 1 + pick(120));
      s.insert(at, s.substr(at, len));
      break;
    }
    case 3:
    case 4: {  // the value after a colon or a comma replaced by one of another kind
      std::size_t at = s.find_first_of(":,", pick(s.size()));
      if (at == std::string::npos) break;
      const std::size_t end = s.find_first_of(",}]", at + 1);
      if (end == std::string::npos) break;
      s.replace(at + 1, end - at - 1, kValues[rng() % std::size(kValues)]);
      break;
    }
    default:  // the text cut short
      s.resize(pick(s.size() + 1));
  }
}

TEST(ImportFuzz, MutatedJsonImportsOrFailsCleanly) {
  // The archive stays whole (right CRCs and sizes): the damage reaches the JSON readers.
  const std::vector<ZipMember> valid = levelMembers();
  std::mt19937 rng(20260107);
  int imported = 0, failed = 0;
  for (int round = 0; round < 5000; ++round) {
    std::vector<ZipMember> members = valid;
    for (int m = 0, count = 1 + static_cast<int>(rng() % 3); m < count; ++m) {
      ZipMember& target = members[rng() % 4];  // the info file or a difficulty file
      std::string text(target.data.begin(), target.data.end());
      mutateJson(text, rng);
      target.data = bytesOf(text);
    }
    const Bytes z = round % 3 == 0 ? nw::testing::deflatedZip(members) : storedZip(members);
    (importAndCheck(z, "json round " + std::to_string(round)) == Outcome::Imported ? imported : failed)++;
  }
  EXPECT_GT(imported, 300);
  EXPECT_GT(failed, 300);
}

TEST(InflateFuzz, DamagedStreamsFailCleanlyWithinTheCap) {
  Bytes sample;
  for (int i = 0; i < 3000; ++i) {
    const std::string word = "{\"b\":" + std::to_string(i % 97) + ",\"x\":" + std::to_string(i % 4) + "},";
    sample.insert(sample.end(), word.begin(), word.end());
    sample.push_back(static_cast<std::uint8_t>(i * 7919));
  }
  std::vector<Bytes> streams;
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY})
    streams.push_back(nw::testing::deflateBytes(sample, 6, strategy).packed);
  streams.push_back(nw::testing::deflateBytes(sample, 0).packed);  // stored blocks
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes s = streams[static_cast<std::size_t>(round) % streams.size()];
    for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
      if (rng() % 4 == 0)
        s.resize(rng() % (s.size() + 1));
      else if (!s.empty())
        s[rng() % s.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    const std::size_t cap = rng() % 2 ? sample.size() : rng() % 5000;
    try {
      EXPECT_LE(inflateRaw(s, cap).size(), cap) << round;
    } catch (const ZipError&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": unexpected " << e.what();
    }
  }
}

}  // namespace
}  // namespace nw::level
