// Covers: drawn with Cairo and encoded by libjpeg, read back with FFmpeg.
#include "native/cover.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/test_support.h"

namespace nw::native {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

// Pixels are packed as three bytes each, row after row from the top with no padding, so rgb must
// hold width * height * 3 bytes before at() is called.
struct Image {
  int width = 0, height = 0;
  std::string rgb;
  std::array<int, 3> at(int x, int y) const {
    // At width 512, the pixel (2, 1) starts at byte (1 * 512 + 2) * 3 = 1542.
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    // A plain char may be signed, and then 0xff would widen to -1 instead of 255.
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

// The stream closes when this returns, so the bytes are flushed before a command or coverFromImage
// opens the path.
void writeFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Checks that FFmpeg sees a 512 x 512 JPEG and returns its pixels.
Image readJpeg(const Bytes& jpeg) {
  TempDir dir;
  writeFile(dir / "c.jpg", jpeg);
  const auto p =
      run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + quoted(dir / "c.jpg"));
  // This function returns a value, so its checks are EXPECT_; GoogleTest's ASSERT_ macros need a
  // void function.
  EXPECT_EQ(p.out, "mjpeg,512,512\n");
  const auto raw =
      run("ffmpeg -v error -i " + quoted(dir / "c.jpg") + " -f rawvideo -pix_fmt rgb24 " + quoted(dir / "c.rgb"));
  EXPECT_EQ(raw.status, 0) << raw.out;
  std::ifstream f(dir / "c.rgb", std::ios::binary);
  // Raw video has no header, so the size is set by hand, and the byte count below, 786432,
  // confirms it.
  Image img{512, 512, std::string(std::istreambuf_iterator<char>(f), {})};
  EXPECT_EQ(img.rgb.size(), 512u * 512u * 3u);
  return img;
}

// JPEG is lossy, so colours are compared per channel within a tolerance.
void expectNear(std::array<int, 3> got, std::array<int, 3> want, int tol, const char* where) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << where << " channel " << c;
}

TEST(CoverSeed, HashOfUtf16CodeUnits) {
  EXPECT_EQ(coverSeed(""), 120u);  // "x"
  EXPECT_EQ(coverSeed("x"), 120u);
  // Each step multiplies the hash by 31 and adds the next unit: 97 * 31 + 98 = 3105.
  EXPECT_EQ(coverSeed("ab"), 97u * 31u + 98u);
  // In UTF-8 this letter takes two bytes, but it is a single UTF-16 unit, so a hash over bytes
  // would fail here.
  EXPECT_EQ(coverSeed("é"), 0xE9u);
  EXPECT_EQ(coverSeed("\xF0\x9F\x98\x80"), 0xD83Du * 31u + 0xDE00u);  // one emoji, two code units
  std::uint32_t want = 0;
  // The sum wraps modulo 2^32. The title is plain ASCII, so its bytes equal its UTF-16 units.
  for (char c : std::string("A much longer title that wraps around")) want = want * 31u + static_cast<unsigned char>(c);
  EXPECT_EQ(coverSeed("A much longer title that wraps around"), want);
}

TEST(DrawCover, ASunsetOverTheGridDeterministicPerTitle) {
  std::vector<float> loud(5000);
  // The loudness climbs from -30 to just under -10 (-10.04 at i = 499), then starts again, ten
  // times over the 5000 values.
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = -30.0f + 20.0f * static_cast<float>(i % 500) / 500.0f;
  const Bytes a = drawCover("Neon Nights", "The Band", loud);
  EXPECT_EQ(a, drawCover("Neon Nights", "The Band", loud));
  EXPECT_NE(a, drawCover("Neon Night", "The Band", loud));  // other stars
  EXPECT_NE(a, drawCover("Neon Nights", "The Band", {}));   // no loudness line

  const Image img = readJpeg(a);
  expectNear(img.at(2, 2), {0x12, 0x05, 0x2e}, 12, "sky at the top");
  expectNear(img.at(256, 130), {0xff, 0xcb, 0x3f}, 25, "top of the sun");
  expectNear(img.at(256, 294), {0x3b, 0x0b, 0x5c}, 40, "third stripe");
  EXPECT_GT(img.at(256, 286)[0], 150);  // the sun between the second and third stripes
  expectNear(img.at(60, 290), {0x2d, 0x09, 0x4b}, 25, "sky near the horizon");
  const auto grid = img.at(30, 353);  // the third horizontal grid line
  EXPECT_GT(grid[0], 150);
  EXPECT_LT(grid[1], 120);
  int bright = 0;  // the title's white letters
  // Counts the pixels along row 400 whose green is above 200; the grid colour checked above has
  // green under 120 and would not count.
  for (int x = 40; x < 472; ++x) bright += img.at(x, 400)[1] > 200 ? 1 : 0;
  EXPECT_GT(bright, 20);
}

// Each source is green only inside its centred square, so blue near a corner of the cover means
// that the crop was off or the whole picture was squeezed in.
TEST(CoverFromImage, CentreSquareScaledTo512) {
  TempDir dir;
  // A wide picture: blue bands left and right, green in the middle square.
  struct Case {
    int w, h;
    const char* file;
  };
  for (const Case c : {Case{800, 400, "wide.png"}, Case{300, 900, "tall.png"}, Case{900, 600, "wide.jpg"},
                       Case{1400, 1100, "photo.jpg"}}) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.w, c.h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    const int side = std::min(c.w, c.h);
    cairo_set_source_rgb(cr, 0, 1, 0);
    // For 800 x 400 the square spans x from 200 to 600; for 300 x 900 it spans y from 300 to 600.
    cairo_rectangle(cr, (c.w - side) / 2.0, (c.h - side) / 2.0, side, side);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, (dir / "src.png").c_str());
    cairo_surface_destroy(s);
    const std::string file = (dir / c.file).string();
    // Cairo writes only PNG here, so FFmpeg converts the JPEG cases, while the PNG ones are just
    // renamed.
    if (std::string(c.file).ends_with(".jpg")) {
      ASSERT_EQ(
          run("ffmpeg -v error -y -i " + quoted(dir / "src.png") + " " + quoted(std::filesystem::path(file))).status,
          0);
    } else {
      std::filesystem::rename(dir / "src.png", file);
    }
    const Image img = readJpeg(coverFromImage(file));
    // The points lie three pixels in from the edges, where a badly placed crop shows first.
    for (auto [x, y] :
         {std::pair{3, 3}, std::pair{508, 3}, std::pair{3, 508}, std::pair{508, 508}, std::pair{256, 256}})
      expectNear(img.at(x, y), {0, 255, 0}, 30, c.file);
  }
}

