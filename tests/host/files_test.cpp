// Folder listing, new folders, saving and installing levels over real HTTP on loopback, and
// that nothing is ever written outside the folder a route was given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "core/level/zip.h"
#include "host/install.h"
#include "tests/host/host_test_support.h"

namespace nw::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The bytes E2 80 94 are an em dash in UTF-8. The blank after \x94 ends the escape, because a hex
// digit there would be read as part of it.
const std::string kGone = "that folder doesn't exist any more \xE2\x80\x94 pick another";

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // a literal list. The comparison is by byte, so "Song" comes before "a".
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The zip with the uncompressed size of `member` set to `size` in both of its headers.
std::string withDeclaredSize(std::string zip, const std::string& member, std::uint32_t size) {
  // Writes the value low byte first, as zip headers store it. For example, 5000 is 0x1388 and
  // becomes 88 13 00 00.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Each char goes through unsigned char first. A byte of 0x80 or more would otherwise turn
  // negative and spoil the combined length.
  const auto get16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  // Local headers hold the size at offset 22, the name length at 26 and the name at 30. Comparing
  // the length as well stops "song.egg" from matching a longer name that merely starts with it.
  // The ++at steps past the signature just found, or the search would find it again for ever.
  for (std::size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; ++at)
    if (zip.compare(at + 30, member.size(), member) == 0 && get16(at + 26) == member.size()) put32(at + 22, size);
  // The central directory repeats the size at other offsets: size at 24, name length at 28, name
  // at 46. Both copies are changed so that the two headers agree with each other and disagree only
  // with the data.
  for (std::size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; ++at)
    if (zip.compare(at + 46, member.size(), member) == 0 && get16(at + 28) == member.size()) put32(at + 24, size);
  return zip;
}

// Gives each test a running server, a client for it and two folders to write to. Saving into
// `root` keeps the zip as a file, while saving into `levels`, whose last element is CustomLevels,
// unpacks it into a level folder. GoogleTest builds a new fixture for each test, so nothing
// carries over between them.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.start();
    c = host.client();
    root = host.temp.path() / "files";
    fs::create_directories(root);
    levels = root / "Beat Saber/Beat Saber_Data/CustomLevels";
    fs::create_directories(levels);
  }
  // Expects status 200 even for a refused request, because these routes report refusals in the
  // JSON as "ok": false. A missing reply throws, since the ASSERT macros cannot be used in a
  // function that returns a value and reading the status would dereference null.
  json get(const std::string& route, const std::vector<std::pair<std::string, std::string>>& q) {
    auto r = c->Get(host.route(route, q));
    if (!r) throw std::runtime_error("no reply");
    EXPECT_EQ(r->status, 200);
    return json::parse(r->body);
  }
  json post(const std::string& route, const std::vector<std::pair<std::string, std::string>>& q,
            const std::string& body = "") {
    auto r = c->Post(host.route(route, q), body, "application/zip");
    if (!r) throw std::runtime_error("no reply");
    EXPECT_EQ(r->status, 200);
    // The reply must end in a newline. The JSON parser skips trailing white space, so the parse
    // below would not notice a missing one.
    EXPECT_EQ(r->body.back(), '\n');
    return json::parse(r->body);
  }
  json save(const fs::path& dir, const std::string& name, const std::string& body, bool overwrite = false) {
    std::vector<std::pair<std::string, std::string>> q = {{"dir", dir.string()}, {"name", name}};
    // The parameter is left out altogether when not overwriting, so the plain calls also test the
    // server's default.
    if (overwrite) q.push_back({"overwrite", "1"});
    return post("save", q, body);
  }
  // Every file under the test's folder, relative to it.
  std::vector<std::string> tree() {
    // Collects paths only, not contents: it shows items that were added, removed or renamed, but
    // not a file rewritten in place. Links to folders are listed but not entered.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(host.temp.path()))
      out.push_back(fs::relative(e.path(), host.temp.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before the client so that it is destroyed after it, as members are destroyed in
  // reverse order.
  HostServerFixture host;
  std::unique_ptr<httplib::Client> c;
  fs::path root, levels;
};

// Compares the whole "entries" array, so an item that should be left out, a wrong order or an
// unexpected key such as "map" on Beta each fail the test.
TEST_F(FilesTest, ListingFiltersSortsAndMarks) {
  const fs::path d = root / "list";
  fs::create_directories(d / "Beta");
  fs::create_directories(d / "alpha level");
  // The odd case of the name is deliberate: a folder counts as a map whatever the case of its
  // info.dat.
  writeFile(d / "alpha level/info.DAT", "{}");
  fs::create_directories(d / ".git");
  fs::create_directories(d / "$RECYCLE.BIN");
  fs::create_directories(d / "System Volume Information");
  writeFile(d / "Desktop.ini", "x");
  writeFile(d / "notes.txt", "x");
  writeFile(d / "b.zip", "12345");
  writeFile(d / "a.ZIP", "123");
  // Ends in ".part", so it must not be listed even though ".zip" occurs in its name.
  writeFile(d / "a.zip.part", "1");
  // Links are left out of the listing, both to a zip and to a folder, although their targets are
  // listed under their own names.
  fs::create_symlink(d / "b.zip", d / "link.zip");
  fs::create_directory_symlink(d / "Beta", d / "linked folder");
  // The two entries are the access and modification times. 250000000 ns is 250 ms, so the
  // listing's millisecond time must be 1700000000 * 1000 + 250 = 1700000000250, which shows that
  // the fraction of a second is kept.
  const timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d / "a.ZIP").c_str(), times, 0), 0);

  // The extra "//./" checks that the path is tidied before it is returned and before its parent is
  // worked out.
  const json j = get("fs/list", {{"path", d.string() + "//./"}});
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["path"], d.string());
  EXPECT_EQ(j["parent"], root.string());
  EXPECT_EQ(j["sep"], "/");
  EXPECT_EQ(j["customLevels"], false);
  // Folders come first, then zips, each group sorted without regard to case: by bytes, "Beta"
  // would come before "alpha level". The time of b.zip is copied from the reply because the test
  // does not set it, so only its presence is checked.
  const json want = json::array({
      {{"name", "alpha level"}, {"dir", true}, {"map", true}},
      {{"name", "Beta"}, {"dir", true}},
      {{"name", "a.ZIP"}, {"dir", false}, {"size", 3}, {"mtime", 1700000000250}},
      {{"name", "b.zip"}, {"dir", false}, {"size", 5}, {"mtime", j["entries"][3]["mtime"]}},
  });
  EXPECT_EQ(j["entries"], want);
}

