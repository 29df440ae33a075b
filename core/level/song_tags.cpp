// Reads a song's tags: leading ID3v2 tags first, then the container found after them (FLAC,
// Ogg, RIFF WAVE or MP4), then an ID3v1 tag at the end for what is still missing.
//
// Ogg: pages ("OggS", 27-byte header, lacing table) of the first audio stream are joined into
// packets; its identification packet says the codec, the next packet(s) hold the comments.
// FLAC: metadata blocks (a byte of last-flag and type, a 24-bit length) until the last one.
// MP4: boxes (32-bit size, type; size 1 means a 64-bit size follows, 0 means to the end) along
// moov/udta/meta/ilst, with each item's value in its "data" box. WAV: RIFF chunks (id, 32-bit
// little-endian size, a pad byte after an odd size), with LIST/INFO and "id3 " read.
#include "core/level/song_tags.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/level/tag_fields.h"

namespace nw::level {

using namespace tags;

namespace {

// A file may carry several ID3v2 tags one after another; more than a few is damage.
constexpr int kMaxLeadingId3Tags = 4;

// ---- Ogg ----

constexpr std::size_t kOggPageHeaderBytes = 27;
// The comment packet carries a base64 picture: a third larger than the largest picture taken.
constexpr std::size_t kMaxOggPacketBytes = kMaxSongPictureBytes + kMaxSongPictureBytes / 2 + (std::size_t{1} << 20);
// Streams a file may start before its audio stream's comments are read (video, skeleton, ...).
constexpr std::size_t kMaxOggStreams = 8;
// FLAC in Ogg carries one metadata block per packet after the first.
constexpr int kMaxOggFlacBlocks = 64;

enum class OggCodec { Unknown, Vorbis, Opus, Speex, Flac };

struct OggStream {
  std::uint32_t serial = 0;
  OggCodec codec = OggCodec::Unknown;
  int packets = 0;  // packets finished so far
  bool done = false;
  std::vector<std::uint8_t> packet;  // the packet being joined
};

OggCodec oggCodec(ByteView first) {
  if (startsWith(first, "\x01vorbis")) return OggCodec::Vorbis;
  if (startsWith(first, "OpusHead")) return OggCodec::Opus;
  if (startsWith(first, "Speex   ")) return OggCodec::Speex;
  if (startsWith(first, "\177FLAC")) return OggCodec::Flac;
  return OggCodec::Unknown;
}

// One whole packet of the stream; true when the stream's comments have been read.
bool takeOggPacket(OggStream& s, TagFields& fields) {
  const ByteView p = s.packet;
  const int index = s.packets++;
  if (index == 0) {
    s.codec = oggCodec(p);
    return false;
  }
  switch (s.codec) {
    case OggCodec::Vorbis:
      if (startsWith(p, "\x03vorbis")) readVorbisComments(p.subspan(7), fields);
      return true;
    case OggCodec::Opus:
      if (startsWith(p, "OpusTags")) readVorbisComments(p.subspan(8), fields);
      return true;
    case OggCodec::Speex:
      readVorbisComments(p, fields);
      return true;
    case OggCodec::Flac: {
      if (p.size() < 4) return true;
      const ByteView body = p.subspan(4);
      if ((p[0] & 0x7F) == 4) readVorbisComments(body, fields);
      if ((p[0] & 0x7F) == 6) readFlacPicture(body, fields);
      return (p[0] & 0x80) || index >= kMaxOggFlacBlocks;
    }
    case OggCodec::Unknown:
      return false;
  }
  return true;
}

void readOgg(ByteView b, TagFields& fields) {
  std::vector<OggStream> streams;
  std::size_t at = 0;
  while (at < b.size() && b.size() - at >= kOggPageHeaderBytes) {
    if (!startsWith(b, "OggS", at)) {
      // Damage: carry on at the next page.
      const auto next = std::search(b.begin() + static_cast<std::ptrdiff_t>(at) + 1, b.end(), "OggS", "OggS" + 4,
                                    [](std::uint8_t c, char m) { return c == static_cast<std::uint8_t>(m); });
      at = static_cast<std::size_t>(next - b.begin());
      continue;
    }
    const std::uint8_t headerType = b[at + 5];
    const bool firstOfStream = headerType & 0x02, continuesPacket = headerType & 0x01;
    const std::uint32_t serial = *le32(b, at + 14);
    const std::size_t segments = b[at + 26];
    const ByteView lacing = clippedSlice(b, at + kOggPageHeaderBytes, segments);
    if (lacing.size() < segments) return;
    std::size_t bodyAt = at + kOggPageHeaderBytes + segments;
    std::size_t bodyBytes = 0;
    for (const std::uint8_t lace : lacing) bodyBytes += lace;
    at = std::min(b.size(), bodyAt + bodyBytes);

    auto it = std::find_if(streams.begin(), streams.end(), [&](const OggStream& s) { return s.serial == serial; });
    if (it == streams.end()) {
      // Every stream starts ahead of the first data page; once past them, with each stream
      // known and none of them audio with comments left to read, there is nothing more.
      if (!firstOfStream) {
        if (std::all_of(streams.begin(), streams.end(), [](const OggStream& s) { return s.done; })) return;
        continue;
      }
      if (streams.size() >= kMaxOggStreams) return;
      streams.emplace_back().serial = serial;
      it = streams.end() - 1;
    }
    OggStream& s = *it;
    if (s.done) continue;
    // A page that does not continue a packet drops what was left of one (a lost page).
    if (!continuesPacket) s.packet.clear();
    for (const std::uint8_t lace : lacing) {
      const ByteView piece = clippedSlice(b, bodyAt, lace);
      bodyAt += lace;
      if (s.packet.size() + piece.size() > kMaxOggPacketBytes) {
        s.done = true;
        break;
      }
      s.packet.insert(s.packet.end(), piece.begin(), piece.end());
      if (piece.size() < lace) return;  // the file ends inside this page
      if (lace < 255) {
        if (takeOggPacket(s, fields)) return;
        s.packet.clear();
        if (s.codec == OggCodec::Unknown) {
          s.done = true;
          break;
        }
      }
    }
    if (s.done) s.packet = {};
  }
}

// ---- FLAC ----

void readFlac(ByteView b, TagFields& fields) {
  std::size_t at = 4;  // "fLaC"
  while (b.size() - at >= 4) {
    const std::uint8_t head = b[at];
    const std::size_t length = std::size_t{b[at + 1]} << 16 | std::size_t{b[at + 2]} << 8 | b[at + 3];
    const ByteView body = clippedSlice(b, at + 4, length);
    if ((head & 0x7F) == 4) readVorbisComments(body, fields);
    if ((head & 0x7F) == 6) readFlacPicture(body, fields);
    if ((head & 0x80) || length >= b.size() - at - 4) return;
    at += 4 + length;
  }
}

// ---- MP4 ----

struct Box {
  std::string_view type;
  ByteView body;
  bool whole = true;  // false when the bytes end inside the box
};

// Calls `visit` with each box inside `b` in order until it returns false; a box that claims more
// than is there is cut to what is there.
template <class Visit>
void forEachBox(ByteView b, Visit visit) {
  std::size_t at = 0;
  while (b.size() - at >= 8) {
    const std::uint64_t size32 = *be32(b, at);
    const std::string_view type(reinterpret_cast<const char*>(b.data() + at + 4), 4);
    std::size_t header = 8;
    std::uint64_t size = size32;
    if (size32 == 1) {
      const auto large = be64(b, at + 8);
      if (!large) return;
      size = *large;
      header = 16;
    } else if (size32 == 0) {
      size = b.size() - at;
    }
    if (size < header) return;
    const std::uint64_t there = b.size() - at - header;
    const auto bodyBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size - header, there));
    if (!visit(Box{type, b.subspan(at + header, bodyBytes), size - header <= there})) return;
    if (size >= b.size() - at) return;
    at += static_cast<std::size_t>(size);
  }
}

