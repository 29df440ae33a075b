// The core's song tag reader over tags built byte by byte: the forms FFmpeg's muxers do not
// write (ID3v2.2, unsynchronisation, extended headers, frame flags, compressed frames, plain
// sizes in v2.4, pages split across Ogg packets, MP4 boxes of every size form, a WAV "id3 "
// chunk). The files FFmpeg makes are read in tests/native/song_tags_test.cpp.
#include "core/level/song_tags.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nw::level {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A string literal ends at its first zero byte when it becomes a string_view, so zeros inside test
// data are written as byte lists such as {0} and joined with cat.
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Joins the parts into a new vector, so a caller may assign the result to one of its own parts, as
// id3v1 does. Among the parts, {0} is one zero byte, while Bytes(20, 0) is twenty.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Most significant byte first, as ID3v2.3 frames, FLAC pictures and MP4 boxes store their sizes.
Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}
// Least significant byte first, as Vorbis comments, Ogg pages and RIFF chunks store their numbers.
// The comments keep this order even inside a FLAC file.
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
// Seven bits to a byte with the top bit clear, so 255 becomes 00 00 01 7F and 256 becomes 00 00 02
// 00. Bits above the lowest 28 are lost.
Bytes syncsafe(std::uint32_t v) {
  return {static_cast<std::uint8_t>((v >> 21) & 0x7F), static_cast<std::uint8_t>((v >> 14) & 0x7F),
          static_cast<std::uint8_t>((v >> 7) & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
}

// ---- ID3 ----

Bytes id3(int version, std::uint8_t flags, const Bytes& body) {
  // The size leaves out the ten header bytes. It is taken from the body as passed in, so a body
  // that was unsynchronised first is counted with its added zeros.
  return cat({b("ID3"),
              {static_cast<std::uint8_t>(version), 0, flags},
              syncsafe(static_cast<std::uint32_t>(body.size())),
              body});
}
// Version 2.2 has three-letter frame names, a 24-bit size and no flag bytes, which makes a header
// of six bytes instead of ten.
Bytes frame22(std::string_view id, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  return cat({b(id),
              {static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
              data});
}
Bytes frame23(std::string_view id, const Bytes& data, std::uint8_t format = 0) {
  // The size is a plain 32-bit number. One case below puts such a frame into a v2.4 tag on
  // purpose, where a syncsafe size is the rule.
  return cat({b(id), be32(static_cast<std::uint32_t>(data.size())), {0, format}, data});
}
Bytes frame24(std::string_view id, const Bytes& data, std::uint8_t format = 0) {
  // Differs from frame23 in the syncsafe size alone. Extra bytes that `format` announces, such as
  // a group byte or a data length, are passed at the front of `data` and so count towards the
  // size.
  return cat({b(id), syncsafe(static_cast<std::uint32_t>(data.size())), {0, format}, data});
}
// Every FF followed by a 00, as an unsynchronising writer does.
Bytes unsynchronised(const Bytes& in) {
  // The bytes 00 FF FF become 00 FF 00 FF 00, so three bytes grow to five. Where this is applied
  // matters: around a whole v2.3 body the frame sizes inside still count the original bytes, while
  // on the data of a v2.4 frame the size counts the added zeros too.
  Bytes out;
  for (const std::uint8_t c : in) {
    out.push_back(c);
    if (c == 0xFF) out.push_back(0);
  }
  return out;
}
Bytes zlibbed(const Bytes& in) {
  // compressBound gives the largest size the result may need; compress then sets n to the bytes
  // really used, and the resize drops the rest. The check is an EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  Bytes out(n);
  EXPECT_EQ(compress(out.data(), &n, in.data(), static_cast<uLong>(in.size())), Z_OK);
  out.resize(n);
  return out;
}
Bytes id3v1(std::string_view title, std::string_view artist) {
  Bytes tag = b("TAG");
  for (std::string_view field : {title, artist}) {
    // A text field is exactly 30 bytes, filled up with zeros and cut without regard to characters.
    // A title of 28 letters and a three-byte note sign is 31 bytes, so two bytes of a broken
    // character stay at the end, which the last case expects the reader to drop.
    Bytes f(30, 0);
    std::copy_n(field.begin(), std::min<std::size_t>(field.size(), f.size()), f.begin());
    tag = cat({tag, f});
  }
  // The marker and two fields make 63 bytes; zeros fill the remaining fields up to the fixed 128.
  tag.resize(128, 0);
  return tag;
}

const Bytes kAudio(400, 0x55);  // stands for MPEG frames after the tag

// The last four bytes are the surrogate pair D834 DD1E, low byte first: 0x10000 + (0x34 << 10) +
// 0x11E = 0x1D11E.
const Bytes kUtf16LeCafe = {0xFF, 0xFE, 'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0x34, 0xD8, 0x1E, 0xDD};  // "Café𝄞"
// Has no closing zeros, so its case also covers a text that runs to the very end of its frame.
const Bytes kUtf16BeBand = {0xFE, 0xFF, 0, 'B', 0, 'a', 0, 'n', 0, 'd'};

// An empty title or artist is an expectation too: the reader must return nothing for it.
struct TextCase {
  const char* what;
  Bytes file;
  std::string title, artist;
};

// The first byte of a text frame names its encoding: 0 is Latin-1, 1 is UTF-16 with a BOM, 2 is
// big-endian UTF-16 without one and 3 is UTF-8.
TEST(SongTagsReader, Id3Texts) {
  const Bytes ff = {0xFF, 0xFF};  // "ÿÿ" in Latin-1: each FF is followed by a 00 once unsynchronised
  // With its encoding byte the frame holds 256 bytes, so its plain size is 00 00 01 00. Read as
  // syncsafe that would be 128, which ends in the middle of the title and misses the artist frame
  // behind it.
  const Bytes title255(255, 'x');
  // The two extended headers count their size differently: in v2.3 the 6 leaves out the four size
  // bytes, in v2.4 it includes them. The frame flags also depend on the version: in v2.3, 0x80 is
  // compressed and 0x40 encrypted, while in v2.4, 0x43 joins group, unsynchronised and data
  // length, and 0x09 joins compressed and data length.
  const TextCase cases[] = {
      {"v2.3 Latin-1",
       cat({id3(3, 0, cat({frame23("TIT2", cat({{0}, b("Caf\xE9")})), frame23("TPE1", cat({{0}, b("Band")}))})),
            kAudio}),
       "Caf\u00e9", "Band"},
      {"v2.3 UTF-16 with a little-endian BOM and a surrogate pair",
       cat({id3(3, 0, frame23("TIT2", cat({{1}, kUtf16LeCafe, {0, 0}}))), kAudio}), "Caf\u00e9\U0001D11E", ""},
      {"v2.3 UTF-16 with a big-endian BOM", cat({id3(3, 0, frame23("TPE1", cat({{1}, kUtf16BeBand}))), kAudio}), "",
       "Band"},
      {"v2.4 UTF-16BE without BOM", cat({id3(4, 0, frame24("TIT2", {2, 0, 'T', 0, 'u', 0, 'n', 0, 'e'})), kAudio}),
       "Tune", ""},
      {"v2.4 UTF-8, the first of several values",
       cat({id3(4, 0, frame24("TIT2", cat({{3}, b("Bj\xC3\xB6rk"), {0}, b("Other")}))), kAudio}), "Bj\u00f6rk", ""},
      {"v2.4 invalid UTF-8 is replaced", cat({id3(4, 0, frame24("TPE1", {3, 'A', 0xC3, 'B'})), kAudio}), "",
       "A\uFFFDB"},
      {"v2.3 unsynchronised tag with an extended header",
       cat({id3(3, 0xC0,
                unsynchronised(cat({be32(6),
                                    {0, 0, 0, 0, 0, 0},
                                    frame23("TIT2", cat({{0}, ff})),
                                    frame23("TPE1", cat({{0}, b("Band")}))}))),
            kAudio}),
       "\u00ff\u00ff", "Band"},
      {"v2.4 unsynchronised frame with a group byte and a data length",
       cat({id3(4, 0,
                cat({frame24("TIT2", cat({{7}, syncsafe(3), unsynchronised(cat({{0}, ff}))}), 0x43),
                     frame24("TPE1", cat({{0}, b("Band")}))})),
            kAudio}),
       "\u00ff\u00ff", "Band"},
      {"v2.4 unsynchronised tag", cat({id3(4, 0x80, frame24("TIT2", unsynchronised(cat({{0}, ff})))), kAudio}),
       "\u00ff\u00ff", ""},
      {"v2.4 extended header",
       cat({id3(4, 0x40, cat({syncsafe(6), {1, 0}, frame24("TIT2", cat({{0}, b("Tune")}))})), kAudio}), "Tune", ""},
      {"v2.4 frame with a plain 32-bit size",
       cat({id3(4, 0, cat({frame23("TIT2", cat({{0}, title255})), frame24("TPE1", cat({{0}, b("Band")}))})), kAudio}),
       std::string(255, 'x'), "Band"},
      {"v2.3 compressed frame",
       cat({id3(3, 0, frame23("TIT2", cat({be32(5), zlibbed(cat({{0}, b("Tune")}))}), 0x80)), kAudio}), "Tune", ""},
      {"v2.4 compressed frame",
       cat({id3(4, 0, frame24("TIT2", cat({syncsafe(5), zlibbed(cat({{0}, b("Tune")}))}), 0x09)), kAudio}), "Tune", ""},
      {"v2.3 encrypted frame is passed over",
       cat({id3(3, 0,
                cat({frame23("TIT2", cat({{0x80}, b("\x01secret")}), 0x40), frame23("TPE1", cat({{0}, b("Band")}))})),
            kAudio}),
       "", "Band"},
      {"v2.2",
       cat({id3(2, 0, cat({frame22("TT2", cat({{0}, b("Tune")})), frame22("TP1", cat({{0}, b("Band")}))})), kAudio}),
       "Tune", "Band"},
      {"v2.2 album artist", cat({id3(2, 0, frame22("TP2", cat({{0}, b("Crew")}))), kAudio}), "", "Crew"},
      {"the artist before the album artist",
       cat({id3(3, 0, cat({frame23("TPE2", cat({{0}, b("Crew")})), frame23("TPE1", cat({{0}, b(" Band ")}))})),
            kAudio}),
       "", "Band"},
      {"blank texts are empty", cat({id3(3, 0, frame23("TIT2", cat({{0}, b(" \t ")}))), kAudio}), "", ""},
      {"padding ends the frames",
       cat({id3(3, 0,
                cat({frame23("TIT2", cat({{0}, b("Tune")})), Bytes(20, 0), frame23("TPE1", cat({{0}, b("Band")}))})),
            kAudio}),
       "Tune", ""},
      {"a second tag after the first",
       cat({id3(3, 0, frame23("TIT2", cat({{0}, b("Tune")}))), id3(4, 0, frame24("TPE1", cat({{3}, b("Band")}))),
            kAudio}),
       "Tune", "Band"},
      {"ID3v1 only", cat({kAudio, id3v1("Old Tune", "Old Band")}), "Old Tune", "Old Band"},
      {"ID3v1 fills in what ID3v2 lacks",
       cat({id3(3, 0, frame23("TIT2", cat({{0}, b("Tune")}))), kAudio, id3v1("Old Tune", "Old Band")}), "Tune",
       "Old Band"},
      {"a compressed v2.2 tag leaves ID3v1",
       cat({id3(2, 0x40, frame22("TT2", cat({{0}, b("Tune")}))), kAudio, id3v1("T", "")}), "T", ""},
      {"ID3v1 in Latin-1", cat({kAudio, id3v1("Caf\xE9", "")}), "Caf\u00e9", ""},
      {"ID3v1 in UTF-8", cat({kAudio, id3v1("Caf\xC3\xA9", "")}), "Caf\u00e9", ""},
      {"ID3v1 in UTF-8 cut inside its last character", cat({kAudio, id3v1(std::string(28, 'x') + "\xE2\x99\xAB", "")}),
       std::string(28, 'x'), ""},
  };
  // None of these files holds a picture, so one turning up means that other bytes were taken for
  // it.
  for (const TextCase& c : cases) {
    const SongTags t = readSongTags(c.file);
    EXPECT_EQ(t.title, c.title) << c.what;
    EXPECT_EQ(t.artist, c.artist) << c.what;
    EXPECT_TRUE(t.picture.empty()) << c.what;
  }
}

// ---- FLAC, Ogg ----

Bytes vorbisComments(std::initializer_list<std::string_view> entries) {
  // A vendor text, the number of entries, then the entries, with a length before each text. The
  // packet marks that Ogg Vorbis and Opus put in front are added by the callers, because FLAC and
  // Speex use this block bare.
  Bytes out = cat({le32(4), b("test"), le32(static_cast<std::uint32_t>(entries.size()))});
  for (std::string_view e : entries) out = cat({out, le32(static_cast<std::uint32_t>(e.size())), b(e)});
  return out;
}
Bytes flacPicture(std::uint32_t type, const Bytes& data) {
  // Type 3 is the front cover and 4 the back cover. The block says image/png and 1 x 1 pixels
  // whatever `data` holds, so a test that depends on format or size tells whether the reader looks
  // at the picture's own bytes.
  return cat({be32(type), be32(9), b("image/png"), be32(4), b("desc"), be32(1), be32(1), be32(24), be32(0),
              be32(static_cast<std::uint32_t>(data.size())), data});
}
Bytes flacBlock(std::uint8_t type, const Bytes& body, bool last = false) {
  // The top bit of the first byte marks the last block before the audio, so a closing comment
  // block (type 4) starts with 0x84. The length has 24 bits and leaves out this four-byte header.
  const auto n = static_cast<std::uint32_t>(body.size());
  return cat({{static_cast<std::uint8_t>(type | (last ? 0x80 : 0)), static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
              body});
}
const Bytes kStreamInfo(34, 0x11);
// STREAMINFO comes first, as FLAC requires, and 200 bytes of FF follow in place of audio. The
// caller must mark its final block as last, or the reader would go on to take those bytes for
// another block.
Bytes flac(std::initializer_list<Bytes> blocks) {
  return cat({b("fLaC"), flacBlock(0, kStreamInfo), cat(blocks), Bytes(200, 0xFF)});
}

std::string base64(const Bytes& in) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // Three bytes make one 24-bit number, read out as four digits of six bits. Missing bytes count
    // as zero and their digits become '=': the single byte 4D gives 19, 16 and two fillers, so
    // "TQ==".
    const std::uint32_t v =
        in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? digits[v & 63] : '=';
  }
  return out;
}

// The packets of one logical stream as pages of at most `segmentsPerPage` lacing values, so that
// a packet runs on over several pages.
Bytes oggStream(std::uint32_t serial, const std::vector<Bytes>& packets, std::size_t segmentsPerPage = 255) {
  std::vector<std::uint8_t> lacing;
  Bytes data;
  for (const Bytes& p : packets) {
    // Splits a packet length into lacing values: 600 becomes 255, 255, 90. A value below 255 ends
    // the packet, so a length of exactly 255 needs a 0 after it, and the check after the push
    // keeps n from going below zero.
    for (std::size_t n = p.size();; n -= 255) {
      lacing.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(n, 255)));
      if (n < 255) break;
    }
    data = cat({data, p});
  }
  Bytes out;
  // `used` counts lacing values and `dataAt` counts data bytes already placed on pages; both must
  // advance together, or a page would carry bytes that its table does not describe.
  std::size_t used = 0, dataAt = 0;
  bool continued = false;
  for (std::uint32_t page = 0; used < lacing.size(); ++page) {
    const std::size_t n = std::min(segmentsPerPage, lacing.size() - used);
    std::size_t bodyBytes = 0;
    for (std::size_t i = used; i < used + n; ++i) bodyBytes += lacing[i];
    // Bit 1 says that the page begins inside a packet, bit 2 that it is the first page of the
    // stream. The checksum written below stays zero, so these pages can be read only by a reader
    // that does not insist on it.
    const std::uint8_t type = static_cast<std::uint8_t>((continued ? 1 : 0) | (page == 0 ? 2 : 0));
    out = cat({out,
               b("OggS"),
               {0, type},
               Bytes(8, 0),
               le32(serial),
               le32(page),
               le32(0),
               {static_cast<std::uint8_t>(n)},
               Bytes(lacing.begin() + static_cast<std::ptrdiff_t>(used),
                     lacing.begin() + static_cast<std::ptrdiff_t>(used + n)),
               Bytes(data.begin() + static_cast<std::ptrdiff_t>(dataAt),
                     data.begin() + static_cast<std::ptrdiff_t>(dataAt + bodyBytes))});
    // A page that ends on a 255 has not finished its packet, so the next page must be flagged as
    // continuing it.
    continued = lacing[used + n - 1] == 255;
    used += n;
    dataAt += bodyBytes;
  }
  return out;
}

// The first packet of a stream tells the codec; the reader needs it to know what the comment
// packet after it looks like.
const Bytes kVorbisId = cat({b("\x01vorbis"), Bytes(23, 1)});
const Bytes kAudioPacket(100, 0x42);

// ---- MP4 ----

Bytes box(std::string_view type, const Bytes& body) {
  // The size includes the box's own eight bytes of size and type, so a box around four bytes says
  // 12.
  return cat({be32(static_cast<std::uint32_t>(body.size() + 8)), b(type), body});
}
// The type number gives the form of the value: 1 is UTF-8, 2 is UTF-16, 13 is JPEG and 14 is PNG.
// The zero after it is the locale.
Bytes dataBox(std::uint32_t type, const Bytes& value) { return box("data", cat({be32(type), be32(0), value})); }
Bytes hdlr() { return box("hdlr", cat({Bytes(8, 0), b("mdir"), Bytes(13, 0)})); }
// With moovFirst false the reader has to step over the audio box to reach the tags.
Bytes m4a(const Bytes& moov, bool moovFirst = true) {
  const Bytes ftyp = box("ftyp", cat({b("M4A "), be32(0), b("isomM4A ")}));
  const Bytes mdat = box("mdat", Bytes(300, 0x21));
  return moovFirst ? cat({ftyp, moov, mdat}) : cat({ftyp, mdat, moov});
}
// Nests the list as moov, udta, meta, ilst. The four zero bytes are the version and flags of meta,
// which one case below leaves out.
Bytes ilstIn(const Bytes& ilst) {
  return box("moov", box("udta", box("meta", cat({be32(0), hdlr(), box("ilst", ilst)}))));
}

// ---- WAV ----

Bytes chunk(std::string_view id, const Bytes& body) {
  // The size does not count the padding byte that follows an odd body. "Björk" with its closing
  // zero is 7 bytes, so the chunk says 7 and takes up 8 after its header.
  Bytes out = cat({b(id), le32(static_cast<std::uint32_t>(body.size())), body});
  if (body.size() % 2) out.push_back(0);
  return out;
}
Bytes wav(std::initializer_list<Bytes> chunks) {
  // The RIFF size counts from "WAVE" on. The chunks under test stand before the audio data.
  const Bytes body = cat({b("WAVE"), chunk("fmt ", Bytes(16, 1)), cat(chunks), chunk("data", Bytes(101, 0))});
  return cat({b("RIFF"), le32(static_cast<std::uint32_t>(body.size())), body});
}

TEST(SongTagsReader, ContainerTexts) {
  // The album artist is listed ahead of the artist, so a reader that took the first match would
  // return "Crew".
  const Bytes comments = vorbisComments({"Title=Tune", "ALBUM ARTIST=Crew", "artist=Band"});
  // The long entry makes the packet span several pages at three lacing values to a page, and the
  // title behind it can be found only by joining them.
  const Bytes bigComments = vorbisComments({std::string("COMMENT=") + std::string(2000, 'c'), "TITLE=Long Tune"});
  const Bytes plainMeta = box("meta", cat({be32(0), box("ilst", box("\xA9nam", dataBox(1, b("Tune"))))}));
  // Some literals are split, as in "\xA9" "ART", because a hex escape takes in all hex digits that
  // follow and would swallow the A. In the 64-bit box the size field holds 1, and the real size,
  // with a header of 16 bytes, comes after the type.
  const TextCase cases[] = {
      {"FLAC comments, keys of any case", flac({flacBlock(4, comments, true)}), "Tune", "Band"},
      {"FLAC album artist forms", flac({flacBlock(4, vorbisComments({"album_artist=Crew"}), true)}), "", "Crew"},
      {"FLAC after an ID3v2 tag",
       cat({id3(3, 0, frame23("TPE1", cat({{0}, b("Band")}))),
            flac({flacBlock(4, vorbisComments({"TITLE=Tune"}), true)})}),
       "Tune", "Band"},
      {"Ogg Vorbis, comments over three pages",
       cat({oggStream(7, {kVorbisId, cat({b("\x03vorbis"), bigComments, {1}}), kAudioPacket}, 3)}), "Long Tune", ""},
      {"Ogg with another stream ahead of the audio",
       cat({oggStream(1, {b("\x80theora-header"), b("more")}),
            oggStream(2, {kVorbisId, cat({b("\x03vorbis"), comments})})}),
       "Tune", "Band"},
      {"Ogg with damage between pages",
       cat({oggStream(3, {kVorbisId}), b("junk between pages"), oggStream(3, {cat({b("\x03vorbis"), comments})})}),
       "Tune", "Band"},
      {"Opus", oggStream(5, {cat({b("OpusHead"), Bytes(11, 1)}), cat({b("OpusTags"), comments})}), "Tune", "Band"},
      {"Speex", oggStream(5, {cat({b("Speex   "), Bytes(72, 1)}), comments}), "Tune", "Band"},
      {"FLAC in Ogg",
       oggStream(9, {cat({b("\x7F"
                            "FLAC"),
                          {1, 0, 0, 2},
                          b("fLaC"),
                          flacBlock(0, kStreamInfo)}),
                     flacBlock(4, comments, true)}),
       "Tune", "Band"},
      {"MP4 ilst",
       m4a(ilstIn(cat({box("\xA9nam", dataBox(1, b("Tune"))), box("\xA9"
                                                                  "ART",
                                                                  dataBox(1, b("Band")))}))),
       "Tune", "Band"},
      {"MP4 moov after the audio, UTF-16 artist",
       m4a(ilstIn(cat({box("aART", dataBox(2, {0, 'C', 0, 'r', 0, 'e', 0, 'w'}))})), false), "", "Crew"},
      {"MP4 meta without version, under moov",
       m4a(box("moov", box("meta", cat({hdlr(), box("ilst", box("\xA9nam", dataBox(1, b("Tune"))))})))), "Tune", ""},
      {"MP4 box with a 64-bit size",
       m4a(cat({be32(1), b("moov"), be32(0), be32(static_cast<std::uint32_t>(16 + plainMeta.size())), plainMeta})),
       "Tune", ""},
      {"MP4 QuickTime user data text",
       m4a(box("moov", box("udta", box("\xA9nam", cat({{0, 4, 0x55, 0xC4}, b("Tune")}))))), "Tune", ""},
      {"WAV INFO, Latin-1 and UTF-8, odd sizes",
       wav({chunk("LIST",
                  cat({b("INFO"), chunk("INAM", b("Caf\xE9")), chunk("IART", cat({b("Bj\xC3\xB6rk"), {0}}))}))}),
       "Caf\u00e9", "Bj\u00f6rk"},
      {"WAV id3 chunk", wav({chunk("id3 ", id3(3, 0, frame23("TIT2", cat({{0}, b("Tune")}))))}), "Tune", ""},
  };
  for (const TextCase& c : cases) {
    const SongTags t = readSongTags(c.file);
    EXPECT_EQ(t.title, c.title) << c.what;
    EXPECT_EQ(t.artist, c.artist) << c.what;
  }
}

// The first bytes of a PNG and of a baseline JPEG that state their size, as the reader checks it.
Bytes pngHead(std::uint32_t width, std::uint32_t height) {
  // The 13 is the length of the IHDR body: width and height of four bytes each, then the five
  // bytes added at the end. Neither a checksum nor image data follows.
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
  return cat({out, {8, 2, 0, 0, 0}});
}
Bytes jpegHead(std::uint32_t width, std::uint32_t height, std::uint8_t frameMarker = 0xC0) {
  // The APP0 segment, whose length of 4 includes the length field itself, has to be skipped to
  // reach the frame header. There the height stands before the width, both in 16 bits. The marker
  // 0xC0 means baseline and 0xC2 progressive.
  return {0xFF,
          0xD8,
          0xFF,
          0xE0,
          0,
          4,
          'J',
          'F',
          0xFF,
          frameMarker,
          0,
          11,
          8,
          static_cast<std::uint8_t>(height >> 8),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(width),
          1,
          1,
          0x11,
          0};
}

TEST(SongTagsReader, PicturesAndTheFrontCover) {
  // Both start with a real header because the reader drops pictures whose stated size it cannot
  // accept; the texts behind it let the test tell which one was chosen.
  const Bytes front = cat({pngHead(2, 2), b("PNG front")}), back = cat({jpegHead(2, 2), b("back")});
  // The encoding byte goes before the MIME type and the rest after the picture type, so the case
  // takes this apart. The text ends with two zeros after the high byte of 'd', so stopping at the
  // first zero byte would put stray bytes ahead of the picture.
  const Bytes utf16Description = {1, 0xFF, 0xFE, 'd', 0, 0, 0};  // after the encoding byte
  struct Case {
    const char* what;
    Bytes file;
    Bytes picture;
  };
  // MP4 covers carry no front or back mark, so the first one is expected there, even though it is
  // the back picture.
  const Case cases[] = {
      {"APIC: the front cover over a back cover ahead of it",
       cat({id3(3, 0,
                cat({frame23("APIC", cat({{0}, b("image/jpeg"), {0, 4, 'x', 0}, back})),
                     frame23("APIC", cat({{utf16Description[0]},
                                          b("image/png"),
                                          {0, 3},
                                          Bytes(utf16Description.begin() + 1, utf16Description.end()),
                                          front}))})),
            kAudio}),
       front},
      {"APIC: any picture without a front cover",
       cat({id3(4, 0, frame24("APIC", cat({{3}, b("image/jpeg"), {0, 0, 0}, back}))), kAudio}), back},
      {"APIC: a link is no picture",
       cat({id3(3, 0,
                cat({frame23("APIC", cat({{0}, b("-->"), {0, 3, 0}, b("http://x")})),
                     frame23("APIC", cat({{0}, b("image/jpeg"), {0, 4, 0}, back}))})),
            kAudio}),
       back},
      {"PIC of v2.2", cat({id3(2, 0, frame22("PIC", cat({{0}, b("PNG"), {3}, b("d"), {0}, front}))), kAudio}), front},
      {"FLAC PICTURE blocks", flac({flacBlock(6, flacPicture(4, back)), flacBlock(6, flacPicture(3, front), true)}),
       front},
      {"Ogg METADATA_BLOCK_PICTURE",
       oggStream(4, {kVorbisId, cat({b("\x03vorbis"),
                                     vorbisComments({"METADATA_BLOCK_PICTURE=" + base64(flacPicture(3, front))})})}),
       front},
      {"Opus METADATA_BLOCK_PICTURE that is no base64",
       oggStream(4, {cat({b("OpusHead"), Bytes(11, 1)}),
                     cat({b("OpusTags"), vorbisComments({"metadata_block_picture=%%%%"})})}),
       {}},
      {"MP4 covr", m4a(ilstIn(box("covr", cat({dataBox(13, back), dataBox(14, front)})))), back},
  };
  for (const Case& c : cases) {
    const SongTags t = readSongTags(c.file);
    EXPECT_EQ(t.picture, c.picture) << c.what;
  }
}

TEST(SongTagsReader, PicturesAboveTheCapArePassedOver) {
  // `big` is over the cap by the length of its PNG header. It is marked as the front cover and
  // comes first, so getting `small` shows that the reader moves on to the next picture rather than
  // giving up.
  const Bytes big = cat({pngHead(2, 2), Bytes(kMaxSongPictureBytes, 0x89)}), small = cat({pngHead(2, 2), b("small")});
  const SongTags t = readSongTags(cat({id3(3, 0,
                                           cat({frame23("APIC", cat({{0}, b("image/png"), {0, 3, 0}, big})),
                                                frame23("APIC", cat({{0}, b("image/png"), {0, 4, 0}, small}))})),
                                       kAudio}));
  EXPECT_EQ(t.picture, small);
}

// A picture is judged by the size it states before any decoder sees it: a few hundred bytes may
// claim 28000 x 28000 pixels, which a progressive JPEG decoder would set aside gigabytes for.
TEST(SongTagsReader, PicturesAreJudgedByTheirStatedSize) {
  // The four wrappers put the same bytes into each container with a fixed type label, JPEG here
  // and in MP4, PNG in FLAC and Ogg. The label is therefore wrong in some cases, and the verdict
  // must not depend on it.
  const auto inId3 = [](const Bytes& picture) {
    return cat({id3(3, 0, frame23("APIC", cat({{0}, b("image/jpeg"), {0, 3, 0}, picture}))), kAudio});
  };
  const auto inFlac = [](const Bytes& picture) { return flac({flacBlock(6, flacPicture(3, picture), true)}); };
  const auto inOgg = [](const Bytes& picture) {
    return oggStream(
        4, {kVorbisId,
            cat({b("\x03vorbis"), vorbisComments({"METADATA_BLOCK_PICTURE=" + base64(flacPicture(3, picture))})})});
  };
  const auto inM4a = [](const Bytes& picture) { return m4a(ilstIn(box("covr", dataBox(13, picture)))); };
  struct Case {
    const char* what;
    Bytes picture;
    bool taken;
  };
  // Between them the PNG cases take 36 million pixels and refuse 900 million; the exact limit is
  // not tested here.
  const Case cases[] = {
      {"a baseline JPEG of 512 x 512", jpegHead(512, 512), true},
      {"a progressive JPEG claiming 28000 x 28000", jpegHead(28000, 28000, 0xC2), false},
      {"a baseline JPEG claiming 28000 x 28000", jpegHead(28000, 28000), false},
      {"a PNG of 6000 x 6000", pngHead(6000, 6000), true},
      {"a PNG claiming 30000 x 30000", pngHead(30000, 30000), false},
      {"a PNG claiming 0 x 10", pngHead(0, 10), false},
      {"a JPEG that states its height after its data", jpegHead(512, 0), false},
      {"bytes of no known picture format", b("not a picture at all"), false},
  };
  for (const Case& c : cases) {
    // The zeros behind the header are no image data, so a picture that is taken was accepted for
    // its header alone.
    const Bytes picture = cat({c.picture, Bytes(64, 0)});
    for (const auto& [container, file] : {std::pair{"ID3", inId3(picture)}, std::pair{"FLAC", inFlac(picture)},
                                          std::pair{"Ogg", inOgg(picture)}, std::pair{"MP4", inM4a(picture)}})
      EXPECT_EQ(readSongTags(file).picture.empty(), !c.taken) << c.what << " in " << container;
  }
}

// A file cut anywhere keeps what was read before the cut and no more.
TEST(SongTagsReader, DamageKeepsWhatCameBefore) {
  // The cut of 300 bytes removes the 200 bytes after the blocks and the last 100 of the 529-byte
  // picture. The title block lies whole before it, and the picture block now states more bytes
  // than are left, so it is dropped entirely rather than kept in part.
  const Bytes file = flac({flacBlock(4, vorbisComments({"TITLE=Tune"})),
                           flacBlock(6, flacPicture(3, cat({pngHead(2, 2), Bytes(500, 7)})), true)});
  const SongTags cut = readSongTags(std::span(file).first(file.size() - 300));
  EXPECT_EQ(cut.title, "Tune");
  EXPECT_TRUE(cut.picture.empty());
  // Bare signatures with nothing behind them, and sizes far beyond the end: the RIFF size is all
  // FF, and "xxxx" read as an MP4 box size is about two billion.
  for (const Bytes& nothing : {Bytes{}, b("ID3"), b("fLaC"), b("OggS"), b("RIFF\xFF\xFF\xFF\xFFWAVE"), b("xxxxftyp")}) {
    const SongTags t = readSongTags(nothing);
    EXPECT_TRUE(t.title.empty() && t.artist.empty() && t.picture.empty());
  }
}

}  // namespace
}  // namespace nw::level
