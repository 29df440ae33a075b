/*
 * Produces the cover JPEG, either painted with cairo or cropped from a picture the user supplies.
 * The drawn cover is built back to front on one ARGB32 surface, with the title's hash feeding the
 * star generator. A file is size-checked, read and handed to the in-memory path, which recognises
 * PNG or JPEG by its first bytes, decodes to a cairo surface and scales the centred square. Both
 * ways end in surfaceJpeg and then encodeJpeg. The libjpeg calls sit in functions that turn its
 * fatal errors into a false result with a message, which their callers throw as CoverError.
 */
#include "native/cover.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/level/picture_size.h"

namespace nw::native {

namespace {

// A double, so that divisions such as S / side are not integer divisions.
constexpr double S = kCoverSize;
// Pictures above this many pixels are refused before decoding (a 1 KB PNG can claim 30000 x 30000).
constexpr double kMaxPicturePixels = level::kMaxPicturePixels;
// 64 MiB, that is 67108864 bytes.
constexpr std::uintmax_t kMaxPictureBytes = 64u << 20;

// Cairo objects are reference counted, so this drops only our own reference. A pattern or surface
// set as a context's source stays alive through the reference the context took.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternFree {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternFree>;

struct Rgb {
  double r, g, b;
};
// Splits 0xRRGGBB into fractions of one: 0xff3d9a gives 255/255, 61/255 and 154/255, about 1.0,
// 0.24 and 0.60.
constexpr Rgb hex(std::uint32_t v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }

void setColor(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }
void addStop(cairo_pattern_t* p, double at, Rgb c) { cairo_pattern_add_color_stop_rgb(p, at, c.r, c.g, c.b); }

// Cairo clears a new ARGB32 surface to transparent, and withGlow relies on that: only what is
// drawn leaves a shadow.
Surface newSurface() { return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCoverSize, kCoverSize)); }

// Three box blurs approximate a Gaussian of sigma = blur / 2, as a 2D canvas's shadow blur does.
void blurSurface(cairo_surface_t* s, double blur) {
  // Pending drawing must reach the pixel memory before it is read directly; the mark_dirty at the
  // end tells cairo that the pixels changed behind its back.
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const double sigma = blur / 2;
  // The radius of a box whose three passes have about the wanted variance. For blur 10, sigma is
  // 5, the root of 101 is 10.05, and 4.52 rounds to 5; for blur 12 the radius is 6. At least 1, so
  // even a tiny blur spreads.
  const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(12 * sigma * sigma / 3 + 1) - 1) / 2)));
  // Stays the full box width at the borders too, 11 for radius 5. Pixels beyond the edge count as
  // transparent, so the glow fades there.
  const int divisor = 2 * r + 1;
  // Along rows: each row is copied once and its four channels are summed running.
  std::vector<int> line(static_cast<std::size_t>(w) * 4);
  // The four bytes of a pixel are treated alike, which suits premultiplied colour: no channel can
  // end up above its alpha.
  auto horizontal = [&] {
    for (int y = 0; y < h; ++y) {
      unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
      for (int i = 0; i < w * 4; ++i) line[static_cast<std::size_t>(i)] = row[i];
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        // Sums the window around x = 0; from there each step drops one pixel and adds one, so the
        // cost does not grow with the radius.
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < w) ? line[static_cast<std::size_t>(i * 4 + c)] : 0;
        for (int i = 0; i < w; ++i) {
          // Overwrites the row in place, which works only because the running sum reads from the
          // copy in line.
          row[i * 4 + c] = static_cast<unsigned char>(sum / divisor);
          const int out = i - r, in = i + r + 1;
          if (out >= 0) sum -= line[static_cast<std::size_t>(out * 4 + c)];
          if (in < w) sum += line[static_cast<std::size_t>(in * 4 + c)];
        }
      }
    }
  };
  // Along columns: one running sum per column and channel, read from a copy row by row, instead
  // of walking every column down through the whole surface.
  std::vector<unsigned char> copy(static_cast<std::size_t>(h) * static_cast<std::size_t>(stride));
  // Counts w * 4 bytes, not the stride, so padding at the end of a row is never blurred.
  std::vector<int> sums(static_cast<std::size_t>(w) * 4);
  auto vertical = [&] {
    // Taken anew on each call, since the horizontal pass has just changed the pixels.
    std::copy(data, data + copy.size(), copy.begin());
    const std::size_t n = sums.size();
    auto srcRow = [&](int y) { return copy.data() + static_cast<std::ptrdiff_t>(y) * stride; };
    std::fill(sums.begin(), sums.end(), 0);
    // The window around y = 0, less the rows above the picture; the bound at h - 1 covers a
    // surface shorter than the radius.
    for (int y = 0; y <= std::min(r, h - 1); ++y)
      for (std::size_t x = 0; x < n; ++x) sums[x] += srcRow(y)[x];
    for (int y = 0; y < h; ++y) {
      unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
      for (std::size_t x = 0; x < n; ++x) row[x] = static_cast<unsigned char>(sums[x] / divisor);
      const int out = y - r, in = y + r + 1;
      if (out >= 0)
        for (std::size_t x = 0; x < n; ++x) sums[x] -= srcRow(out)[x];
      if (in < h)
        for (std::size_t x = 0; x < n; ++x) sums[x] += srcRow(in)[x];
    }
  };
  // Each pass blurs the result of the one before; repeating the box is what rounds its flat
  // profile into a bell shape.
  for (int k = 0; k < 3; ++k) {
    horizontal();
    vertical();
  }
  cairo_surface_mark_dirty(s);
}

