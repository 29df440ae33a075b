// The level's cover picture, 512 x 512 JPEG at quality 90: either drawn from the song (night-sky
// gradient, stars seeded by the title, a striped sun, a glowing pink grid, the loudness line,
// title and artist) or made from the user's own PNG or JPEG, centre-cropped to a square.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nw::native {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kCoverSize = 512;
inline constexpr int kCoverJpegQuality = 90;

// A picture that cannot be read; the text names the file and the reason.
struct CoverError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The same title, artist and loudness curve always give the same picture. `loud` is the
// analysis's loudness series in dB (0 = loudest frame); empty draws no loudness line.
Bytes drawCover(const std::string& title, const std::string& artist, const std::vector<float>& loud);

// The largest centred square of the picture, scaled to 512 x 512. Throws CoverError.
Bytes coverFromImage(const std::string& path);

// The same for a PNG or JPEG picture held in memory (one embedded in a song file); `name`
// goes into the error text.
Bytes coverFromPicture(const std::string& name, const Bytes& picture);

// Opaque 0xFFRRGGBB pixels, rows `strideBytes` apart, as a JPEG at the cover's quality. What
// libjpeg refuses (whose own handler would end the process) throws CoverError.
Bytes encodeJpeg(const std::uint32_t* argb, int width, int height, int strideBytes);

// Star positions of the generated cover come from this seed: 31-fold hash of UTF-16 code units.
std::uint32_t coverSeed(const std::string& titleUtf8);

}  // namespace nw::native
