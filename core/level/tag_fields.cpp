/*
 * Turns raw tag bytes into UTF-8 texts and a cover picture, collected in a TagFields. The bounded
 * readers give nothing, or a shorter slice, where the bytes end, and the block readers use them to
 * walk Vorbis comments and FLAC pictures. Values found go through offerText and offerPicture,
 * which decide whether an earlier value stays, so the order of reading sets the precedence. finish
 * moves the result out and therefore comes last.
 */
#include "core/level/tag_fields.h"

#include <algorithm>

#include "core/level/names.h"
#include "core/level/picture_size.h"
#include "core/text/text.h"

namespace nw::level::tags {

namespace {

// Does not check c itself: callers pass at most 0x10FFFF and no surrogates. 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view asText(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The bytes up to the first NUL.
ByteView untilNul(ByteView b) {
  // Without a NUL, find gives the end and the whole view is kept.
  const auto nul = std::find(b.begin(), b.end(), std::uint8_t{0});
  return b.first(static_cast<std::size_t>(nul - b.begin()));
}

}  // namespace

std::optional<std::uint32_t> be32(ByteView b, std::size_t at) {
  // Testing at first keeps the subtraction from going below zero, and no sum is formed that a huge
  // at could wrap.
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         std::uint32_t{b[at + 3]};
}

std::optional<std::uint32_t> le32(ByteView b, std::size_t at) {
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return std::uint32_t{b[at + 3]} << 24 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 1]} << 8 |
         std::uint32_t{b[at]};
}

std::optional<std::uint64_t> be64(ByteView b, std::size_t at) {
  const auto hi = be32(b, at), lo = be32(b, at + 4);
  if (!hi || !lo || at + 4 < at) return std::nullopt;
  return std::uint64_t{*hi} << 32 | *lo;
}

// A caller that must know about a cut compares the slice's size with n: 100 bytes asked for at 8
// of 20 give 12.
ByteView clippedSlice(ByteView b, std::size_t at, std::size_t n) {
  if (at >= b.size()) return {};
  return b.subspan(at, std::min(n, b.size() - at));
}

bool startsWith(ByteView b, std::string_view magic, std::size_t at) {
  if (at > b.size() || b.size() - at < magic.size()) return false;
  // Compared as unsigned bytes, since a magic byte such as A9 is negative where char is signed.
  return std::equal(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
}

void TagFields::offerText(std::string& field, std::string utf8) {
  // The first text that is not empty after trimming wins; a blank one leaves the field open to a
  // later offer.
  if (!field.empty()) return;
  const auto nul = utf8.find('\0');
  if (nul != std::string::npos) utf8.resize(nul);
  field = trimmedText(utf8);
}

void TagFields::offerPicture(ByteView data, bool frontCover) {
  if (data.empty() || data.size() > kMaxSongPictureBytes) return;
  // Refused by the size it states, in every container, before a decoder sees it.
  if (!pictureFits(data)) return;
  // A held picture gives way only when it is not a front cover and the new one is; otherwise the
  // first stays.
  if (!picture.empty() && (pictureIsFrontCover || !frontCover)) return;
  picture.assign(data.begin(), data.end());
  pictureIsFrontCover = frontCover;
}

// Callable only on an rvalue, because it empties the collector; moving spares a copy of a picture
// that may be megabytes long.
SongTags TagFields::finish() && {
  SongTags out;
  out.title = std::move(title);
  out.artist = artist.empty() ? std::move(albumArtist) : std::move(artist);
  out.picture = std::move(picture);
  return out;
}

std::string latin1ToUtf8(ByteView b) {
  std::string out;
  // Latin-1 byte values equal their code points, so no table is needed.
  for (const std::uint8_t c : untilNul(b)) appendUtf8(out, c);
  return out;
}

std::string utf16ToUtf8(ByteView b, bool bigEndian) {
  std::size_t i = 0;
  // A byte order mark overrules the caller's bigEndian and is not part of the text.
  if (b.size() >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
    bigEndian = b[0] == 0xFE;
    i = 2;
  }
  const auto unitAt = [&](std::size_t k) -> char32_t {
    return bigEndian ? char32_t{b[k]} << 8 | b[k + 1] : char32_t{b[k + 1]} << 8 | b[k];
  };
  std::string out;
  // An odd last byte is left out, as it makes no whole unit.
  for (; i + 1 < b.size(); i += 2) {
    const char32_t u = unitAt(i);
    if (u == 0) break;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 passes the low
    // half; if the second unit is no low half, it is read again on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      const char32_t lo = unitAt(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacementCharacter : u);
  }
  return out;
}

std::string checkedUtf8(ByteView b) { return decodeUtf8(asText(untilNul(b))); }

std::string guessedTextToUtf8(ByteView b, bool fixedField) {
  const std::string_view text = asText(untilNul(b));
  // No NUL in a fixed-size field means the text may have been cut there, even inside a character.
  const bool filled = fixedField && text.size() == b.size();
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8At(text, i);
    if (!step.valid) {
      const auto lead = static_cast<std::uint8_t>(text[i]);
      // A broken sequence that begins with a possible UTF-8 lead byte and runs to the end of a
      // filled field counts as such a cut: only the tail is dropped. Any other invalid byte makes
      // the whole text Latin-1.
      if (filled && i + step.length == text.size() && lead >= 0xC2 && lead <= 0xF4)
        return decodeUtf8(text.substr(0, i));
      return latin1ToUtf8(b);
    }
    i += step.length;
  }
  return decodeUtf8(text);
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, std::size_t maxBytes) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Checked before reserving, so oversized text allocates nothing. The estimate rounds down, 3 for
  // 7 characters that decode to 5 bytes, hence the exact test at the end.
  if (text.size() / 4 * 3 > maxBytes) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // At most one byte is ready per character. "TW" gives 19 << 6 | 22 = 1238, of which 77 is
    // written and the low four bits, 6, wait in acc. Bits left over at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  if (out.size() > maxBytes) return std::nullopt;
  return out;
}

