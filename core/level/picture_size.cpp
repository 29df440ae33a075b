/*
 * Finds the width and height a picture states, choosing the format by its leading bytes and
 * reading a few header fields. pictureSize tests the signatures in turn; PNG, GIF and BMP are read
 * on the spot, while JPEG and WebP go to helpers. The byte readers check no bounds, so the size
 * has to be compared before they are called. pictureFits counts an unknown size as not fitting.
 */
#include "core/level/picture_size.h"

#include <cstddef>
#include <cstdint>

namespace nw::level {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The caller must have made sure that b[at + 1] exists. Bytes 01 2C give 300.
std::uint32_t be16(Bytes b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t le16(Bytes b, std::size_t at) { return (std::uint32_t{b[at + 1]} << 8) | b[at]; }
std::uint32_t be32(Bytes b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le24(Bytes b, std::size_t at) { return (std::uint32_t{b[at + 2]} << 16) | le16(b, at); }
std::uint32_t le32(Bytes b, std::size_t at) { return (le16(b, at + 2) << 16) | le16(b, at); }

bool magic(Bytes b, std::size_t at, std::span<const std::uint8_t> m) {
  if (b.size() < at + m.size()) return false;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (b[at + i] != m[i]) return false;
  return true;
}

// N counts the literal's closing NUL, so "BM" has N = 3 and two bytes are compared.
template <std::size_t N>
bool text(Bytes b, std::size_t at, const char (&m)[N]) {
  if (b.size() < at + N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (b[at + i] != static_cast<std::uint8_t>(m[i])) return false;
  return true;
}

// Markers up to the first frame header; a stand-alone marker has no length.
std::optional<PictureSize> jpegSize(Bytes b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker's, so a value under 2 is damage and a
    // length of 16 moves on by 18.
    const std::uint32_t length = be16(b, at + 2);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC lie in this range but do not start a frame.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      PictureSize s;
      s.height = be16(b, at + 5);
      s.width = be16(b, at + 7);
      s.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      // A height of 0 is stated later (DNL), after the data: unknown here.
      if (s.height == 0) return std::nullopt;
      return s;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // data or the end before any frame
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PictureSize> webpSize(Bytes b) {
  // Byte 29 is the last one read below, for the VP8 and VP8X heights.
  if (b.size() < 30) return std::nullopt;
  PictureSize s;
  if (text(b, 12, "VP8 ")) {
    s.width = le16(b, 26) & 0x3FFF;
    s.height = le16(b, 28) & 0x3FFF;
  } else if (text(b, 12, "VP8L")) {
    // Two 14-bit fields side by side, each holding its side less one: 0x3FFF means 16384.
    const std::uint32_t bits = le32(b, 21);
    s.width = (bits & 0x3FFF) + 1;
    s.height = ((bits >> 14) & 0x3FFF) + 1;
  } else if (text(b, 12, "VP8X")) {
    s.width = le24(b, 24) + 1;
    s.height = le24(b, 27) + 1;
  } else {
    return std::nullopt;
  }
  return s;
}

}  // namespace

std::optional<PictureSize> pictureSize(Bytes b) {
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::uint8_t jpeg[] = {0xFF, 0xD8};
  if (magic(b, 0, png)) {
    if (b.size() < 24 || !text(b, 12, "IHDR")) return std::nullopt;
    return PictureSize{be32(b, 16), be32(b, 20), false};
  }
  if (magic(b, 0, jpeg)) return jpegSize(b);
  if (text(b, 0, "GIF87a") || text(b, 0, "GIF89a")) {
    if (b.size() < 10) return std::nullopt;
    return PictureSize{le16(b, 6), le16(b, 8), false};
  }
  if (text(b, 0, "BM")) {
    if (b.size() < 26) return std::nullopt;
    // A negative height stores the rows top-down.
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    const auto width = static_cast<std::int32_t>(le32(b, 18));
    // INT32_MIN has no positive counterpart, so negating it below would overflow; -600 becomes
    // 600.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    return PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height),
                       false};
  }
  if (text(b, 0, "RIFF") && text(b, 8, "WEBP")) return webpSize(b);
  return std::nullopt;
}

bool pictureFits(Bytes file) {
  // The product is taken in double because 65536 x 65536 would wrap to 0 in 32 bits. 8000 x 5000
  // is exactly at the limit and fits.
  const std::optional<PictureSize> s = pictureSize(file);
  return s && s->width > 0 && s->height > 0 &&
         static_cast<double>(s->width) * static_cast<double>(s->height) <= kMaxPicturePixels;
}

}  // namespace nw::level