TEST_F(FilesTest, ListingEdges) {
  const fs::path hidden = root / "hidden";
  fs::create_directories(hidden / "$RECYCLE.BIN");
  fs::create_directories(hidden / ".git");
  writeFile(hidden / "desktop.ini", "x");
  writeFile(hidden / "notes.txt", "x");
  // A folder with nothing to show gives an empty array and still succeeds; "entries" is neither
  // null nor missing.
  const json empty = get("fs/list", {{"path", hidden.string()}});
  EXPECT_EQ(empty["entries"], json::array());
  EXPECT_EQ(empty["ok"], true);

  // The top folder has no parent, which is reported as an empty string and not as "/" again.
  const json top = get("fs/list", {{"path", "/"}});
  EXPECT_EQ(top["path"], "/");
  EXPECT_EQ(top["parent"], "");

  // An empty path means the server's current folder and comes back as ".".
  const json here = get("fs/list", {{"path", ""}});
  EXPECT_EQ(here["path"], ".");

  EXPECT_EQ(get("fs/list", {{"path", levels.string()}})["customLevels"], true);

  // The error names the failed call, the full path and the system's text for the error, and the
  // test fixes that wording exactly.
  const json missing = get("fs/list", {{"path", (root / "nope").string()}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "open " + (root / "nope").string() + ": No such file or directory");
}

TEST_F(FilesTest, MakeFolder) {
  // Characters that Windows forbids in names are each replaced by an underscore, so "New: Maps?"
  // becomes "New_ Maps_". The reply carries the name really used, which the caller could not know
  // otherwise.
  const json made = post("fs/mkdir", {{"path", root.string()}, {"name", "New: Maps?"}});
  EXPECT_EQ(made, json({{"ok", true}, {"path", (root / "New_ Maps_").string()}}));
  EXPECT_TRUE(fs::is_directory(root / "New_ Maps_"));

  writeFile(root / "taken file", "x");
  // An existing folder and an existing file both block the name and give the same message.
  for (const char* taken : {"New_ Maps_", "taken file"})
    EXPECT_EQ(post("fs/mkdir", {{"path", root.string()}, {"name", taken}}),
              json({{"ok", false}, {"error", "a folder with that name already exists"}}));

  // Only the last folder is made. Missing parents are an error and are not created on the way.
  const json noParent = post("fs/mkdir", {{"path", (root / "no/parent").string()}, {"name", "x"}});
  EXPECT_EQ(noParent["ok"], false);
  EXPECT_EQ(noParent["error"], "mkdir " + (root / "no/parent/x").string() + ": No such file or directory");

  // A name that climbs out is cut to its last element and made inside.
  EXPECT_EQ(post("fs/mkdir", {{"path", root.string()}, {"name", "..\\..\\evil"}})["path"], (root / "evil").string());
  EXPECT_TRUE(fs::is_directory(root / "evil"));
}

// Writing needs POST, so that merely opening an address in a browser cannot change the disk.
TEST_F(FilesTest, GetOnWritingRoutesIs405AndTouchesNothing) {
  const auto before = tree();
  for (const std::string route : {"fs/mkdir", "save"}) {
    // Sends both "path" and "dir" so that one query suits both routes: mkdir reads the first and
    // save the second. The request is refused for its method alone, not for a missing parameter.
    auto r = c->Get(host.route(route, {{"path", root.string()}, {"dir", root.string()}, {"name", "x"}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 405);
    EXPECT_EQ(r->body, "POST only\n");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    auto put = c->Put(host.route(route, {{"path", root.string()}, {"dir", root.string()}, {"name", "y"}}), "PK",
                      "application/zip");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);
  }
  EXPECT_EQ(tree(), before);
  // Checked by name because a save also records its folder here, and a refused request must not do
  // that either.
  EXPECT_FALSE(fs::exists(host.data / "Notewright/config.json"));
}

TEST_F(FilesTest, PlainSaveWritesTheZipAndRemembersTheFolder) {
  const std::string zip = makeZip(levelMembers());
  const json saved = save(root, "Song (Me)", zip);
  // ".zip" is added to a name without it, and "installed" is false because the folder is not a
  // levels folder.
  EXPECT_EQ(saved, json({{"ok", true}, {"path", (root / "Song (Me).zip").string()}, {"installed", false}}));
  EXPECT_EQ(readFile(root / "Song (Me).zip"), zip);
  EXPECT_FALSE(fs::exists(root / "Song (Me).zip.part"));
  // Compares the exact text: two-space indent and no newline at the end.
  EXPECT_EQ(readFile(host.data / "Notewright/config.json"), "{\n  \"lastDir\": \"" + root.string() + "\"\n}");

  // The extension is recognised in any case, so this does not become "Other.ZIP.zip".
  EXPECT_EQ(save(root, "Other.ZIP", zip)["path"], (root / "Other.ZIP").string());

  // Taken without overwrite: the path comes back and nothing changes.
  const json taken = save(root, "Song (Me).zip", "new bytes");
  EXPECT_EQ(taken, json({{"ok", false}, {"exists", true}, {"path", (root / "Song (Me).zip").string()}}));
  EXPECT_EQ(readFile(root / "Song (Me).zip"), zip);
  // "Song (Me)" and "Song (Me).zip" name the same file. The body is not a zip at all, which a
  // plain save accepts because it stores the bytes without reading them.
  EXPECT_EQ(save(root, "Song (Me)", "new bytes", true)["ok"], true);
  EXPECT_EQ(readFile(root / "Song (Me).zip"), "new bytes");
}

TEST_F(FilesTest, SaveIntoAMissingOrNonFolderIsRefused) {
  writeFile(root / "a file", "x");
  // An empty folder name, a missing folder and a path that is a file all get the same refusal; the
  // save does not create the folder.
  for (const std::string& dir : {std::string(), (root / "gone").string(), (root / "a file").string()})
    EXPECT_EQ(post("save", {{"dir", dir}, {"name", "x"}}, "PK"), json({{"ok", false}, {"error", kGone}})) << dir;
}

TEST_F(FilesTest, FailedRenameLeavesTheOldItemInPlace) {
  // A folder where the zip would go: the rename cannot replace it.
  fs::create_directories(root / "Song.zip/inside");
  // Overwrite is set so that the request gets past the check for an existing item and reaches the
  // rename, which cannot put a file in place of a folder.
  const json r = save(root, "Song", "bytes", true);
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("rename"), std::string::npos) << r;
  EXPECT_TRUE(fs::is_directory(root / "Song.zip/inside"));
  // Nothing else may remain in the folder, so the temporary file must be removed after the failed
  // rename.
  EXPECT_EQ(namesIn(root), (std::vector<std::string>{"Beat Saber", "Song.zip"}));
}

TEST_F(FilesTest, InstallUnpacksTheLevelFlatIntoCustomLevels) {
  std::vector<ZipMember> members = levelMembers();
  // Lies two folders deep in the zip, to show that only the last part of a member's name is used.
  members.push_back({"extra/sub/Lights.dat", "lights"});
  const json r = save(levels, "Song (Me).zip", makeZip(members, true));
  EXPECT_EQ(r, json({{"ok", true}, {"path", (levels / "Song (Me)").string()}, {"installed", true}}));
  for (const ZipMember& m : levelMembers()) EXPECT_EQ(readFile(levels / "Song (Me)" / m.name), m.bytes) << m.name;
  EXPECT_EQ(readFile(levels / "Song (Me)/Lights.dat"), "lights");
  EXPECT_FALSE(fs::exists(levels / "Song (Me)/extra"));
  // An install remembers the folder the caller gave, not the level folder made inside it.
  EXPECT_EQ(readFile(host.data / "Notewright/config.json"), "{\n  \"lastDir\": \"" + levels.string() + "\"\n}");

  // Again without overwrite: exists. With it: the new level replaces the old one whole, so
  // nothing of the old level (nor anything put beside it) stays.
  writeFile(levels / "Song (Me)/keep.txt", "mine");
  EXPECT_EQ(save(levels, "Song (Me)", makeZip({{"Info.dat", "new"}})),
            json({{"ok", false}, {"exists", true}, {"path", (levels / "Song (Me)").string()}}));
  EXPECT_EQ(save(levels, "Song (Me)", makeZip({{"Info.dat", "new"}}), true)["ok"], true);
  EXPECT_EQ(readFile(levels / "Song (Me)/Info.dat"), "new");
  EXPECT_EQ(namesIn(levels / "Song (Me)"), std::vector<std::string>{"Info.dat"});

  // "Mr. Song" keeps only what comes before its last dot.
  EXPECT_EQ(save(levels, "Mr. Song", makeZip(levelMembers()))["path"], (levels / "Mr").string());
  // Also shows that the replaced level left no temporary or set-aside folder among the levels.
  EXPECT_EQ(namesIn(levels), (std::vector<std::string>{"Mr", "Song (Me)"}));
}

// What a save would do, asked before it: the place, whether it installs and whether it replaces,
// by the same rules as the save itself; nothing is written.
TEST_F(FilesTest, TargetTellsWhereASaveWouldGoWithoutWriting) {
  const fs::path plain = root / "plain";
  fs::create_directories(plain);
  writeFile(plain / "Taken.zip", "PK");
  fs::create_directories(levels / "Song (Me)");
  // Taken after the setup, so that any later difference comes from the requests alone.
  const auto before = tree();
  // The reply is compared as a whole object, so a key too many fails as well as a wrong value.
  struct Case {
    fs::path dir;
    std::string name;
    json reply;
  };
  // For an install, the name is cut to its last element, then loses its extension, then any dots
  // and blanks at its end. "Song. .zip" becomes "Song. " and then "Song", while ".zip" leaves
  // nothing and is refused. The long plain name has 304 bytes and is cut to 251 plus the 4 of
  // ".zip", which makes 255.
  const Case cases[] = {
      {plain, "New.zip", {{"ok", true}, {"path", (plain / "New.zip").string()}, {"install", false}, {"exists", false}}},
      {plain,
       "Taken.zip",
       {{"ok", true}, {"path", (plain / "Taken.zip").string()}, {"install", false}, {"exists", true}}},
      {levels,
       "Song (Me).zip",
       {{"ok", true}, {"path", (levels / "Song (Me)").string()}, {"install", true}, {"exists", true}}},
      {levels,
       "Other (Me).zip",
       {{"ok", true}, {"path", (levels / "Other (Me)").string()}, {"install", true}, {"exists", false}}},
      {levels, "Mr. Song", {{"ok", true}, {"path", (levels / "Mr").string()}, {"install", true}, {"exists", false}}},
      {levels, "../../x.zip", {{"ok", true}, {"path", (levels / "x").string()}, {"install", true}, {"exists", false}}},
      {levels, ".zip", {{"ok", false}, {"error", host::kNoLevelName}}},
      {root / "gone", "a.zip", {{"ok", false}, {"error", host::kFolderGone}}},
      // The name a save gives the file, ".zip" added, is the one asked about.
      {plain, "Taken", {{"ok", true}, {"path", (plain / "Taken.zip").string()}, {"install", false}, {"exists", true}}},
      // Windows cannot keep a folder name ending in "." or a blank.
      {levels,
       "Song. .zip",
       {{"ok", true}, {"path", (levels / "Song").string()}, {"install", true}, {"exists", false}}},
      // Too long for a file system's name: shortened, its extension kept.
      {plain,
       std::string(300, 'x') + ".zip",
       {{"ok", true},
        {"path", (plain / (std::string(251, 'x') + ".zip")).string()},
        {"install", false},
        {"exists", false}}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(get("fs/target", {{"dir", k.dir.string()}, {"name", k.name}}), k.reply) << k.name;
  EXPECT_EQ(tree(), before);
}

TEST_F(FilesTest, TheLevelPackagesOwnZipInstalls) {
  // The package has its own ZipMember type holding bytes, so the test's members are converted.
  // This checks that zips from the program's own writer can be read by its installer, not just
  // those from the test helper.
  std::vector<level::ZipMember> members;
  for (const ZipMember& m : levelMembers()) members.push_back({m.name, level::Bytes(m.bytes.begin(), m.bytes.end())});
  const level::Bytes zip = level::writeZip(members, level::dosStamp(2024, 5, 6, 7, 8, 10));
  EXPECT_EQ(save(levels, "Package", std::string(zip.begin(), zip.end()))["installed"], true);
  for (const ZipMember& m : levelMembers()) EXPECT_EQ(readFile(levels / "Package" / m.name), m.bytes) << m.name;
  EXPECT_EQ(std::distance(fs::directory_iterator(levels / "Package"), fs::directory_iterator()), 4);
}

TEST_F(FilesTest, BadInstallationsFailClearlyAndLeaveNothing) {
  std::string corrupt = makeZip(levelMembers());
  // This zip holds song.egg uncompressed, so its run of 3000 'o' can be found in it. Changing one
  // byte inside the run leaves the headers valid, and only the checksum can reveal the damage.
  corrupt[corrupt.find(std::string(3000, 'o')) + 10] = 'X';
  const std::string deflated = makeZip(levelMembers(), true);
  std::vector<ZipMember> many;
  // One more than the 1024 members allowed.
  for (int i = 0; i < 1025; ++i) many.push_back({"f" + std::to_string(i) + ".dat", "x"});
  // A folder named CustomWIPLevels is treated as a levels folder too, so saving here installs.
  const fs::path wip = root / "CustomWIPLevels";
  fs::create_directories(wip);
  // An empty `error` means that the exact wording is left open and only the "zip: " prefix is
  // checked.
  struct Case {
    std::string name, body, error;
  };
  // "Huge" declares almost 4 GiB, above the limit for one member. "Sum" declares 130u << 20 bytes,
  // or 130 MiB, for each of two members: each is below 200 MiB, but together they make 260 MiB and
  // pass the limit of 256 MiB for the level.
  const Case cases[] = {
      {"NotZip", "this is not a zip", "zip: not a valid zip file"},
      {"Empty", "", "zip: not a valid zip file"},
      {"Crc", corrupt, "zip: song.egg is corrupt: its CRC-32 does not match the zip's"},
      {".zip", makeZip(levelMembers()), "that name leaves no level folder name \xE2\x80\x94 pick another name"},
      // Size fields that lie, either way, and ones far beyond any level.
      {"Longer", withDeclaredSize(deflated, "song.egg", 5000), ""},
      {"Shorter", withDeclaredSize(deflated, "song.egg", 100), ""},
      {"Huge", withDeclaredSize(deflated, "song.egg", 0xFFFFFFF0u), "zip: song.egg is larger than 200 MiB"},
      {"Sum", withDeclaredSize(withDeclaredSize(deflated, "song.egg", 130u << 20), "cover.jpg", 130u << 20),
       "zip: the level unpacks to more than 256 MiB"},
      {"Many", makeZip(many), "zip: more than 1024 members, which no level has"},
  };
  // Into an empty levels folder, and over an existing level with overwrite: either way the
  // folder is left as it was.
  writeFile(wip / "Kept/Info.dat", "old level");
  for (const bool over : {false, true}) {
    for (const Case& k : cases) {
      const std::string name = over ? "Kept" : k.name;
      SCOPED_TRACE(k.name + (over ? " over a level" : ""));
      // The ".zip" case keeps its own name in both rounds, because the name itself is what gets
      // refused. Using "Kept" for it would make it a valid install that replaces the old level.
      const json r = save(wip, k.name == ".zip" ? k.name : name, k.body, over);
      EXPECT_EQ(r["ok"], false) << r;
      if (!k.error.empty())
        EXPECT_EQ(r["error"], k.error);
      else
        EXPECT_EQ(r["error"].get<std::string>().rfind("zip: ", 0), 0u) << r;
      EXPECT_EQ(namesIn(wip), std::vector<std::string>{"Kept"});
      EXPECT_EQ(namesIn(wip / "Kept"), std::vector<std::string>{"Info.dat"});
      EXPECT_EQ(readFile(wip / "Kept/Info.dat"), "old level");
    }
  }
  // A failed install must not be remembered as the last folder used.
  EXPECT_FALSE(fs::exists(host.data / "Notewright/config.json"));
}

// Saves and installs of one name at once: every one is answered "ok", and what stays is one of
// them whole, with nothing else beside it.
TEST_F(FilesTest, ConcurrentWritesOfOneNameEndWithOneWholeInput) {
  constexpr int kWriters = 16;
  std::vector<std::string> inputs;
  std::vector<std::vector<ZipMember>> levelsOf;
  for (int i = 0; i < kWriters; ++i) {
    const std::string tag = std::to_string(i);
    // Every input differs in each of its files, and one file name is unique to it. A mix of two
    // levels therefore shows up either as wrong contents or as a stray "Only" file.
    levelsOf.push_back({{"Info.dat", "level " + tag},
                        {"song.egg", std::string(200000, static_cast<char>('a' + i))},
                        {"Only" + tag + ".dat", tag}});
    inputs.push_back(makeZip(levelsOf.back()));
  }
  // The same requests run as plain saves in the first folder and as installs in the second.
  for (const fs::path& dir : {root, levels}) {
    SCOPED_TRACE(dir);
    std::atomic<int> notOk{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
      threads.emplace_back([&, i] {
        // Each thread has its own client, so the requests really overlap on separate connections.
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference, which holds because all threads are joined before those variables
        // go.
        auto client = host.client();
        auto r = client->Post(host.route("save", {{"dir", dir.string()}, {"name", "Same"}, {"overwrite", "1"}}),
                              inputs[i], "application/zip");
        if (!r || r->status != 200 || json::parse(r->body)["ok"] != true) ++notOk;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(notOk, 0);
    if (dir == root) {
      EXPECT_EQ(namesIn(root), (std::vector<std::string>{"Beat Saber", "Same.zip"}));
      // The file must equal one of the inputs byte for byte. Any of them may win, since the order
      // of the writers is not fixed.
      EXPECT_NE(std::find(inputs.begin(), inputs.end(), readFile(root / "Same.zip")), inputs.end());
    } else {
      EXPECT_EQ(namesIn(levels), std::vector<std::string>{"Same"});
      const std::string info = readFile(levels / "Same/Info.dat");
      // Info.dat tells which writer won: "level 7" gives 7. Every other file is then checked
      // against that writer's input.
      const int i = std::stoi(info.substr(info.find(' ') + 1));
      std::vector<std::string> want;
      for (const ZipMember& m : levelsOf[i]) {
        want.push_back(m.name);
        EXPECT_EQ(readFile(levels / "Same" / m.name), m.bytes) << m.name;
      }
      std::sort(want.begin(), want.end());
      EXPECT_EQ(namesIn(levels / "Same"), want);
    }
  }
}

// Names up to the system's 255-byte limit save and install; the work in progress never needs
// more room than the final name.
TEST_F(FilesTest, NamesUpToTheLengthLimitWork) {
  const std::string zip = makeZip(levelMembers());
  // From 251 bytes on, simply adding the 5 bytes of ".part" would pass 255, so these lengths test
  // both sides of that point.
  for (std::size_t length = 247; length <= 255; ++length) {
    SCOPED_TRACE(length);
    // An "a" and then two-byte letters, so that a cut at any even length falls inside one.
    std::string stem = "a";
    while (stem.size() + 2 <= length - 4) stem += "\xC3\xA9";
    while (stem.size() < length - 4) stem += "b";
    // For length 255 the stem is "a" and 125 two-byte letters, 251 bytes. For 254 it is "a", 124
    // letters and one "b", 250 bytes, because another whole letter would not fit.
    const std::string name = stem + ".zip";
    ASSERT_EQ(name.size(), length);
    const fs::path plain = root / "long", game = root / "long/CustomLevels";
    fs::create_directories(game);
    EXPECT_EQ(save(plain, name, zip)["path"], (plain / name).string());
    EXPECT_EQ(readFile(plain / name), zip);
    // Installing drops ".zip", so four more letters bring the folder name itself up to the full
    // length. The name sent is then up to 259 bytes, and it must come through uncut because the
    // extension goes first.
    const std::string folderName = stem + std::string(length - stem.size(), 'c');
    EXPECT_EQ(save(game, folderName + ".zip", zip)["path"], (game / folderName).string());
    EXPECT_EQ(readFile(game / folderName / "Info.dat"), levelMembers()[0].bytes);
    EXPECT_EQ(namesIn(plain), (std::vector<std::string>{"CustomLevels", name}));
    EXPECT_EQ(namesIn(game), std::vector<std::string>{folderName});
    // The next length starts from an empty folder, so the exact listings above hold in each round.
    fs::remove_all(plain);
  }
}

TEST_F(FilesTest, NothingIsWrittenOutsideTheGivenFolder) {
  // Lies beside `root`, so "../outside/victim.txt" joined onto `root` without care would be this
  // very file.
  const fs::path outside = host.temp.path() / "outside";
  fs::create_directories(outside);
  writeFile(outside / "victim.txt", "untouched");

  // Member names that climb out or are absolute land flat inside the level folder.
  const std::string hostile = makeZip({{"../../../outside/victim.txt", "climbed"},
                                       {"/tmp/absolute.txt", "absolute"},
                                       {"..\\..\\back.txt", "back"},
                                       {"a/../../dots.txt", "dots"},
                                       {"..", "nameless"},
                                       {"folder/", ""}});
  // Backslashes count as separators on Linux too, both in the level's name and in the names of the
  // members.
  EXPECT_EQ(save(levels, "..\\..\\Hostile", hostile)["path"], (levels / "Hostile").string());
  const fs::path h = levels / "Hostile";
  EXPECT_EQ(readFile(h / "victim.txt"), "climbed");
  EXPECT_EQ(readFile(h / "absolute.txt"), "absolute");
  EXPECT_EQ(readFile(h / "back.txt"), "back");
  EXPECT_EQ(readFile(h / "dots.txt"), "dots");
  // Six members give four files: ".." has no usable file name, and "folder/" is only a folder
  // entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(h), fs::directory_iterator()), 4);

  // Names that climb out are cut to their last element.
  EXPECT_EQ(save(root, "../outside/victim.txt", "zip bytes")["path"], (root / "victim.txt.zip").string());

  // A level folder that is a link to somewhere else is not written through.
  fs::create_directory_symlink(outside, levels / "Linked");
  EXPECT_EQ(save(levels, "Linked", makeZip(levelMembers()), true)["error"],
            "that name is a link to another place \xE2\x80\x94 pick another name");
  // A file inside the level folder that links out is replaced, not followed.
  fs::create_directories(levels / "Trap");
  fs::create_symlink(outside / "victim.txt", levels / "Trap/Info.dat");
  EXPECT_EQ(save(levels, "Trap", makeZip(levelMembers()), true)["ok"], true);
  EXPECT_FALSE(fs::is_symlink(levels / "Trap/Info.dat"));
  // A zip file name or its ".part" that links out is replaced, not followed.
  fs::create_symlink(outside / "victim.txt", root / "Song.zip");
  fs::create_symlink(outside / "victim.txt", root / "Other.zip.part");
  // "Song" needs overwrite because the link already takes its final name. "Other" does not, since
  // only its ".part" name is taken and a leftover there does not count as an existing save.
  EXPECT_EQ(save(root, "Song", "new", true)["ok"], true);
  EXPECT_EQ(save(root, "Other", "new")["ok"], true);
  EXPECT_FALSE(fs::is_symlink(root / "Song.zip"));
  EXPECT_EQ(readFile(root / "Other.zip"), "new");

  // The final check for all the cases above: the one file outside still has its old text, and
  // nothing was added beside it.
  EXPECT_EQ(readFile(outside / "victim.txt"), "untouched");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  // /tmp is shared with other programs, so a file of that name may exist for other reasons. Only
  // one holding this test's text counts as a failure.
  EXPECT_FALSE(fs::exists("/tmp/absolute.txt") && readFile("/tmp/absolute.txt") == "absolute");
}

// Eight threads each send 12 saves and 12 log lines, so 96 zips and 96 lines must all arrive while
// the server also rewrites its config file for the saves.
TEST_F(FilesTest, ParallelSavesAndLogsLoseNothing) {
  constexpr int kThreads = 8, kEach = 12;
  const std::string zip = makeZip(levelMembers());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto client = host.client();
      for (int i = 0; i < kEach; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        auto s =
            client->Post(host.route("save", {{"dir", root.string()}, {"name", "song " + tag}}), zip, "application/zip");
        auto l = client->Post(host.route("log"), "line " + tag, "text/plain");
        // Counts failures and leaves the checking to the main thread. The null tests come first,
        // so a lost connection is counted and not dereferenced, and the log route answers 204 with
        // no body.
        if (!s || s->status != 200 || json::parse(s->body)["ok"] != true || !l || l->status != 204) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);

  std::set<std::string> seen;
  std::istringstream in(readFile(host.data / "Notewright/notewright.log"));
  // Drops the 20 characters that the server puts before each message. Lines run together or torn
  // would give other strings and so fail the count or the lookups below.
  for (std::string line; std::getline(in, line);) seen.insert(line.substr(20));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      const std::string tag = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_TRUE(seen.count("line " + tag)) << tag;
      EXPECT_EQ(readFile(root / ("song " + tag + ".zip")), zip) << tag;
    }
  const json config = json::parse(readFile(host.data / "Notewright/config.json"));
  // The file must still be valid JSON with just this one key, although many requests wrote it at
  // the same time.
  EXPECT_EQ(config, json({{"lastDir", root.string()}}));
  for (const auto& e : fs::directory_iterator(host.data / "Notewright"))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(InstallIntoGame, UsesTheFirstInstallFound) {
  TempDir temp;
  host::platform::LinuxEnvironment env;
  // The environment points into the temporary folder, so the result does not depend on the games
  // installed on the machine running the test.
  env.home = temp.path().string();
  env.configHome = (temp.path() / ".config").string();
  env.dataHome = (temp.path() / ".local/share").string();
  const host::platform::LinuxPlatform platform(env);
  const std::string zip = makeZip(levelMembers());

  // No game folder exists yet, and the call must fail with a clear message and not create one. The
  // same platform object finds the game further down, so the search is made at each call and not
  // when the object is built.
  const auto none = host::installIntoGame(zip, "Song", false, platform);
  EXPECT_EQ(none.kind, host::WriteOutcome::Kind::Failed);
  EXPECT_EQ(none.error, "no Beat Saber install found");

  const fs::path levels = temp.path() / ".steam/steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels";
  fs::create_directories(levels);
  const auto done = host::installIntoGame(zip, "Song (Me)", false, platform);
  EXPECT_EQ(done.kind, host::WriteOutcome::Kind::Written);
  EXPECT_EQ(done.path, (levels / "Song (Me)").string());
  EXPECT_EQ(readFile(levels / "Song (Me)/Info.dat"), levelMembers()[0].bytes);
  // Without overwrite, a second install is reported as Exists, which callers can tell apart from a
  // failure.
  EXPECT_EQ(host::installIntoGame(zip, "Song (Me)", false, platform).kind, host::WriteOutcome::Kind::Exists);
}

// Installing for the command line: the level appears whole, a replaced level goes whole, and a
// failure at any point leaves what was there.
TEST(InstallLevelInto, AppearsWholeAndReplacesOnlyWhenAskedAndOnlyWhole) {
  TempDir temp;
  const fs::path levels = temp.path() / "CustomLevels";
  fs::create_directories(levels);
  // Reads the folder afresh at each call and includes hidden names, so temporary folders left
  // behind would show.
  const auto entries = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(levels)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  // The two levels share Info.dat but differ in their other file. If the second were merely
  // unpacked over the first, HardStandard.dat would stay behind.
  const std::string first = makeZip({{"Info.dat", "first"}, {"HardStandard.dat", "hard"}});
  const std::string second = makeZip({{"Info.dat", "second"}, {"EasyStandard.dat", "easy"}});
  std::string corrupt = makeZip({{"Info.dat", "third"}, {"song.egg", std::string(3000, 'o')}});
  corrupt[corrupt.find(std::string(3000, 'o')) + 10] = 'X';

  const auto made = host::installLevelInto(levels.string(), "Song (Me)", false, first);
  ASSERT_EQ(made.kind, host::WriteOutcome::Kind::Written) << made.error;
  EXPECT_EQ(made.path, (levels / "Song (Me)").string());
  // The path foretold by installedLevelPath must match the one really written, so both have to
  // follow the same naming rules.
  EXPECT_EQ(made.path, host::installedLevelPath(levels.string(), "Song (Me)"));
  EXPECT_EQ(readFile(levels / "Song (Me)/Info.dat"), "first");
  // Other users must be able to read the level. A folder made privately, as mkdtemp does with mode
  // 0700, and then renamed into place unchanged would fail here.
  EXPECT_EQ(fs::status(levels / "Song (Me)").permissions() & fs::perms::others_read, fs::perms::others_read);

  // Not asked to replace: left as it was.
  EXPECT_EQ(host::installLevelInto(levels.string(), "Song (Me)", false, second).kind, host::WriteOutcome::Kind::Exists);
  EXPECT_EQ(readFile(levels / "Song (Me)/Info.dat"), "first");

  // A broken zip replaces nothing.
  const auto broken = host::installLevelInto(levels.string(), "Song (Me)", true, corrupt);
  EXPECT_EQ(broken.kind, host::WriteOutcome::Kind::Failed);
  EXPECT_EQ(broken.error, "zip: song.egg is corrupt: its CRC-32 does not match the zip's");
  // Both old files are checked, since a damaged member may be noticed only after others have been
  // unpacked. The old level must not be touched until the whole zip has been read.
  EXPECT_EQ(readFile(levels / "Song (Me)/Info.dat"), "first");
  EXPECT_EQ(readFile(levels / "Song (Me)/HardStandard.dat"), "hard");

  // Replaced whole: nothing of the old level stays, and no hidden folder is left behind.
  const auto replaced = host::installLevelInto(levels.string(), "Song (Me)", true, second);
  ASSERT_EQ(replaced.kind, host::WriteOutcome::Kind::Written) << replaced.error;
  EXPECT_EQ(readFile(levels / "Song (Me)/Info.dat"), "second");
  EXPECT_TRUE(fs::exists(levels / "Song (Me)/EasyStandard.dat"));
  EXPECT_FALSE(fs::exists(levels / "Song (Me)/HardStandard.dat"));
  EXPECT_EQ(entries(), std::vector<std::string>{"Song (Me)"});

  // A link in the level's place is neither followed nor replaced.
  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, levels / "Linked");
  const auto linked = host::installLevelInto(levels.string(), "Linked", true, first);
  EXPECT_EQ(linked.kind, host::WriteOutcome::Kind::Failed);
  // Nothing was unpacked through the link, and the listing below shows that the link itself is
  // still there with no temporary folder beside it.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(entries(), (std::vector<std::string>{"Linked", "Song (Me)"}));
}

}  // namespace
}  // namespace nw::testing
