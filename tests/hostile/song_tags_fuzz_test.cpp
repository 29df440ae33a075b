// Damaged song files: a small tagged file of each container, made by FFmpeg's own muxers, cut
// short at every byte and damaged by thousands of deterministic mutations. The tag reader must
// never crash, hang or read outside the bytes (the sanitizer build runs this), must give valid
// UTF-8 and a picture within its cap, and, for a file cut short, nothing that the whole file
// does not say: no half title, no half picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "core/level/song_tags.h"
#include "core/text/text.h"
#include "tests/test_support.h"

namespace nw::level {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8At(text, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

void expectSane(const SongTags& t, const std::string& what) {
  EXPECT_TRUE(validUtf8(t.title)) << what;
  EXPECT_TRUE(validUtf8(t.artist)) << what;
  EXPECT_LE(t.picture.size(), kMaxSongPictureBytes) << what;
}

// A fresh copy of exactly the bytes, so that a read past them lands outside the allocation.
SongTags readCopy(const Bytes& file, std::size_t n) { return readSongTags(Bytes(file.begin(), file.begin() + n)); }

class SongTagsFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pic =
        run("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=8x8:d=0.04 -frames:v 1 " + quoted(dir / "pic.png"));
    ASSERT_EQ(pic.status, 0) << pic.out;
  }
  // A twentieth of a second of a tone with FFmpeg's arguments for tags and codecs.
  Bytes make(const std::string& name, const std::string& args, bool withPicture) {
    const std::string inputs = "-f lavfi -i sine=frequency=440:duration=0.05:sample_rate=8000" +
                               (withPicture ? " -i " + quoted(dir / "pic.png") : std::string());
    const std::string maps = withPicture ? " -map 0 -map 1 -disposition:v attached_pic" : "";
    const auto r = run("ffmpeg -nostdin -v error -y " + inputs + maps + " " + args + " " + quoted(dir / name));
    EXPECT_EQ(r.status, 0) << name << ": " << r.out;
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  TempDir dir;
};

struct Sample {
  std::string name, args;
  bool picture;
};

const std::string kTags = "-metadata 'title=Caf\u00e9 \u266b' -metadata artist='Bj\u00f6rk'";
const Sample kSamples[] = {
    {"v23.mp3", "-c:a libmp3lame -c:v png -id3v2_version 3 -write_id3v1 1 " + kTags, true},
    {"v24.mp3", "-c:a libmp3lame -c:v png -id3v2_version 4 " + kTags, true},
    {"tags.flac", "-c:a flac -c:v png " + kTags, true},
    {"tags.ogg", "-c:a libvorbis " + kTags, false},
    {"tags.opus", "-c:a libopus " + kTags, false},
    {"tags.m4a", "-c:a aac -c:v png " + kTags, true},
    {"tags.wav", kTags, false},
};

TEST_F(SongTagsFuzz, CutAtEveryByte) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Bytes file = make(s.name, s.args, s.picture);
    // The whole file must be read right, or the cuts test nothing.
    const SongTags whole = readCopy(file, file.size());
    EXPECT_EQ(whole.title, "Caf\u00e9 \u266b");
    EXPECT_EQ(whole.artist, "Bj\u00f6rk");
    EXPECT_EQ(whole.picture.empty(), !s.picture);
    for (std::size_t n = 0; n < file.size(); ++n) {
      const SongTags t = readCopy(file, n);
      const std::string what = s.name + " cut at " + std::to_string(n);
      expectSane(t, what);
      EXPECT_TRUE(t.title.empty() || t.title == whole.title) << what << ": " << t.title;
      EXPECT_TRUE(t.artist.empty() || t.artist == whole.artist) << what << ": " << t.artist;
      EXPECT_TRUE(t.picture.empty() || t.picture == whole.picture) << what;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// One of a few kinds of damage, in place: flipped bits, a length field set to a large or a zero
// value, a slice dropped or repeated.
void mutate(Bytes& f, std::mt19937& rng) {
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  const std::size_t n = f.size();
  switch (rng() % 5) {
    case 0:
      for (int k = 0, m = 1 + static_cast<int>(rng() % 8); k < m && n; ++k)
        f[pick(n)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      break;
    case 1:
    case 2: {
      static const std::uint8_t fills[] = {0xFF, 0x7F, 0x00, 0x80};
      const std::uint8_t fill = fills[rng() % 4];
      for (std::size_t at = pick(n), k = 0; k < 4 && at + k < n; ++k) f[at + k] = k == 3 ? fill : (fill & 0x7F);
      break;
    }
    case 3:
      if (n > 2) {
        const std::size_t at = pick(n), len = 1 + pick(std::min<std::size_t>(64, n - at));
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + len));
      }
      break;
    default:
      if (n > 2) {
        const std::size_t at = pick(n), len = 1 + pick(std::min<std::size_t>(64, n - at));
        const Bytes slice(f.begin() + static_cast<std::ptrdiff_t>(at),
                          f.begin() + static_cast<std::ptrdiff_t>(at + len));
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(pick(n)), slice.begin(), slice.end());
      }
  }
}

TEST_F(SongTagsFuzz, MutatedFiles) {
  constexpr int kMutantsPerFile = 1500;
  std::mt19937 rng(20251216);
  for (const Sample& s : kSamples) {
    const Bytes file = make(s.name, s.args, s.picture);
    for (int i = 0; i < kMutantsPerFile; ++i) {
      Bytes damaged = file;
      for (int k = 0, m = 1 + static_cast<int>(rng() % 3); k < m; ++k) mutate(damaged, rng);
      expectSane(readCopy(damaged, damaged.size()), s.name + " mutant " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace nw::level