std::optional<Box> child(ByteView parent, std::string_view type) {
  std::optional<Box> found;
  forEachBox(parent, [&](const Box& box) {
    if (box.type == type) found = box;
    return !found;
  });
  return found;
}

// Item types: "©nam", "©ART" (© is byte A9), the album artist and the cover.
constexpr std::string_view kTitleItem = "\xA9nam", kArtistItem = "\xA9\x41RT", kAlbumArtistItem = "aART",
                           kCoverItem = "covr";

// "data" box types of ilst values.
constexpr std::uint32_t kDataImplicit = 0, kDataUtf8 = 1, kDataUtf16 = 2, kDataJpeg = 13, kDataPng = 14, kDataBmp = 27;

// An item's first "data" box, the value shown: a version byte and 24-bit type, a locale, the value.
void readIlstItem(ByteView item, std::string* text, bool picture, TagFields& fields) {
  const auto data = child(item, "data");
  if (!data || !data->whole || data->body.size() < 8) return;
  const std::uint32_t type = *be32(data->body, 0) & 0xFFFFFF;
  const ByteView value = data->body.subspan(8);
  if (text && (type == kDataUtf8 || type == kDataImplicit)) {
    TagFields::offerText(*text, checkedUtf8(value));
  } else if (text && type == kDataUtf16) {
    TagFields::offerText(*text, utf16ToUtf8(value, true));
  } else if (picture && (type == kDataJpeg || type == kDataPng || type == kDataBmp || type == kDataImplicit)) {
    fields.offerPicture(value, true);
  }
}