void readFlacPicture(ByteView b, TagFields& fields) {
  const auto type = be32(b, 0);
  const auto mimeLength = be32(b, 4);
  // mimeLength was read at 4, so the block has at least 8 bytes and the subtraction cannot wrap;
  // the later length checks rest on the same reasoning.
  if (!type || !mimeLength || *mimeLength > b.size() - 8) return;
  std::size_t at = 8 + *mimeLength;
  const auto descriptionLength = be32(b, at);
  if (!descriptionLength || *descriptionLength > b.size() - at - 4) return;
  at += 4 + *descriptionLength + 16;  // width, height, colour depth, palette size
  const auto dataLength = be32(b, at);
  if (!dataLength || *dataLength > b.size() - at - 4) return;
  fields.offerPicture(b.subspan(at + 4, *dataLength), *type == kFrontCoverType);
}

// Lengths here are little-endian, unlike those of the picture block an entry may carry. A length
// that runs past the end stops the reading, and the fields filled before it stay.
void readVorbisComments(ByteView b, TagFields& fields) {
  const auto vendorLength = le32(b, 0);
  if (!vendorLength || *vendorLength > b.size() - 4) return;
  std::size_t at = 4 + *vendorLength;
  const auto count = le32(b, at);
  if (!count) return;
  at += 4;
  // Each entry takes at least its four length bytes, so a false count ends with the bytes.
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto length = le32(b, at);
    if (!length || *length > b.size() - at - 4) return;
    const std::string_view entry = asText(b.subspan(at + 4, *length));
    // Moves on before the entry is judged, so that skipping one without "=" still reaches the
    // next.
    at += 4 + *length;
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = lowerAscii(entry.substr(0, eq));
    // Only the first "=" splits: "title=a=b" has the value "a=b".
    const std::string_view value = entry.substr(eq + 1);
    const ByteView valueBytes(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    if (key == "title") {
      TagFields::offerText(fields.title, checkedUtf8(valueBytes));
    } else if (key == "artist") {
      TagFields::offerText(fields.artist, checkedUtf8(valueBytes));
    } else if (key == "albumartist" || key == "album artist" || key == "album_artist") {
      TagFields::offerText(fields.albumArtist, checkedUtf8(valueBytes));
    } else if (key == "metadata_block_picture") {
      // base64 grows the block by a third; the picture inside is checked against its own cap.
      if (const auto block = base64Decode(value, kMaxSongPictureBytes + kMaxSongPictureBytes / 2)) {
        // The decoded block lives only in this branch, which is enough because offerPicture copies
        // the bytes it keeps.
        readFlacPicture(*block, fields);
      }
    }
  }
}

}  // namespace nw::level::tags
