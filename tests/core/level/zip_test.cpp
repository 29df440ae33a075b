#include "core/level/zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/level/inflate.h"

namespace nw::level {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::uint32_t u16At(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t u32At(const Bytes& b, std::size_t at) { return u16At(b, at) | (u16At(b, at + 2) << 16); }

// LSB-first bit writer for hand-made deflate streams.
struct BitWriter {
  Bytes out;
  int used = 8;
  void put(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      out.back() |= static_cast<std::uint8_t>(((v >> i) & 1) << used);
      ++used;
    }
  }
  // Fixed Huffman codes go out most significant bit first.
  void code(std::uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) put((c >> i) & 1, 1);
  }
};

// A fixed-Huffman block: one zero literal, then `matches` copies of 258 bytes at distance 1.
Bytes zeroBomb(std::size_t matches, bool endOfBlock) {
  BitWriter w;
  w.put(1, 1);      // last block
  w.put(1, 2);      // fixed codes
  w.code(0x30, 8);  // literal 0
  for (std::size_t i = 0; i < matches; ++i) {
    w.code(0xC5, 8);  // length code 285 = 258 bytes
    w.code(0, 5);     // distance code 0 = 1 byte back
  }
  if (endOfBlock) w.code(0, 7);  // code 256
  return w.out;
}

// A fixed block whose first code is a match, with nothing yet to copy from.
Bytes farBack() {
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  w.code(1, 7);  // length code 257
  w.code(0, 5);  // distance 1
  w.code(0, 7);
  return w.out;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32(bytesOf("")), 0u);
  EXPECT_EQ(crc32(bytesOf("abc")), 0x352441C2u);
  EXPECT_EQ(crc32(bytesOf("123456789")), 0xCBF43926u);
}

TEST(DosStamp, TimeAndDateFields) {
  const DosStamp s = dosStamp(2024, 3, 15, 13, 45, 59);
  EXPECT_EQ(s.time, 13 * 2048 + 45 * 32 + 29);
  EXPECT_EQ(s.date, (2024 - 1980) * 512 + 3 * 32 + 15);
}

TEST(WriteZip, OneSmallMemberLayout) {
  const DosStamp stamp = dosStamp(2024, 3, 15, 13, 45, 58);
  const Bytes z = writeZip({{"a.txt", bytesOf("abc")}}, stamp);
  ASSERT_EQ(z.size(), 111u);
  // Local header.
  EXPECT_EQ(u32At(z, 0), 0x04034B50u);
  EXPECT_EQ(u16At(z, 4), 20u);
  EXPECT_EQ(u16At(z, 6), 0x0800u);
  EXPECT_EQ(u16At(z, 8), 0u);
  EXPECT_EQ(u16At(z, 10), stamp.time);
  EXPECT_EQ(u16At(z, 12), stamp.date);
  EXPECT_EQ(u32At(z, 14), 0x352441C2u);
  EXPECT_EQ(u32At(z, 18), 3u);
  EXPECT_EQ(u32At(z, 22), 3u);
  EXPECT_EQ(u16At(z, 26), 5u);
  EXPECT_EQ(u16At(z, 28), 0u);
  EXPECT_EQ(textOf(Bytes(z.begin() + 30, z.begin() + 38)), "a.txtabc");
  // Central directory at 38.
  EXPECT_EQ(u32At(z, 38), 0x02014B50u);
  EXPECT_EQ(u16At(z, 38 + 4), 20u);
  EXPECT_EQ(u16At(z, 38 + 6), 20u);
  EXPECT_EQ(u16At(z, 38 + 8), 0x0800u);
  EXPECT_EQ(u32At(z, 38 + 16), 0x352441C2u);
  EXPECT_EQ(u32At(z, 38 + 42), 0u);
  EXPECT_EQ(textOf(Bytes(z.begin() + 38 + 46, z.begin() + 38 + 51)), "a.txt");
  // End record.
  EXPECT_EQ(u32At(z, 89), 0x06054B50u);
  EXPECT_EQ(u16At(z, 89 + 8), 1u);
  EXPECT_EQ(u16At(z, 89 + 10), 1u);
  EXPECT_EQ(u32At(z, 89 + 12), 51u);
  EXPECT_EQ(u32At(z, 89 + 16), 38u);
  EXPECT_EQ(u16At(z, 89 + 20), 0u);
}

