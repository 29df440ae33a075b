// Tags and embedded pictures of real files made by FFmpeg's own muxers, one per container and
// text encoding: the core's reader over the file's bytes, and the command line's reader of a path,
// which hands the file to it.
#include "native/song_tags.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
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
  // The tags of the file at `path`, read by the core from its bytes; the command line's reader
  // of the path must give the same.
  SongTags read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SongTags fromBytes = level::readSongTags(bytes);
    const SongTags fromPath = readSongTags(path);
    EXPECT_EQ(fromPath.title, fromBytes.title) << path;
    EXPECT_EQ(fromPath.artist, fromBytes.artist) << path;
    EXPECT_EQ(fromPath.picture, fromBytes.picture) << path;
    return fromBytes;
  }
  // The picture as an Ogg comment carries it: a FLAC picture block (a front cover) in base64.
  std::string oggPictureComment() {
    std::ifstream in(dir / "pic.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string block;
    const auto be32 = [&](std::size_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) block += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(3);
    be32(9);
    block += "image/png";
    be32(0);
    for (int i = 0; i < 4; ++i) be32(0);
    be32(png.size());
    block += png;
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "METADATA_BLOCK_PICTURE=";
    for (std::size_t i = 0; i < block.size(); i += 3) {
      const auto byte = [&](std::size_t k) { return k < block.size() ? static_cast<unsigned char>(block[k]) : 0u; };
      const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
      text += digits[v >> 18];
      text += digits[(v >> 12) & 63];
      text += i + 1 < block.size() ? digits[(v >> 6) & 63] : '=';
      text += i + 2 < block.size() ? digits[v & 63] : '=';
    }
    return text;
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
      // FFmpeg writes ID3v2.3 text that is not ASCII as UTF-16 with a byte-order mark, v2.4 as UTF-8.
      {"utf16.mp3", "-c:a libmp3lame -id3v2_version 3 -metadata 'title=Caf\u00e9 \u266b' -metadata artist='Bj\u00f6rk'",
       "Caf\u00e9 \u266b", "Bj\u00f6rk"},
      {"utf8.mp3", "-c:a libmp3lame -id3v2_version 4 -metadata 'title=Caf\u00e9 \u266b' -metadata album_artist=Crew",
       "Caf\u00e9 \u266b", "Crew"},
      {"latin1.mp3", "-c:a libmp3lame -id3v2_version 3 -metadata title=Tune -metadata artist=Band", "Tune", "Band"},
      {"tags.opus", "-c:a libopus -metadata 'title=Caf\u00e9' -metadata artist=Band", "Caf\u00e9", "Band"},
      {"tags.spx", "-c:a libspeex -metadata title=Tune -metadata ALBUMARTIST=Crew", "Tune", "Crew"},
      {"info.wav", "-metadata title=Tune -metadata artist='Bj\u00f6rk'", "Tune", "Bj\u00f6rk"},
      {"utf8.flac", "-c:a flac -metadata 'title=\u266b' -metadata 'ALBUM ARTIST=Crew'", "\u266b", "Crew"},
      {"artist.m4a", "-c:a aac -metadata 'title=Caf\u00e9' -metadata artist=Band -metadata album_artist=Other",
       "Caf\u00e9", "Band"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SongTags t = read(make(c.name, c.args));
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.artist, c.artist);
    EXPECT_TRUE(t.picture.empty());
  }
}

// FFmpeg writes ID3v1 only beside an ID3v2 tag; without the ID3v2 tag the ID3v1 one is read.
TEST_F(SongTagsTest, Id3v1AloneIsRead) {
  const std::string both = make("both.mp3",
                                "-c:a libmp3lame -write_id3v1 1 -metadata 'title=Caf\u00e9' -metadata "
                                "artist='Old Band'");
  std::ifstream in(both, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 10u);
  ASSERT_EQ(std::string(bytes.data(), 3), "ID3");
  const std::size_t id3v2 = 10 + (static_cast<std::size_t>(bytes[6]) << 21 | static_cast<std::size_t>(bytes[7]) << 14 |
                                  static_cast<std::size_t>(bytes[8]) << 7 | static_cast<std::size_t>(bytes[9]));
  ASSERT_LT(id3v2, bytes.size());
  std::ofstream((dir / "id3v1.mp3").string(), std::ios::binary).write(bytes.data() + id3v2, bytes.size() - id3v2);
  const SongTags t = read((dir / "id3v1.mp3").string());
  EXPECT_EQ(t.title, "Caf\u00e9");
  EXPECT_EQ(t.artist, "Old Band");
}

TEST_F(SongTagsTest, EmbeddedPicturesBecomeTheCover) {
  struct Case {
    std::string name, args;
    std::vector<std::uint8_t> magic;
    bool attached = true;  // the picture as FFmpeg's attached picture stream, else in the args
  };
  // FFmpeg's Ogg muxer takes no picture stream: the comment that carries one is passed as a tag.
  const std::string oggPicture = " -metadata '" + oggPictureComment() + "'";
  const Case cases[] = {
      {"apic.mp3", "-c:a libmp3lame -c:v mjpeg -id3v2_version 3", {0xFF, 0xD8, 0xFF}},
      {"picture.flac", "-c:a flac -c:v png", {0x89, 'P', 'N', 'G'}},
      {"covr.m4a", "-c:a aac -c:v mjpeg", {0xFF, 0xD8, 0xFF}},
      {"apic4.mp3", "-c:a libmp3lame -c:v png -id3v2_version 4", {0x89, 'P', 'N', 'G'}},
      {"picture.ogg", "-c:a libvorbis" + oggPicture, {0x89, 'P', 'N', 'G'}, false},
      {"picture.opus", "-c:a libopus" + oggPicture, {0x89, 'P', 'N', 'G'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SongTags t = read(make(c.name, c.args, c.attached));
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
  // A FIFO would block a reader that waits for its writer.
  ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
  std::fclose(std::fopen((dir / "empty.mp3").c_str(), "w"));
  for (const std::string& path : {(dir / "text.mp3").string(), (dir / "missing.ogg").string(), dir.path().string(),
                                  (dir / "fifo.mp3").string(), (dir / "empty.mp3").string()}) {
    const SongTags t = readSongTags(path);
    EXPECT_TRUE(t.title.empty() && t.artist.empty() && t.picture.empty()) << path;
  }
}

}  // namespace
}  // namespace nw::native