// Draws `draw` onto cr with a blurred glow of `glow` colour behind it.
template <typename Draw>
void withGlow(cairo_t* cr, Rgb glow, double blur, Draw draw) {
  // As large as the cover, so draw can use the same coordinates for both the shadow and the
  // picture.
  Surface shadow = newSurface();
  {
    // In a scope of its own, so that the context is gone before blurSurface touches the pixels.
    Context sc(cairo_create(shadow.get()));
    // draw runs twice: here with the glow colour, which it must use for everything, and below with
    // nullptr, meaning its own colours. The shadow's context is new, so draw must set font, line
    // width and colour itself.
    draw(sc.get(), &glow);
  }
  blurSurface(shadow.get(), blur);
  cairo_set_source_surface(cr, shadow.get(), 0, 0);
  cairo_paint(cr);
  draw(cr, nullptr);
}

// Decodes UTF-8 strictly. A byte that starts no valid sequence becomes U+FFFD and only that byte
// is skipped, so malformed text still gives a repeatable seed.
std::u16string utf16Units(const std::string& s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    int len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xF5) {
      len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
      // and 0x07 for four.
      std::uint32_t v = b & (0x3F >> (len - 1));
      bool ok = i + static_cast<std::size_t>(len) <= s.size();
      for (int k = 1; ok && k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        ok = (c & 0xC0) == 0x80;
        v = (v << 6) | (c & 0x3F);
      }
      // Rejects overlong forms, surrogates and values above U+10FFFF. Two-byte overlongs need no
      // test, because lead bytes 0xC0 and 0xC1 were excluded above.
      if (ok && !(len == 3 && (v < 0x800 || (v >= 0xD800 && v < 0xE000))) &&
          !(len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        cp = v;
      else
        len = 1;
    }
    if (cp >= 0x10000) {
      // Surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits give 0xD83D and lower
      // ten bits 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Upper case for ASCII and the accented Latin letters (U+00E0 to U+00FE but the division sign).
std::string upperCase(std::string s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char& c = s[i];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      // These letters are 0xC3 plus one byte, with the capital 0x20 lower: é is C3 A9, É is C3 89.
      // The length never changes. 0xBF is left alone, as the capital of ÿ lies outside this block.
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) s[i + 1] = static_cast<char>(next - 0x20);
      ++i;
    }
  }
  return s;
}

