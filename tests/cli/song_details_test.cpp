/*
 * Checks how a song's artist and title are found: first the split of a bare file name, then the
 * precedence of options and tags over that split. Both tests are tables, and each loop prints the
 * file or the case's description on failure.
 */
#include "cli/song_details.h"

#include <gtest/gtest.h>

namespace nw::cli {
namespace {

TEST(SongNames, FileNameRuleOfThePage) {
  struct Case {
    const char* file;
    const char* artist;
    const char* title;
  };
  // The split falls at the first dash with white space on both sides, so "Artist - Title -
  // Remix.mp3" keeps "Title - Remix" together. Without such a dash the artist is empty and the
  // whole stem is the title.
  const Case cases[] = {
      {"Artist - Title - Remix.mp3", "Artist", "Title - Remix"},
      {"my_song.ogg", "", "my song"},
      {"a.b.c.mp3", "", "a.b.c"},
      {"Jean-Michel - Oxygene.flac", "Jean-Michel", "Oxygene"},  // a hyphen inside a word does not split
      {"Band-Song.mp3", "", "Band-Song"},
      {"Band_-_Song.m4a", "Band", "Song"},
      {"Band \u2013 Song \u2014 Live.mp3", "Band", "Song - Live"},  // en and em dashes
      {"Band  -   Song.wav", "Band", "Song"},
      {"Band -Song.mp3", "", "Band -Song"},  // white space on one side only
      {"noextension", "", "noextension"},
      {".mp3", "", ""},
      {"Artist - .mp3", "Artist", ""},
  };
  for (const Case& c : cases) {
    const SongNames n = namesFromFileName(c.file);
    EXPECT_EQ(n.artist, c.artist) << c.file;
    EXPECT_EQ(n.title, c.title) << c.file;
  }
}

TEST(SongNames, OptionsThenTagsThenTheFileName) {
  native::SongTags tagged;
  tagged.title = "Tag Title";
  tagged.artist = "Tag Artist";
  native::SongTags titleOnly;
  titleOnly.title = "Tag Title";
  struct Case {
    const char* what;
    native::SongTags tags;
    // Unset means the option was not given. An empty string counts as given, so it blanks the
    // field instead of falling through to the tag.
    std::optional<std::string> title, artist;
    const char* wantTitle;
    const char* wantArtist;
  };
  const Case cases[] = {
      {"tags win over the name", tagged, {}, {}, "Tag Title", "Tag Artist"},
      {"options win over tags", tagged, "Mine", "Me", "Mine", "Me"},
      {"an empty option still wins", tagged, "", {}, "", "Tag Artist"},
      {"a missing tag falls back field by field", titleOnly, {}, {}, "Tag Title", "Name Band"},
      {"no tags", {}, {}, {}, "Name Song", "Name Band"},
  };
  for (const Case& c : cases) {
    const SongNames n = songNames("/music/Name Band - Name Song.mp3", c.tags, c.title, c.artist);
    EXPECT_EQ(n.title, c.wantTitle) << c.what;
    EXPECT_EQ(n.artist, c.wantArtist) << c.what;
  }
}

}  // namespace
}  // namespace nw::cli
