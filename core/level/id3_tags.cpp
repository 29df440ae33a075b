// ID3 tags: ID3v2.2, 2.3 and 2.4 at the start of a file (MP3, also before FLAC and inside WAV's
// "id3 " chunk) and ID3v1 in a file's last 128 bytes (30-byte fields of title and artist).
//
// ID3v2: a 10-byte header ("ID3", version, flags, size in four 7-bit bytes), an optional
// extended header, then frames (v2.2: 3-byte id and 3-byte size; v2.3: 4-byte id, 32-bit size,
// two flag bytes; v2.4: the same with a 7-bit-per-byte size). Unsynchronisation (an FF 00 pair
// standing for FF) covers the whole tag in v2.2/2.3 and each flagged frame in v2.4. Frames
// read: the title (TIT2/TT2), the artist (TPE1/TP1), the album artist (TPE2/TP2) and pictures
// (APIC/PIC).
#include <algorithm>
#include <vector>

#include "core/level/inflate.h"
#include "core/level/tag_fields.h"

namespace nw::level::tags {

namespace {

constexpr std::size_t kHeaderBytes = 10;
constexpr std::uint8_t kUnsynchronised = 0x80, kExtendedHeader = 0x40, kFooter = 0x10;
constexpr std::uint8_t kV22Compressed = 0x40;
// Frame format flags of v2.3 and of v2.4.
constexpr std::uint8_t kV23Compressed = 0x80, kV23Encrypted = 0x40, kV23Grouped = 0x20;
constexpr std::uint8_t kV24Grouped = 0x40, kV24Compressed = 0x08, kV24Encrypted = 0x04, kV24Unsynchronised = 0x02,
                       kV24LengthIndicator = 0x01;

enum class Encoding : std::uint8_t { Latin1 = 0, Utf16Bom = 1, Utf16Be = 2, Utf8 = 3 };

std::optional<std::uint32_t> syncsafe32(ByteView b, std::size_t at) {
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  if ((b[at] | b[at + 1] | b[at + 2] | b[at + 3]) & 0x80) return std::nullopt;
  return std::uint32_t{b[at]} << 21 | std::uint32_t{b[at + 1]} << 14 | std::uint32_t{b[at + 2]} << 7 |
         std::uint32_t{b[at + 3]};
}

std::vector<std::uint8_t> resynchronised(ByteView b) {
  std::vector<std::uint8_t> out;
  out.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    out.push_back(b[i]);
    if (b[i] == 0xFF && i + 1 < b.size() && b[i + 1] == 0x00) ++i;
  }
  return out;
}

std::string decodeText(ByteView b, std::uint8_t encoding) {
  switch (static_cast<Encoding>(encoding)) {
    case Encoding::Latin1:
      return latin1ToUtf8(b);
    case Encoding::Utf16Bom:
      // A BOM is required; writers that leave it out are Windows programs writing little-endian.
      return utf16ToUtf8(b, false);
    case Encoding::Utf16Be:
      return utf16ToUtf8(b, true);
    case Encoding::Utf8:
      return checkedUtf8(b);
  }
  return "";
}

// Where the text that starts at `at` ends, past its terminator (one NUL, or a NUL pair on a
// two-byte boundary for UTF-16); the end of `b` when it has none.
std::size_t pastTerminator(ByteView b, std::size_t at, std::uint8_t encoding) {
  const bool wide = encoding == static_cast<std::uint8_t>(Encoding::Utf16Bom) ||
                    encoding == static_cast<std::uint8_t>(Encoding::Utf16Be);
  if (!wide) {
    for (std::size_t i = at; i < b.size(); ++i)
      if (b[i] == 0) return i + 1;
    return b.size();
  }
  for (std::size_t i = at; i + 1 < b.size(); i += 2)
    if (b[i] == 0 && b[i + 1] == 0) return i + 2;
  return b.size();
}

bool isFrameIdChar(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

struct FrameIds {
  std::string_view title, artist, albumArtist, picture;
};
constexpr FrameIds kV22Ids{"TT2", "TP1", "TP2", "PIC"};
constexpr FrameIds kV23Ids{"TIT2", "TPE1", "TPE2", "APIC"};

void readPicture(ByteView data, int version, TagFields& fields) {
  if (data.empty()) return;
  const std::uint8_t encoding = data[0];
  std::size_t at = 1;
  if (version == 2) {
    at += 3;  // image format, "JPG" or "PNG"
  } else {
    const std::size_t mimeEnd = pastTerminator(data, at, 0);
    // "-->" names a picture elsewhere by its address: nothing to take.
    if (startsWith(data, "-->", at)) return;
    at = mimeEnd;
  }
  if (at >= data.size()) return;
  const std::uint8_t type = data[at];
  at = pastTerminator(data, at + 1, encoding);
  if (at >= data.size()) return;
  fields.offerPicture(data.subspan(at), type == kFrontCoverType);
}

void readFrame(std::string_view id, ByteView data, int version, TagFields& fields) {
  const FrameIds& ids = version == 2 ? kV22Ids : kV23Ids;
  if (id == ids.picture) return readPicture(data, version, fields);
  std::string* field = id == ids.title         ? &fields.title
                       : id == ids.artist      ? &fields.artist
                       : id == ids.albumArtist ? &fields.albumArtist
                                               : nullptr;
  if (!field || !field->empty() || data.empty()) return;
  // v2.4 may hold several values split by NULs: the first is the one shown.
  TagFields::offerText(*field, decodeText(data.subspan(1), data[0]));
}

// A frame's data after its format flags are undone: grouping and length bytes skipped,
// unsynchronisation reversed, compression inflated. Empty for encrypted frames and for data
// that does not inflate.
std::vector<std::uint8_t> frameData(ByteView raw, int version, std::uint8_t format, bool tagUnsynchronised) {
  bool compressed = false;
  std::size_t skip = 0;
  bool unsync = false;
  if (version == 3) {
    if (format & kV23Encrypted) return {};
    compressed = format & kV23Compressed;
    skip = (compressed ? 4 : 0) + (format & kV23Grouped ? 1 : 0);
  } else if (version == 4) {
    if (format & kV24Encrypted) return {};
    compressed = format & kV24Compressed;
    skip = (format & kV24Grouped ? 1 : 0) + (format & kV24LengthIndicator ? 4 : 0);
    unsync = (format & kV24Unsynchronised) || tagUnsynchronised;
  }
  if (skip > raw.size()) return {};
  raw = raw.subspan(skip);
  std::vector<std::uint8_t> data = unsync ? resynchronised(raw) : std::vector<std::uint8_t>(raw.begin(), raw.end());
  if (!compressed) return data;
  // zlib's wrapper: two bytes ahead of the deflate stream, its checksum behind.
  if (data.size() < 2) return {};
  try {
    return inflateRaw(ByteView(data).subspan(2), kMaxSongPictureBytes + 1024);
  } catch (const ZipError&) {
    return {};
  }
}

bool wantedFrame(std::string_view id, int version) {
  const FrameIds& ids = version == 2 ? kV22Ids : kV23Ids;
  return id == ids.title || id == ids.artist || id == ids.albumArtist || id == ids.picture;
}

// Whether a frame header (or the padding after the last frame, or the tag's end) begins at `at`.
bool frameCanStartAt(ByteView body, std::size_t at) {
  if (at == body.size()) return true;
  if (at > body.size() || body.size() - at < 4) return false;
  if (body[at] == 0) return true;
  return std::all_of(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     isFrameIdChar);
}

void readFrames(ByteView body, int version, bool tagUnsynchronised, TagFields& fields) {
  const std::size_t idBytes = version == 2 ? 3 : 4, headerBytes = version == 2 ? 6 : 10;
  std::size_t at = 0;
  while (body.size() - at >= headerBytes) {
    const ByteView idBytesView = body.subspan(at, idBytes);
    if (!std::all_of(idBytesView.begin(), idBytesView.end(), isFrameIdChar)) break;  // padding or damage
    const std::string_view id(reinterpret_cast<const char*>(idBytesView.data()), idBytes);
    std::size_t size = 0;
    std::uint8_t format = 0;
    if (version == 2) {
      size = std::size_t{body[at + 3]} << 16 | std::size_t{body[at + 4]} << 8 | body[at + 5];
    } else {
      const std::uint32_t plain = *be32(body, at + 4);
      size = plain;
      if (version == 4) {
        // Some writers put plain sizes into v2.4 frames: the 7-bit reading holds only when the
        // next frame then begins where it says.
        const auto safe = syncsafe32(body, at + 4);
        if (safe && (*safe == plain || frameCanStartAt(body, at + headerBytes + *safe) ||
                     !frameCanStartAt(body, at + headerBytes + plain)))
          size = *safe;
      }
      format = body[at + 9];
    }
    at += headerBytes;
    // A frame cut short by the end of the tag or file would give half a title: it is left out.
    if (size > body.size() - at) break;
    const ByteView raw = body.subspan(at, size);
    if (wantedFrame(id, version)) {
      if (version == 2) {
        readFrame(id, raw, version, fields);
      } else {
        const std::vector<std::uint8_t> data = frameData(raw, version, format, tagUnsynchronised);
        readFrame(id, data, version, fields);
      }
    }
    at += size;
  }
}

}  // namespace

std::size_t readId3v2(ByteView b, TagFields& fields) {
  if (!startsWith(b, "ID3") || b.size() < kHeaderBytes) return 0;
  const int version = b[3];
  const std::uint8_t flags = b[5];
  const auto size = syncsafe32(b, 6);
  if (version < 2 || version > 4 || b[4] == 0xFF || !size) return 0;
  const std::size_t whole = kHeaderBytes + *size + (version == 4 && (flags & kFooter) ? kHeaderBytes : 0);
  // Compression of a whole v2.2 tag was never defined: its frames cannot be read.
  if (version == 2 && (flags & kV22Compressed)) return whole;
  ByteView body = clippedSlice(b, kHeaderBytes, *size);
  std::vector<std::uint8_t> resynced;
  const bool unsync = flags & kUnsynchronised;
  if (unsync && version < 4) {
    resynced = resynchronised(body);
    body = resynced;
  }
  if (version >= 3 && (flags & kExtendedHeader)) {
    // v2.3 counts the extended header's size without its own four bytes, v2.4 with them.
    const auto extended = version == 3 ? be32(body, 0) : syncsafe32(body, 0);
    if (!extended) return whole;
    const std::uint64_t skip = version == 3 ? std::uint64_t{*extended} + 4 : *extended;
    if (skip > body.size()) return whole;
    body = body.subspan(static_cast<std::size_t>(skip));
  }
  readFrames(body, version, unsync, fields);
  return whole;
}

void readId3v1(ByteView file, TagFields& fields) {
  constexpr std::size_t kTagBytes = 128, kFieldBytes = 30;
  if (file.size() < kTagBytes) return;
  const ByteView tag = file.last(kTagBytes);
  if (!startsWith(tag, "TAG")) return;
  // ID3v1 names no encoding: Latin-1 by its age, UTF-8 from FFmpeg and other recent writers.
  TagFields::offerText(fields.title, guessedTextToUtf8(tag.subspan(3, kFieldBytes), true));
  TagFields::offerText(fields.artist, guessedTextToUtf8(tag.subspan(3 + kFieldBytes, kFieldBytes), true));
}

}  // namespace nw::level::tags