// Canvas-style text: x is the centre, y the baseline.
void centredText(cairo_t* cr, const std::string& text, double y) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  // 256 is the middle of the 512-pixel cover. Centring goes by the advance width, not by the inked
  // box.
  cairo_move_to(cr, 256 - e.x_advance / 2, y);
  cairo_show_text(cr, text.c_str());
}

Bytes surfaceJpeg(cairo_surface_t* s) {
  // The pixels are read directly next, so cairo must have finished writing them.
  cairo_surface_flush(s);
  return encodeJpeg(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s)),
                    cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                    cairo_image_surface_get_stride(s));
}

// ---- the user's picture ----

struct Picture {
  // The size as decoded, which for a large JPEG is smaller than the size in the file.
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // opaque 0xFFRRGGBB, row-major
};

// mgr must stay the first member: libjpeg holds only a pointer to it, and jpegErrorExit casts that
// pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The text is formatted before the jump, while
// the error's details are still in cinfo.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Because warnings are dropped here, a JPEG with recoverable damage, such as a missing end, still
// decodes to a picture.
void jpegQuiet(j_common_ptr, int) {}

// libjpeg's error manager with its exit replaced by a jump back to the caller's setjmp and its
// warnings silenced.
jpeg_error_mgr* catchingErrors(JpegError& err) {
  // Fills in the whole manager with defaults, so the two replacements must come after it.
  jpeg_error_mgr* mgr = jpeg_std_error(&err.mgr);
  mgr->error_exit = jpegErrorExit;
  mgr->emit_message = jpegQuiet;
  return mgr;
}