void readIlst(ByteView ilst, TagFields& fields) {
  forEachBox(ilst, [&](const Box& item) {
    if (item.type == kTitleItem) readIlstItem(item.body, &fields.title, false, fields);
    if (item.type == kArtistItem) readIlstItem(item.body, &fields.artist, false, fields);
    if (item.type == kAlbumArtistItem) readIlstItem(item.body, &fields.albumArtist, false, fields);
    if (item.type == kCoverItem) readIlstItem(item.body, nullptr, true, fields);
    return true;
  });
}

// The ilst inside a meta box, which is a full box (four bytes of version and flags ahead of its
// children) except in files that write it as a plain one.
void readMeta(ByteView meta, TagFields& fields) {
  const ByteView children = startsWith(meta, "hdlr", 4) ? meta : clippedSlice(meta, 4, meta.size());
  if (const auto ilst = child(children, "ilst")) readIlst(ilst->body, fields);
}

// QuickTime's older user data texts: a 16-bit length, a 16-bit language, then the text.
void readQuickTimeText(ByteView udta, std::string_view type, std::string& field) {
  const auto box = child(udta, type);
  if (!box || box->body.size() < 4) return;
  const std::size_t length = std::size_t{box->body[0]} << 8 | box->body[1];
  if (length > box->body.size() - 4) return;
  TagFields::offerText(field, checkedUtf8(box->body.subspan(4, length)));
}

void readMp4(ByteView b, TagFields& fields) {
  const auto moov = child(b, "moov");
  if (!moov) return;
  const auto udta = child(moov->body, "udta");
  if (udta) {
    if (const auto meta = child(udta->body, "meta")) readMeta(meta->body, fields);
  }
  if (const auto meta = child(moov->body, "meta")) readMeta(meta->body, fields);
  if (udta) {
    readQuickTimeText(udta->body, kTitleItem, fields.title);
    readQuickTimeText(udta->body, kArtistItem, fields.artist);
  }
}

// ---- WAV ----

void readInfoList(ByteView info, TagFields& fields) {
  std::size_t at = 4;  // "INFO"
  while (info.size() - at >= 8) {
    const std::uint32_t size = *le32(info, at + 4);
    if (size > info.size() - at - 8) return;  // cut short
    const ByteView text = info.subspan(at + 8, size);
    if (startsWith(info, "INAM", at)) TagFields::offerText(fields.title, guessedTextToUtf8(text));
    if (startsWith(info, "IART", at)) TagFields::offerText(fields.artist, guessedTextToUtf8(text));
    const std::size_t step = 8 + size + (size & 1);
    if (step >= info.size() - at) return;
    at += step;
  }
}

void readRiff(ByteView b, TagFields& fields) {
  std::size_t at = 12;  // "RIFF", size, "WAVE"
  while (b.size() > at && b.size() - at >= 8) {
    const std::uint32_t size = *le32(b, at + 4);
    const ByteView body = clippedSlice(b, at + 8, size);
    if (startsWith(b, "LIST", at) && startsWith(body, "INFO")) readInfoList(body, fields);
    if (startsWith(b, "id3 ", at) || startsWith(b, "ID3 ", at)) readId3v2(body, fields);
    // In 64 bits: a size near 4 GiB must not wrap round to a step of nothing in WebAssembly.
    const std::uint64_t step = std::uint64_t{8} + size + (size & 1);
    if (step >= b.size() - at) return;
    at += static_cast<std::size_t>(step);
  }
}

}  // namespace

SongTags readSongTags(std::span<const std::uint8_t> bytes) {
  TagFields fields;
  try {
    std::size_t at = 0;
    for (int i = 0; i < kMaxLeadingId3Tags && at < bytes.size(); ++i) {
      const std::size_t length = readId3v2(bytes.subspan(at), fields);
      if (length == 0) break;
      at = length >= bytes.size() - at ? bytes.size() : at + length;
    }
    const ByteView rest = bytes.subspan(at);
    if (startsWith(rest, "fLaC")) {
      readFlac(rest, fields);
    } else if (startsWith(rest, "OggS")) {
      readOgg(rest, fields);
    } else if ((startsWith(rest, "RIFF") || startsWith(rest, "RF64")) && startsWith(rest, "WAVE", 8)) {
      readRiff(rest, fields);
    } else if (startsWith(rest, "ftyp", 4)) {
      readMp4(rest, fields);
    }
    readId3v1(bytes, fields);
  } catch (const std::exception&) {
    // Only memory can run out here; what was read so far is kept.
  }
  return std::move(fields).finish();
}

}  // namespace nw::level
