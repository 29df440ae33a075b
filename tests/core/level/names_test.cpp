// The one rule for names made from text the user or a song's tags gave, and text for the terminal.
#include "core/level/names.h"

#include <gtest/gtest.h>

namespace nw::level {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ProposedZipName, HiddenCharactersGoAndLongTitlesAreShortenedBeforeTheMapper) {
  const std::string cjk = "\u97f3";  // three bytes
  struct Case {
    std::string title, artist, mapper, name;
  };
  const Case cases[] = {
      {"Bell\aEsc\x1b[31mRed\nLine", "", "", "BellEsc[31mRedLine (Notewright).zip"},
      {"evil\u202Egpj.exe", "\u2066Band\u2069", "", "Band - evilgpj.exe (Notewright).zip"},
      {repeated("a", 300), "", "Me", repeated("a", 231) + " (Me).zip"},
      {repeated(cjk, 100), "", "", repeated(cjk, 74) + " (Notewright).zip"},
      {repeated("b", 100), repeated("a", 200), "",
       repeated("a", 200) + " - " + repeated("b", 20) + " (Notewright).zip"},
      // A cut that ends on blanks or dots drops them, as Windows would.
      {repeated("a", 222) + " . xyz", "", "", repeated("a", 222) + " (Notewright).zip"},
      // A mapper's name that would crowd out the title is cut first.
      {"Song", "", repeated("m", 300), "Song (" + repeated("m", 80) + ").zip"},
  };
  for (const Case& c : cases) {
    const std::string name = proposedZipName(c.title, c.artist, c.mapper);
    EXPECT_EQ(name, c.name);
    EXPECT_LE(name.size(), kMaxProposedNameBytes);
  }
}

TEST(SafeName, FolderNamesNeverEndInADotOrBlank) {
  const std::pair<std::string, std::string> cases[] = {
      {"Song (Me).zip", "Song (Me)"},
      {"Mr. Song", "Mr"},
      {"Song. .zip", "Song"},
      {"Song .zip", "Song"},
      {".zip", ""},
      {"...zip", ""},
      {"CON.zip", "CON_"},
      {"a\x1b.zip", "a"},
      {repeated("x", 300) + ".zip", repeated("x", 255)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safeFolderName(in), want) << in;
}

TEST(PrintableText, NoEscapeReachesTheTerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\x1b]0;title\a\x1b[2J", "]0;title[2J"},
      {"two\nlines\tand\rreturn", "two lines and return"},
      {"\xC2\x9B"
       "31m",
       "31m"},  // the one-byte CSI of C1
      {"evil\u202Egpj", "evilgpj"},
      {"Caf\xE9", "Caf\uFFFD"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(printableText(in), want) << in;
}

}  // namespace
}  // namespace nw::level