TEST(WriteZip, EmptyListIsOnlyTheEndRecord) {
  const Bytes z = writeZip({});
  ASSERT_EQ(z.size(), 22u);
  EXPECT_EQ(u32At(z, 0), 0x06054B50u);
  for (std::size_t at = 4; at < 22; ++at) EXPECT_EQ(z[at], 0) << at;
  EXPECT_TRUE(readZip(z).entries.empty());
}

TEST(ReadZip, RoundTripKeepsOrderCaseAndUtf8Names) {
  const std::vector<ZipMember> members = {
      {"Info.dat", bytesOf("{}")},         {"Maps/ExpertStandard.dat", bytesOf("[1,2]")},
      {"Ünïcødé ♫.txt", bytesOf("notes")}, {"folder/", {}},
      {"song.egg", Bytes(100000, 7)},
  };
  const Bytes z = writeZip(members);
  const ZipTable t = readZip(z);
  ASSERT_EQ(t.entries.size(), 4u);
  EXPECT_EQ(t.entries[0].first, "info.dat");
  EXPECT_EQ(t.entries[0].second.name, "Info.dat");
  EXPECT_EQ(t.entries[1].first, "expertstandard.dat");
  EXPECT_EQ(t.entries[2].second.name, "Ünïcødé ♫.txt");
  EXPECT_EQ(textOf(readMember(*t.find("expertstandard.dat"))), "[1,2]");
  EXPECT_EQ(readMember(*t.find("song.egg")), members[4].data);
  EXPECT_EQ(t.find("Info.dat"), nullptr);  // look-up is by the lower-cased name
}

TEST(ReadZip, LaterDuplicateReplacesContentAtFirstPosition) {
  const Bytes z =
      writeZip({{"Maps/Info.dat", bytesOf("first")}, {"x.txt", bytesOf("x")}, {"info.dat", bytesOf("second")}});
  const ZipTable t = readZip(z);
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].first, "info.dat");
  EXPECT_EQ(textOf(readMember(t.entries[0].second)), "second");
}

TEST(ReadZip, EndRecordFoundBehindCommentsUpTo69978Bytes) {
  struct Case {
    std::size_t commentLen;
    bool readable;
  };
  for (const Case c : {Case{0, true}, Case{1000, true}, Case{69978, true}, Case{69979, false}, Case{80000, false}}) {
    Bytes z = writeZip({{"a.txt", bytesOf("abc")}});
    const std::size_t n = c.commentLen & 0xFFFF;  // the field holds 16 bits; the bytes are what count
    z[z.size() - 2] = static_cast<std::uint8_t>(n);
    z[z.size() - 1] = static_cast<std::uint8_t>(n >> 8);
    z.insert(z.end(), c.commentLen, 'c');
    if (c.readable) {
      EXPECT_EQ(textOf(readMember(*readZip(z).find("a.txt"))), "abc") << c.commentLen;
    } else {
      try {
        readZip(z);
        ADD_FAILURE() << c.commentLen;
      } catch (const ZipError& e) {
        EXPECT_STREQ(e.what(), "Not a zip file");
      }
    }
  }
}

TEST(ReadZip, BadArchivesGiveClearErrors) {
  const Bytes good = writeZip({{"a.txt", bytesOf("abc")}, {"b.txt", bytesOf("defg")}});
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;  // prefix of the error
  };
  Bytes cdOutside = good;
  cdOutside[good.size() - 6] = 0xFF;  // central directory offset far past the end
  cdOutside[good.size() - 5] = 0xFF;
  Bytes localOutside = good;
  const std::size_t cd = u32At(good, good.size() - 6);
  localOutside[cd + 42 + 2] = 0x7F;  // first member's local header offset past the end
  const Case cases[] = {
      {"empty", {}, "Not a zip file"},
      {"short", bytesOf("PK\x05\x06"), "Not a zip file"},
      {"text", bytesOf(std::string(5000, 'x')), "Not a zip file"},
      {"truncated tail", Bytes(good.begin(), good.end() - 30), "Not a zip file"},
      {"directory outside", cdOutside, "Damaged zip: a record points outside the archive"},
      {"local header outside", localOutside, "Damaged zip: a record points outside the archive"},
  };
  for (const Case& c : cases) {
    try {
      readZip(c.bytes);
      ADD_FAILURE() << c.what;
    } catch (const ZipError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
    }
  }
}

TEST(ReadZip, FewerRecordsThanCountedStopsAtMissingSignature) {
  Bytes z = writeZip({{"a.txt", bytesOf("abc")}, {"b.txt", bytesOf("de")}});
  z[z.size() - 12] = 9;  // total count 9 instead of 2
  const ZipTable t = readZip(z);
  EXPECT_EQ(t.entries.size(), 2u);
}

