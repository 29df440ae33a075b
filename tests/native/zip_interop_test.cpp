// Our zip writer and reader against the standard tools: libzip and unzip read what we write,
// with their CRC checks; we read what zlib, libzip and zip write, deflated or stored.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <random>

#include "core/level/zip.h"
#include "tests/test_support.h"
#include "tests/zip_fixtures.h"

namespace nw::level {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

void writeFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file that cannot be opened gives empty Bytes, not an error, so a missing archive shows up in
// the checks that follow.
Bytes readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Mixed content: text-like runs that compress, and noise that does not (stored blocks).
Bytes sampleData(std::size_t n, unsigned seed) {
  // The standard fixes mt19937's sequence, so a seed gives the same bytes on each run. Both inner
  // loops also stop at n, which keeps the result exactly n bytes long.
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    if (rng() % 3 == 0) {
      for (int i = 0; i < 3000 && b.size() < n; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      // With "note7," the six bytes repeat 33 times and two more make 200.
      const std::string word = "note" + std::to_string(rng() % 50) + ",";
      for (int i = 0; i < 200 && b.size() < n; ++i) b.push_back(static_cast<std::uint8_t>(word[i % word.size()]));
    }
  }
  return b;
}

TEST(ZipInterop, LibzipReadsOurArchiveWithCrcChecks) {
  const std::vector<ZipMember> members = {
      {"Info.dat", bytesOf("{\n  \"_version\": \"2.1.0\"\n}")},
      {"ExpertPlusStandard.dat", sampleData(300000, 1)},
      {"Ünïcødé ♫.dat", bytesOf("x")},
      {"empty.bin", {}},
  };
  TempDir dir;
  writeFile(dir / "level.zip", writeZip(members));

  int err = 0;
  // ZIP_CHECKCONS adds stricter consistency checks on the archive's records, and zip_open returns
  // null when they fail.
  zip_t* z = zip_open((dir / "level.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr) << err;
  ASSERT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
    EXPECT_STREQ(st.name, members[i].name.c_str());
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
    EXPECT_EQ(st.crc, crc32(members[i].data));
    zip_file_t* f = zip_fopen_index(z, i, 0);
    ASSERT_NE(f, nullptr);
    // One byte more than the member holds, so the read runs into the end of the data and a member
    // that is too long gives a larger n.
    Bytes got(members[i].data.size() + 1);
    const zip_int64_t n = zip_fread(f, got.data(), got.size());  // fails on a CRC mismatch
    EXPECT_EQ(n, static_cast<zip_int64_t>(members[i].data.size()));
    // zip_fread returns -1 on failure; without the clamp the cast would ask resize for an enormous
    // size.
    got.resize(static_cast<std::size_t>(std::max<zip_int64_t>(n, 0)));
    EXPECT_EQ(got, members[i].data);
    zip_fclose(f);
  }
  zip_close(z);

  const auto t = run("unzip -t " + quoted(dir / "level.zip"));
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
}

TEST(ZipInterop, UnzipNoticesACorruptedMember) {
  TempDir dir;
  Bytes z = writeZip({{"a.txt", bytesOf("hello world")}});
  // The local header takes 30 bytes and the name "a.txt" 5, so offset 35 is the first data byte:
  // 'h' (0x68) becomes 'i' (0x69) while the recorded CRC stays that of "hello world".
  z[35] ^= 1;  // one bit of the data
  writeFile(dir / "bad.zip", z);
  const auto t = run("unzip -t " + quoted(dir / "bad.zip"));
  EXPECT_NE(t.status, 0) << t.out;
}

TEST(ZipInterop, InflatesWhatZlibWritesInEveryBlockKind) {
  const Bytes data = sampleData(400000, 2);
  struct Case {
    const char* what;
    int level;
    int strategy;
  };
  for (const Case c : {Case{"stored blocks", 0, Z_DEFAULT_STRATEGY}, Case{"fixed codes", 6, Z_FIXED},
                       Case{"dynamic codes", 9, Z_DEFAULT_STRATEGY}, Case{"fast", 1, Z_DEFAULT_STRATEGY},
                       Case{"runs only", 6, Z_RLE}, Case{"Huffman only", 6, Z_HUFFMAN_ONLY}}) {
    const nw::testing::Deflated packed = nw::testing::deflateBytes(data, c.level, c.strategy);
    // writeZip takes the deflate stream as plain member data. markDeflated then patches member 0
    // with packed.crc and packed.size, and this must happen before readZip parses the archive.
    Bytes z = writeZip({{"m.bin", packed.packed}});
    nw::testing::markDeflated(z, 0, packed.crc, packed.size);
    const ZipTable t = readZip(z);
    EXPECT_EQ(readMember(*t.find("m.bin")), data) << c.what;
  }
  // An empty input still packs to a few bytes, and they must unpack to nothing. The entry is built
  // by hand, with method 8 for deflate.
  EXPECT_TRUE(readMember(ZipEntry{"e", 8, nw::testing::deflateBytes({}).packed}).empty());
}

TEST(ZipInterop, ReadsArchivesMadeByZipAndLibzip) {
  TempDir dir;
  const Bytes big = sampleData(200000, 3);
  // The 200 nearly equal notes make this text shrink, so zip deflates it, as the method check
  // below needs.
  std::string info = "{\"_notes\":[";
  for (int i = 0; i < 200; ++i) info += "{\"_time\":" + std::to_string(i) + ",\"_lineIndex\":1},";
  info += "{}]}";
  writeFile(dir / "Info.dat", bytesOf(info));
  std::filesystem::create_directory(dir / "sub");
  writeFile(dir / "sub" / "Song.OGG", big);
  // zip writes folder records, deflates what compresses and adds extra fields.
  const auto r = run("cd " + quoted(dir.path()) + " && zip -q -r -9 made.zip Info.dat sub");
  ASSERT_EQ(r.status, 0) << r.out;
  const Bytes archive = readFile(dir / "made.zip");
  const ZipTable t = readZip(archive);
  // zip wrote three records, Info.dat, sub/ and sub/Song.OGG; the folder record is no entry. The
  // lookups below ignore case and the folder part, while name keeps the file's own case.
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.find("info.dat")->method, 8);
  EXPECT_EQ(readMember(*t.find("info.dat")), bytesOf(info));
  EXPECT_EQ(t.find("song.ogg")->name, "Song.OGG");
  EXPECT_EQ(readMember(*t.find("song.ogg")), big);

  // libzip, with a data descriptor-free deflated member and a stored one.
  int err = 0;
  zip_t* z = zip_open((dir / "lib.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  // The last argument 0 leaves the buffer with the caller. libzip reads and compresses it in
  // zip_close(), so big, and small below, must stay alive and unchanged until then.
  zip_source_t* s1 = zip_source_buffer(z, big.data(), big.size(), 0);
  const zip_int64_t i1 = zip_file_add(z, "Maps/ExpertStandard.dat", s1, ZIP_FL_ENC_UTF_8);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i1), ZIP_CM_DEFLATE, 9);
  const std::string small = "stored";
  zip_source_t* s2 = zip_source_buffer(z, small.data(), small.size(), 0);
  const zip_int64_t i2 = zip_file_add(z, "cover.jpg", s2, 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i2), ZIP_CM_STORE, 0);
  ASSERT_EQ(zip_close(z), 0);
  const Bytes libArchive = readFile(dir / "lib.zip");
  const ZipTable lt = readZip(libArchive);
  EXPECT_EQ(readMember(*lt.find("expertstandard.dat")), big);
  EXPECT_EQ(readMember(*lt.find("cover.jpg")), bytesOf("stored"));
}

}  // namespace
}  // namespace nw::level