TEST(CoverFromImage, BadPicturesGiveClearErrors) {
  TempDir dir;
  std::ofstream(dir / "notes.txt") << "just some text, no picture";
  // A PNG header claiming 30000 x 30000 pixels.
  Bytes huge = {0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0, 13, 'I', 'H', 'D',
                'R',  0,   0,   0x75, 0x30, 0,    0,    0x75, 0x30, 8, 2, 0,  0,   0};
  // 0x7530 is 30000. The file ends after the 13 header bytes, with no checksum or pixels, so the
  // size has to be refused before the missing data is noticed.
  writeFile(dir / "huge.png", huge);
  Bytes cutPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,  0, 0, 13, 'I', 'H', 'D',
                  'R',  0,   0,   0,   10,   0,    0,    0,    10, 8, 2, 0,  0,   0};
  // Built like huge.png but claiming 10 x 10, so the size check passes and the missing rest is
  // what fails.
  writeFile(dir / "cut.png", cutPng);
  // The APP0 segment gives its length as 16, which counts the two length bytes, yet only two of
  // the other 14 follow.
  writeFile(dir / "cut.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
  struct Case {
    std::filesystem::path path;
    const char* message;
  };
  const Case cases[] = {
      {dir / "none.png", "none.png: No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir / "notes.txt", "notes.txt: Not a PNG or JPEG picture"},
      {dir / "huge.png", "huge.png: The picture is too large"},
      {dir / "cut.png", "cut.png: Not a readable PNG picture"},
      {dir / "cut.jpg", "cut.jpg: Not a readable JPEG picture"},
  };
  for (const Case& c : cases) {
    try {
      coverFromImage(c.path.string());
      // Reached only when nothing was thrown; an exception of another type passes the catch and
      // fails the test too.
      ADD_FAILURE() << c.path;
    } catch (const CoverError& e) {
      // The message is searched for as a part of the error text, so other text may stand around
      // it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace nw::native

namespace nw::native {
namespace {

// libjpeg's own error handler ends the process; the encoder must turn its refusals into errors.
TEST(EncodeJpeg, LibjpegRefusalsAreErrorsNotExits) {
  // Sixteen pixels of four bytes make a 4 x 4 picture with a stride of 16 bytes.
  const std::vector<std::uint32_t> pixels(16, 0xFF336699u);
  EXPECT_GT(encodeJpeg(pixels.data(), 4, 4, 16).size(), 100u);
  struct Case {
    int width, height;
  };
  // A JPEG stores each side in 16 bits, so 70000 cannot be encoded. The buffer holds only 16
  // pixels, so the refusal must come before any row is read.
  for (const Case c : {Case{0, 4}, Case{4, 0}, Case{70000, 1}}) {
    try {
      encodeJpeg(pixels.data(), c.width, c.height, 16);
      ADD_FAILURE() << c.width << "x" << c.height << " encoded";
    } catch (const CoverError& e) {
      // Position 0 means that the text starts with this prefix; what follows it is left open.
      EXPECT_EQ(std::string(e.what()).rfind("Could not encode the cover: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace nw::native