TEST(ReadZip, MemberDataCutShortByTheArchiveEnd) {
  Bytes z = writeZip({{"a.txt", bytesOf("abcdef")}});
  const std::size_t cd = u32At(z, z.size() - 6);
  z[cd + 20] = 0xFF;  // compressed size 255: runs past the end of the archive
  const ZipTable t = readZip(z);
  EXPECT_EQ(t.find("a.txt")->data.size(), z.size() - 35);
  try {
    readMember(*t.find("a.txt"));
    ADD_FAILURE();
  } catch (const ZipError& e) {
    EXPECT_EQ(std::string(e.what()),
              "a.txt is corrupt: it holds " + std::to_string(z.size() - 35) + " bytes where the zip states 6");
  }
}

// A deflated member made by hand: 517 zero bytes (see zeroBomb), with the CRC-32 and size
// fields of its central record set as given.
Bytes deflatedZeros(std::uint32_t crc, std::uint32_t size) {
  Bytes z = writeZip({{"zeros.bin", zeroBomb(2, true)}, {"ok.txt", bytesOf("fine")}});
  const std::size_t cd = u32At(z, z.size() - 6);
  z[cd + 10] = 8;
  for (int k = 0; k < 4; ++k) {
    z[cd + 16 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
    z[cd + 24 + k] = static_cast<std::uint8_t>(size >> (8 * k));
  }
  return z;
}

TEST(ReadMember, ChecksSizeAndCrcAndNamesTheCorruptMember) {
  const Bytes zeros(517, 0);
  const std::uint32_t crc = crc32(zeros);
  Bytes flipped = writeZip({{"song.egg", bytesOf("OggS-data")}, {"ok.txt", bytesOf("fine")}});
  flipped[30 + 8 + 2] ^= 0x20;  // one bit of song.egg's stored data
  struct Case {
    const char* what;
    Bytes zip;
    std::string member;
    const char* message;  // empty: reads fine
  };
  const Case cases[] = {
      {"deflated, all agrees", deflatedZeros(crc, 517), "zeros.bin", ""},
      {"stored data changed", flipped, "song.egg", "song.egg is corrupt: its CRC-32 does not match the zip's"},
      {"deflated, CRC wrong", deflatedZeros(crc ^ 1, 517), "zeros.bin",
       "zeros.bin is corrupt: its CRC-32 does not match the zip's"},
      {"deflated, longer than stated", deflatedZeros(crc, 516), "zeros.bin",
       "zeros.bin is corrupt: it inflates to more than the 516 bytes the zip states"},
      {"deflated, shorter than stated", deflatedZeros(crc, 600), "zeros.bin",
       "zeros.bin is corrupt: it holds 517 bytes where the zip states 600"},
  };
  for (const Case& c : cases) {
    const ZipTable t = readZip(c.zip);
    EXPECT_EQ(textOf(readMember(*t.find("ok.txt"))), "fine") << c.what;  // the others stay readable
    try {
      const Bytes got = readMember(*t.find(c.member));
      EXPECT_STREQ(c.message, "") << c.what;
      EXPECT_EQ(got, zeros) << c.what;
    } catch (const ZipError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    // Streamed out in pieces, the member passes or fails the same checks.
    Bytes streamed;
    try {
      readMemberTo(*t.find(c.member), kMaxInflatedBytes, [&](std::span<const std::uint8_t> piece) {
        streamed.insert(streamed.end(), piece.begin(), piece.end());
      });
      EXPECT_STREQ(c.message, "") << c.what;
      EXPECT_EQ(streamed, zeros) << c.what;
    } catch (const ZipError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

// Several MiB made of stored blocks of changing bytes and copies from the farthest distance a
// stream may use, so that copies reach back across the points where the streaming inflater
// hands its output out.
TEST(InflateRaw, StreamedOutputEqualsTheWholeAndStaysSmall) {
  BitWriter w;
  std::uint32_t seed = 12345;
  for (int block = 0; block < 400; ++block) {
    w.put(0, 1);  // not last
    w.put(0, 2);  // stored
    w.used = 8;   // to the byte boundary
    // The first block gives the copies their full reach back.
    const std::uint16_t len = block == 0 ? 33000 : 1000;
    for (std::uint32_t v : {static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(~len & 0xFFFF)}) {
      w.out.push_back(static_cast<std::uint8_t>(v));
      w.out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      w.out.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    w.put(block == 399 ? 1 : 0, 1);
    w.put(1, 2);  // fixed codes
    for (int m = 0; m < 30; ++m) {
      w.code(0xC5, 8);  // length 258
      w.code(29, 5);    // distance code 29 ...
      w.put(8191, 13);  // ... 24577 + 8191 = 32768 bytes back
    }
    w.code(0, 7);  // end of block
  }
  const Bytes whole = inflateRaw(w.out, kMaxInflatedBytes);
  ASSERT_GT(whole.size(), 3u << 20);
  Bytes streamed;
  std::size_t largest = 0;
  const std::uint64_t made = inflateRawTo(w.out, kMaxInflatedBytes, [&](std::span<const std::uint8_t> piece) {
    largest = std::max(largest, piece.size());
    streamed.insert(streamed.end(), piece.begin(), piece.end());
  });
  EXPECT_EQ(made, whole.size());
  EXPECT_TRUE(streamed == whole);
  EXPECT_LE(largest, (1u << 20) + 65535u);
  // The cap holds for the stream as a whole, not for each piece.
  EXPECT_THROW(inflateRawTo(w.out, 2u << 20, [](std::span<const std::uint8_t>) {}), InflateTooLarge);
}

TEST(ReadMember, UnknownMethodFailsOnlyWhenRead) {
  Bytes z = writeZip({{"a.txt", bytesOf("abc")}, {"b.txt", bytesOf("def")}});
  const std::size_t cd = u32At(z, z.size() - 6);
  z[cd + 10] = 12;  // bzip2
  const ZipTable t = readZip(z);
  EXPECT_EQ(textOf(readMember(*t.find("b.txt"))), "def");
  try {
    readMember(*t.find("a.txt"));
    ADD_FAILURE();
  } catch (const ZipError& e) {
    EXPECT_STREQ(e.what(), "zip method 12");
  }
}

TEST(InflateRaw, HandMadeStreams) {
  // Stored block "hi", fixed block "hi" with a back reference.
  const Bytes stored = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
  EXPECT_EQ(textOf(inflateRaw(stored, 100)), "hi");
  EXPECT_EQ(inflateRaw(zeroBomb(2, true), 1000), Bytes(1 + 2 * 258, 0));
}

TEST(InflateRaw, BadStreamsFailCleanly) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::size_t cap;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, 100, "Invalid deflate data: unexpected end of data"},
      {"block type 3", {0x07}, 100, "Invalid deflate data: invalid block type"},
      {"stored length check",
       {0x01, 0x02, 0x00, 0x00, 0x00, 'h', 'i'},
       100,
       "Invalid deflate data: stored block length check failed"},
      {"stored block cut short",
       {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'i'},
       100,
       "Invalid deflate data: unexpected end of data"},
      {"no end of block", zeroBomb(3, false), 10000, "Invalid deflate data: unexpected end of data"},
      {"distance before the start", farBack(), 100, "Invalid deflate data: distance too far back"},
      {"over the cap", zeroBomb(1000, true), 1000, "Zip member too large"},
  };
  for (const Case& c : cases) {
    try {
      inflateRaw(c.bytes, c.cap);
      ADD_FAILURE() << c.what;
    } catch (const ZipError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
    }
  }
}

TEST(ReadMember, DeflateBombStopsAtTheCap) {
  // About 2 MB that would inflate to 300 MB.
  const Bytes bomb = zeroBomb((300u << 20) / 258, true);
  Bytes z = writeZip({{"song.egg", bomb}});
  const std::size_t cd = u32At(z, z.size() - 6);
  z[cd + 10] = 8;
  struct Case {
    const char* what;
    std::optional<std::uint32_t> statedSize;  // none: an entry made by hand, without one
    const char* message;
  };
  const Case cases[] = {
      // Refused from the stated size, before any inflating.
      {"states its size", 300u << 20, "song.egg: Zip member too large: it inflates to more than 256 MB"},
      // The inflater stops at the stated size, or at the cap when there is none.
      {"states a small size", 1000, "song.egg is corrupt: it inflates to more than the 1000 bytes the zip states"},
      {"states nothing", std::nullopt, "song.egg: Zip member too large: it inflates to more than 256 MB"},
  };
  for (const Case& c : cases) {
    ZipEntry entry = *readZip(z).find("song.egg");
    entry.inflatedSize = c.statedSize;
    entry.storedCrc.reset();
    try {
      readMember(entry);
      ADD_FAILURE() << c.what;
    } catch (const ZipError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace nw::level
