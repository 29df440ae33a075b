// Tags and embedded pictures of real files made by FFmpeg's own muxers, one per container.
#include "native/song_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "native/cover.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::native {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

class SongTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Series l(22050), r(22050);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = static_cast<float>(0.3 * std::sin(i * 0.05));
    ASSERT_TRUE(fixtures::writeWav((dir / "tone.wav").string(), l, r));
    // A red square between blue bars: its centred square is all red.
    const auto pic =
        run("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=360x360:d=0.04 -vf pad=640:360:140:0:blue "
            "-frames:v 1 " +
            quoted(dir / "pic.png"));
    ASSERT_EQ(pic.status, 0) << pic.out;
  }
  // The tone with FFmpeg's arguments for tags and codecs, as `name`.
  std::string make(const std::string& name, const std::string& args, bool withPicture = false) {
    const std::string inputs = "-i " + quoted(dir / "tone.wav") + (withPicture ? " -i " + quoted(dir / "pic.png") : "");
    const std::string maps = withPicture ? " -map 0 -map 1 -disposition:v attached_pic" : "";
    const auto r = run("ffmpeg -nostdin -v error -y " + inputs + maps + " " + args + " " + quoted(dir / name));
    EXPECT_EQ(r.status, 0) << name << ": " << r.out;
    return (dir / name).string();
  }
  TempDir dir;
};

TEST_F(SongTagsTest, TitleAndArtistFromEveryContainer) {
  struct Case {
    std::string name, args, title, artist;
  };
  const Case cases[] = {
      {"id3.mp3", "-c:a libmp3lame -metadata title=Tune -metadata artist=Band", "Tune", "Band"},
      // Vorbis comments sit on the audio stream, not on the file.
      {"comments.ogg", "-c:a libvorbis -metadata 'title=Caf\u00e9 Song' -metadata artist='Bj\u00f6rk'",
       "Caf\u00e9 Song", "Bj\u00f6rk"},
      {"atoms.m4a", "-c:a aac -metadata title=Tune -metadata album_artist='Album Band'", "Tune", "Album Band"},
      {"both.flac", "-c:a flac -metadata title=Tune -metadata artist=Band -metadata album_artist=Other", "Tune",
       "Band"},
      {"albumartist.ogg", "-c:a libvorbis -metadata ALBUMARTIST=Crew", "", "Crew"},
      {"blank.mp3", "-c:a libmp3lame -metadata 'title=  ' -metadata 'artist= Band '", "", "Band"},
      {"untagged.wav", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SongTags t = readSongTags(make(c.name, c.args));
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.artist, c.artist);
    EXPECT_TRUE(t.picture.empty());
  }
}

TEST_F(SongTagsTest, EmbeddedPicturesBecomeTheCover) {
  struct Case {
    std::string name, args;
    std::vector<std::uint8_t> magic;
  };
  const Case cases[] = {
      {"apic.mp3", "-c:a libmp3lame -c:v mjpeg -id3v2_version 3", {0xFF, 0xD8, 0xFF}},
      {"picture.flac", "-c:a flac -c:v png", {0x89, 'P', 'N', 'G'}},
      {"covr.m4a", "-c:a aac -c:v mjpeg", {0xFF, 0xD8, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SongTags t = readSongTags(make(c.name, c.args, true));
    ASSERT_GE(t.picture.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), t.picture.begin()));
    // Centre-cropped like --cover: the blue bars at the sides are cut away.
    const Bytes cover = coverFromPicture(c.name, t.picture);
    const auto jpg = dir / (c.name + ".jpg");
    std::FILE* f = std::fopen(jpg.c_str(), "wb");
    std::fwrite(cover.data(), 1, cover.size(), f);
    std::fclose(f);
    const auto px = run("ffmpeg -nostdin -v error -i " + quoted(jpg) +
                        " -vf crop=8:512:0:0,scale=1:1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
    std::istringstream in(px.out);
    int red = 0, green = 0, blue = 0;
    in >> red >> green >> blue;
    EXPECT_GT(red, 200) << px.out;
    EXPECT_LT(blue, 60) << px.out;
  }
}

TEST_F(SongTagsTest, UnreadableFilesHaveNoTags) {
  std::FILE* f = std::fopen((dir / "text.mp3").c_str(), "w");
  std::fputs("not audio", f);
  std::fclose(f);
  for (const std::string& path : {(dir / "text.mp3").string(), (dir / "missing.ogg").string(), dir.path().string()}) {
    const SongTags t = readSongTags(path);
    EXPECT_TRUE(t.title.empty() && t.artist.empty() && t.picture.empty()) << path;
  }
}

}  // namespace
}  // namespace nw::native