// C-style on purpose, as decodeJpeg: libjpeg reports errors by longjmp, so nothing here owns
// resources that a jump could skip. `row` holds one RGB row; `mem` is libjpeg's output buffer,
// which the caller frees in every case.
bool compressJpeg(const std::uint32_t* argb, int w, int h, int stride, unsigned char* row, unsigned char** mem,
                  unsigned long* memSize, char* message) {
  jpeg_compress_struct cinfo;
  JpegError err;
  // Zeroed so that the destroy call after a jump finds no memory manager to release if creation
  // itself failed.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = catchingErrors(err);
  // Must be armed before the first libjpeg call that can fail. It returns nonzero when
  // jpegErrorExit jumps back.
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, mem, memSize);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, as the
  // defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kCoverJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const auto* px = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(argb) +
                                                            static_cast<std::ptrdiff_t>(cinfo.next_scanline) * stride);
    for (int x = 0; x < w; ++x) {
      // Opaque pixels: premultiplied values are the colour itself.
      row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(px[x] >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(px[x] >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(px[x]);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// C-style on purpose: libjpeg reports errors by longjmp, so nothing here owns resources that a
// jump could skip; the picture's storage belongs to the caller.
bool decodeJpeg(const Bytes& file, Picture* out, char* message) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = catchingErrors(err);
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // A baseline picture is decoded row by row at a reduced scale, so a large one costs little;
  // a progressive one is held whole as coefficients, two bytes a sample, before the first row.
  const double pixels = static_cast<double>(cinfo.image_width) * cinfo.image_height;
  // Checked straight after the header, before the decoder's large buffers or the output are
  // allocated.
  if (pixels > (cinfo.progressive_mode ? kMaxPicturePixels : 16 * kMaxPicturePixels)) {
    std::strcpy(message, "The picture is too large");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Decode big photos at a reduced scale, never below the cover's size.
  const unsigned side = std::min(cinfo.image_width, cinfo.image_height);
  // Halves while the shorter side stays at least 512, down to an eighth. A side of 3000 passes at
  // 1500 and 750 but not at 375, so denom ends at 4.
  unsigned denom = 1;
  while (denom < 8 && side / (denom * 2) >= kCoverSize) denom *= 2;
  cinfo.scale_num = 1;
  cinfo.scale_denom = denom;
  // libjpeg expands greyscale to RGB here; a colour space it cannot convert ends in the error
  // jump.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The scaled size is read after jpeg_start_decompress, which settles it.
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->argb.resize(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height));
  // The row buffer lives in libjpeg's own pool, freed with the decompressor.
  JSAMPARRAY row =
      (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 3, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines moves output_scanline on.
    const auto y = static_cast<std::size_t>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, row, 1);
    std::uint32_t* dst = out->argb.data() + y * static_cast<std::size_t>(out->width);
    for (int x = 0; x < out->width; ++x) {
      const unsigned char* px = row[0] + x * 3;
      dst[x] = 0xFF000000u | (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::uint32_t coverSeed(const std::string& titleUtf8) {
  std::uint32_t seed = 0;
  // Wraps modulo 2^32. An empty title hashes as "x", giving 120; "ab" gives 97 * 31 + 98 = 3105.
  for (char16_t u : utf16Units(titleUtf8.empty() ? std::string("x") : titleUtf8)) seed = seed * 31 + u;
  return seed;
}

// Layers are painted back to front, so their order matters: the ground hides the sun below y =
// 300, and the grid lies on the ground. Horizontal positions and the horizon are written for a
// 512-pixel cover.
Bytes drawCover(const std::string& title, const std::string& artist, const std::vector<float>& loud) {
  Surface surface = newSurface();
  Context ctx(cairo_create(surface.get()));
  cairo_t* cr = ctx.get();

  // 1. Night sky.
  {
    Pattern g(cairo_pattern_create_linear(0, 0, 0, S));
    addStop(g.get(), 0, hex(0x12052e));
    addStop(g.get(), 0.55, hex(0x3b0b5c));
    addStop(g.get(), 1, hex(0x0b0320));
    cairo_set_source(cr, g.get());
    cairo_paint(cr);
  }

  // 2-3. Stars from a linear congruential generator seeded by the title.
  std::uint32_t seed = coverSeed(title);
  // Steps the generator and returns a value from 0 up to but not including 1; the 32-bit
  // wraparound is its modulus.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed / 4294967296.0;
  };
  for (int i = 0; i < 70; ++i) {
    // Three draws per star, in this order and in separate statements; reordering them would change
    // the stars of every title.
    const double opacity = 0.3 + 0.7 * next();
    const double x = 512 * next();
    const double y = 250 * next();
    cairo_set_source_rgba(cr, 1, 1, 1, opacity);
    cairo_rectangle(cr, x, y, 1.5, 1.5);
    cairo_fill(cr);
  }

  // 4. The sun, striped.
  cairo_save(cr);
  // The circle becomes a clip for both the gradient and the stripes. Without the restore below,
  // everything later would be confined to the sun.
  cairo_arc(cr, 256, 250, 120, 0, 2 * M_PI);
  cairo_clip(cr);
  {
    Pattern g(cairo_pattern_create_linear(0, 120, 0, 330));
    addStop(g.get(), 0, hex(0xffd23d));
    addStop(g.get(), 0.5, hex(0xff6a5c));
    addStop(g.get(), 1, hex(0xff2fa0));
    cairo_set_source(cr, g.get());
    cairo_rectangle(cr, 130, 120, 260, 260);
    cairo_fill(cr);
  }
  setColor(cr, hex(0x3b0b5c));
  // The stripes start 15 apart and thicken downwards, from 3 at y = 262 to 5.6 at y = 292. They
  // collect in one path for a single fill.
  for (int k = 0; k < 7; ++k) cairo_rectangle(cr, 120, 262 + 15 * k, 280, 3 + 1.3 * k);
  cairo_fill(cr);
  cairo_restore(cr);

  // 5. Ground and the glowing grid.
  setColor(cr, hex(0x0b0320));
  cairo_rectangle(cr, 0, 300, S, S - 300);
  cairo_fill(cr);
  const Rgb pink = hex(0xff3d9a);
  withGlow(cr, pink, 10, [&](cairo_t* c, const Rgb* glow) {
    setColor(c, glow ? *glow : pink);
    cairo_set_line_width(c, 2);
    // Perspective lines: 8 apart on the horizon, 90 apart at the bottom edge. The outermost run
    // off the cover and are cut there.
    for (int k = -12; k <= 12; ++k) {
      cairo_move_to(c, 256 + 8 * k, 300);
      cairo_line_to(c, 256 + 90 * k, 512);
    }
    for (int k = 0; k <= 8; ++k) {
      // Squaring bunches the lines near the horizon: k = 1 lies at about 303, k = 4 at 353 and k =
      // 8 at 512.
      const double y = 300 + (k / 8.0) * (k / 8.0) * 212;
      cairo_move_to(c, 0, y);
      cairo_line_to(c, S, y);
    }
    cairo_stroke(c);
  });

  // 6. The song's loudness over the horizon.
  if (!loud.empty()) {
    setColor(cr, hex(0x38e8ff), 0.35);
    cairo_set_line_width(cr, 2);
    for (int k = 0; k < 160; ++k) {
      // Picks 160 evenly spaced values: of 1000, k = 80 takes number 500. A series shorter than
      // 160 repeats values.
      const auto idx = static_cast<std::size_t>(std::floor(k / 160.0 * static_cast<double>(loud.size())));
      const double L = loud[std::min(idx, loud.size() - 1)];
      // Maps 0 dB to y = 252 and -40 dB or less to the horizon at 300; -10 dB gives 264. NaN and
      // infinities count as -40, which keeps them out of the path.
      const double y = 300 - std::max(0.0, (std::isfinite(L) ? L : -40) + 40) * 1.2;
      if (k == 0)
        cairo_move_to(cr, 512.0 * k / 160, y);
      else
        cairo_line_to(cr, 512.0 * k / 160, y);
    }
    cairo_stroke(cr);
  }

  // 7. Title and artist with a dark glow.
  const std::string titleText = upperCase(title.empty() ? "Untitled" : title);
  cairo_select_font_face(cr, "Space Grotesk", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  double size = 54;
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, titleText.c_str(), &e);
  // Shrinks in steps of 2 from 54 until the title fits 470 pixels or the size reaches 22; a title
  // still too wide is drawn at 22.
  while (e.x_advance > 470 && size > 22) {
    size -= 2;
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, titleText.c_str(), &e);
  }
  const Rgb white{1, 1, 1}, black{0, 0, 0}, cyan = hex(0x38e8ff);
  withGlow(cr, black, 12, [&](cairo_t* c, const Rgb* glow) {
    cairo_select_font_face(c, "Space Grotesk", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(c, size);
    setColor(c, glow ? *glow : white);
    // The baseline follows the size: 416.2 at size 54, 406.6 at 22.
    centredText(c, titleText, 400 + 0.3 * size);
    cairo_select_font_face(c, "Space Grotesk", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, 24);
    setColor(c, glow ? *glow : cyan);
    centredText(c, artist, 455);
  });

  return surfaceJpeg(surface.get());
}

Bytes coverFromImage(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // Only builds the error; the caller throws it.
  auto fail = [&](const std::string& why) -> CoverError { return CoverError(name + ": " + why); };
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) throw fail("No such file or directory");
  if (std::filesystem::is_directory(st)) throw fail("Is a directory");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw fail(ec.message());
  // Refused before reading, so an oversized file never enters memory.
  if (size > kMaxPictureBytes) throw fail("The picture file is larger than 64 MB");
  std::ifstream f(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(f)), {});
  // A file that cannot be opened also ends here: its stream has failed without reaching the end.
  if (!f && !f.eof()) throw fail("Could not read the file");
  return coverFromPicture(name, file);
}

Bytes coverFromPicture(const std::string& name, const Bytes& file) {
  auto fail = [&](const std::string& why) -> CoverError { return CoverError(name + ": " + why); };
  // Repeated for pictures that arrive in memory and never passed coverFromImage.
  if (file.size() > kMaxPictureBytes) throw fail("The picture file is larger than 64 MB");
  Surface picture;
  static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // 24 bytes are the signature, the first chunk's length and type, and the big-endian width at 16
  // and height at 20 read below.
  if (file.size() >= 24 && std::memcmp(file.data(), pngSig, 8) == 0) {
    const auto be32 = [&](std::size_t at) {
      return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
             (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
    };
    // Multiplied as doubles, since two 32-bit sizes can overflow an integer product.
    if (static_cast<double>(be32(16)) * be32(20) > kMaxPicturePixels) throw fail("The picture is too large");
    struct Reader {
      const Bytes* b;
      std::size_t at;
    } reader{&file, 0};
    picture.reset(cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          // at never exceeds the size, so the subtraction cannot wrap. A truncated file ends as a
          // cairo read error, not a read past the buffer.
          if (r->b->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, r->b->data() + r->at, length);
          r->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader));
    // Cairo reports failure through the status of the surface it returns, never through a null
    // pointer.
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS)
      throw fail(std::string("Not a readable PNG picture: ") +
                 cairo_status_to_string(cairo_surface_status(picture.get())));
  } else if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
    Picture pic;
    char message[JMSG_LENGTH_MAX] = {};
    if (!decodeJpeg(file, &pic, message)) throw fail(std::string("Not a readable JPEG picture: ") + message);
    // RGB24 also uses 32 bits a pixel and ignores the top byte, so the decoded rows can be copied
    // as they are.
    picture.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, pic.width, pic.height));
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) throw fail("The picture is too large");
    cairo_surface_flush(picture.get());
    unsigned char* data = cairo_image_surface_get_data(picture.get());
    const int stride = cairo_image_surface_get_stride(picture.get());
    for (int y = 0; y < pic.height; ++y)
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                  pic.argb.data() + static_cast<std::ptrdiff_t>(y) * pic.width,
                  static_cast<std::size_t>(pic.width) * 4);
    cairo_surface_mark_dirty(picture.get());
  } else {
    throw fail("Not a PNG or JPEG picture");
  }

  const int w = cairo_image_surface_get_width(picture.get()), h = cairo_image_surface_get_height(picture.get());
  if (w <= 0 || h <= 0) throw fail("The picture is empty");
  const double side = std::min(w, h);
  Surface cover = newSurface();
  Context ctx(cairo_create(cover.get()));
  cairo_t* cr = ctx.get();
  // The JPEG drops alpha, so transparency has to be settled against a background here.
  cairo_set_source_rgb(cr, 0, 0, 0);  // under transparent parts of a PNG
  cairo_paint(cr);
  // Scaling comes before the source is set, so the offsets below are in picture pixels. For 1200 x
  // 800, side is 800, the scale 0.64 and the horizontal offset -200, which drops 200 columns on
  // each side.
  cairo_scale(cr, S / side, S / side);
  cairo_set_source_surface(cr, picture.get(), -(w - side) / 2, -(h - side) / 2);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Repeats the border pixels outwards, so that filtering at the edge does not blend in
  // transparency. Filter and extend belong to the current source and must follow
  // cairo_set_source_surface.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, side, side);
  cairo_fill(cr);
  return surfaceJpeg(cover.get());
}

Bytes encodeJpeg(const std::uint32_t* argb, int width, int height, int strideBytes) {
  // The extra 3 bytes keep the buffer non-empty at width 0 or below; libjpeg then refuses the size
  // before a row is written.
  std::vector<unsigned char> row(static_cast<std::size_t>(std::max(width, 0)) * 3 + 3);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = compressJpeg(argb, width, height, strideBytes, row.data(), &mem, &memSize, message);
  Bytes out;
  if (ok) out.assign(mem, mem + memSize);
  // libjpeg allocated this with malloc, so it needs free, and before the throw below. It may still
  // be null after an early error, which free accepts.
  std::free(mem);
  if (!ok) throw CoverError(std::string("Could not encode the cover: ") + message);
  return out;
}

}  // namespace nw::native
