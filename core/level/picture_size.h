// The size a picture file states for itself, read from its header without decoding it, so that
// a picture of a few hundred bytes that claims 28000 x 28000 pixels is refused before any
// decoder (libjpeg, the browser's) sets aside memory for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace nw::level {

// Covers are a few megapixels; this leaves room for a large photo. A decoder holds 4 bytes a
// pixel (a progressive JPEG's coefficients about as much), so a picture costs at most a few
// hundred MB.
inline constexpr double kMaxPicturePixels = 40e6;

struct PictureSize {
  std::uint32_t width = 0, height = 0;
  bool progressive = false;  // a progressive JPEG: decoded whole, whatever the output's scale
};

// From a PNG's IHDR, the first frame header of a JPEG, a GIF's screen, a BMP's info header or a
// WebP's VP8/VP8L/VP8X header. Nothing for other formats, for headers that are cut short, and
// for a JPEG that states no height before its data.
std::optional<PictureSize> pictureSize(std::span<const std::uint8_t> file);

// A picture whose stated size is known and at most kMaxPicturePixels, neither side 0.
bool pictureFits(std::span<const std::uint8_t> file);

}  // namespace nw::level
