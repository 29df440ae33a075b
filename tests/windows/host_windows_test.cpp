// The host as a Windows program, run under Wine: the start-up pieces, places from the known
// folders, the drives and Steam's registry key, and the routes over a real loopback server
// writing with the Win32 calls: names in any script, paths beyond 260 characters, level
// installs that replace a level whole, and member names that try to climb out.
#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/level/zip.h"
#include "host/api.h"
#include "host/install.h"
#include "host/places.h"
#include "host/platform/platform.h"
#include "host/server.h"
#include "native/files/files.h"
#include "native/files/whole_file.h"
#include "native/files/wide_text.h"
#include "tests/host/query_text.h"

namespace nw {
namespace {

using json = nlohmann::json;
using nw::testing::encodeQuery;
namespace platform = host::platform;

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
  // UTF-8, with no backslash at the end; operator/ puts one in.
  std::string path;
  TempFolder() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    unsigned char random[6];
    files::secureRandom(random, sizeof random);
    std::string name = "nw-test-";
    // Each byte picks one of 26 letters: 27 % 26 is 1, giving 'b'. Six of them make about 309
    // million names, so a folder left by another run is unlikely to be met.
    for (unsigned char b : random) name += static_cast<char>('a' + b % 26);
    path = files::u8(base) + name;
    files::makeFolders(path);
  }
  ~TempFolder() { files::removeTree(path); }
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

// Reads through files::widePath and _wfopen, so non-Latin names and paths over 260 characters
// open. A file that cannot be opened gives "<missing>", which a failed comparison then prints in
// place of the expected text.
std::string readFile(const std::string& path) {
  const auto wide = files::widePath(path);
  FILE* f = _wfopen(wide->c_str(), L"rb");
  if (!f) return "<missing>";
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// A failed ASSERT here returns from this helper only; the test that called it goes on, with the
// failure recorded.
void writeFile(const std::string& path, const std::string& bytes) {
  files::Outcome o;
  auto file = files::OutFile::createOrTruncate(path, o);
  ASSERT_TRUE(file) << path << ": " << o.reason;
  file->write(bytes.data(), bytes.size());
  file->finish(false);
}

// A folder that cannot be read gives one name in angle brackets holding the reason, so the
// mismatch explains itself. The order is by byte value, capitals before small letters: "Info.dat"
// comes before "absolute.txt".
std::vector<std::string> namesIn(const std::string& folder) {
  auto names = files::folderNames(folder);
  if (auto* error = std::get_if<std::string>(&names)) return {"<" + *error + ">"};
  auto list = std::get<std::vector<std::string>>(names);
  std::sort(list.begin(), list.end());
  return list;
}

// songBytes marks which version of the level is on disk. The names in extraNames go to writeZip
// exactly as given, each with the single byte 'x', so a test can hand in paths that climb.
std::string levelZip(const std::string& songBytes, const std::vector<std::string>& extraNames = {}) {
  std::vector<level::ZipMember> members = {
      {"Info.dat", level::Bytes{'{', '}'}},
      {"ExpertStandard.dat", level::Bytes{'[', ']'}},
      {"song.egg", level::Bytes(songBytes.begin(), songBytes.end())},
  };
  for (const std::string& n : extraNames) members.push_back({n, level::Bytes{'x'}});
  const level::Bytes zip = level::writeZip(members);
  return std::string(zip.begin(), zip.end());
}

// "Ünïcödé ☃ 音楽": Latin letters with marks, a symbol outside the BMP's Latin range, and CJK.
const std::string kWideName =
    "\xC3\x9Cn\xC3\xAF"
    "c\xC3\xB6"
    "d\xC3\xA9 \xE2\x98\x83 \xE9\x9F\xB3\xE6\xA5\xBD";

TEST(WindowsStartUp, DataFolderFollowsLocalAppDataAndThePrefixIsFresh) {
  TempFolder temp;
  const std::string local = temp / kWideName;
  SetEnvironmentVariableW(L"LOCALAPPDATA", files::u16(local)->c_str());
  const auto system = platform::systemPlatform();
  EXPECT_EQ(host::dataDir(*system), local + "\\Notewright");
  // dataDir is asked twice through the same platform object, so LOCALAPPDATA has to be read on
  // each call. With it empty, the folder falls back to userDataFolder().
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
  EXPECT_EQ(host::dataDir(*system), system->userDataFolder() + "\\Notewright");

  const std::string a = host::makeRoutePrefix(), b = host::makeRoutePrefix();
  // A slash at each end and 32 hex digits between them. The routes are appended directly, as in
  // prefix + "save".
  EXPECT_EQ(a.size(), 34u);
  EXPECT_EQ(a.find_first_not_of("/0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

TEST(WindowsFiles, WholeWritesAndRenamesKeepTheirPromisesWithWideAndLongNames) {
  TempFolder temp;
  // Over 260 characters in all: folders of 60 characters, five deep.
  std::string deep = temp / kWideName;
  // Each step adds a backslash and 60 letters, 5 × 61 = 305 characters, so the path passes 260
  // whether counted in UTF-8 bytes or in UTF-16 units.
  for (int i = 0; i < 5; ++i) deep += "\\" + std::string(60, static_cast<char>('a' + i));
  files::makeFolders(deep);
  ASSERT_GT(deep.size(), 300u);
  ASSERT_TRUE(files::isFolder(deep)) << deep;

  const std::string target = deep + "\\" + kWideName + ".zip";
  EXPECT_FALSE(files::writeFileWhole(files::pathFromUtf8(target), std::string_view("first")));
  EXPECT_TRUE(files::writeFileWhole(files::pathFromUtf8(target), std::string_view("second")));
  EXPECT_EQ(readFile(target), "second");
  {
    // The block ends the life of kept, which was not placed, so its destructor has to remove the
    // scratch file; the listing after the block proves it.
    files::PendingFile kept(files::pathFromUtf8(target));
    kept.write("third", 5);
    EXPECT_EQ(kept.place(false), files::Placed::Exists);
  }
  EXPECT_EQ(readFile(target), "second");
  EXPECT_EQ(namesIn(deep), std::vector<std::string>{kWideName + ".zip"});  // no scratch file stays

  const files::Item item = files::itemAt(target);
  EXPECT_EQ(item.kind, files::ItemKind::File);
  EXPECT_EQ(item.size, 6);
  EXPECT_GT(item.mtimeMs, 1600000000000LL);  // a time after 2020, in ms since 1970
  EXPECT_EQ(files::itemAt(deep + "\\missing").kind, files::ItemKind::None);

  // Renames: no-replace refuses, replace replaces a file, folders cannot be swapped here.
  writeFile(deep + "\\other", "other");
  EXPECT_EQ(files::renameNoReplace(deep + "\\other", target).kind, files::Outcome::Kind::Exists);
  EXPECT_TRUE(files::renameOver(deep + "\\other", target).done());
  EXPECT_EQ(readFile(target), "other");
  EXPECT_EQ(files::renameExchange(deep, deep).kind, files::Outcome::Kind::Unsupported);

  files::removeTree(temp / kWideName);
  EXPECT_EQ(files::itemAt(temp / kWideName).kind, files::ItemKind::None);
}

// Steam's own key, pointing at a Steam folder whose library list names a second library that
// holds the game.
class SteamInRegistry : public ::testing::Test {
 protected:
  // Lays a trail for the code to follow: the SteamPath value names the Steam folder, its
  // libraryfolders.vdf names the second library, and the game's level folder lies inside that.
  void SetUp() override {
    steam = temp / "Steam";
    library = temp / ("Library " + kWideName);
    levels = library + "\\steamapps\\common\\Beat Saber\\Beat Saber_Data\\CustomLevels";
    files::makeFolders(steam + "\\steamapps");
    files::makeFolders(levels);
    std::string escaped;
    // The list writes a backslash as two, so C:\a is stored as C:\\a; single ones would be read as
    // escapes.
    for (char c : library) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    writeFile(steam + "\\steamapps\\libraryfolders.vdf",
              "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + escaped + "\"\n\t}\n}\n");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // Steam writes its path with forward slashes.
    std::string value = steam;
    std::replace(value.begin(), value.end(), '\\', '/');
    const std::wstring wide = *files::u16(value);
    // The size is in bytes and counts the closing null: a path of 10 UTF-16 units gives 11 × 2 =
    // 22.
    RegSetValueExW(key, L"SteamPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // The value would outlive the temporary folder it points into, so it is deleted after each test;
  // the key itself stays.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath"); }

  TempFolder temp;
  std::string steam, library, levels;
};

TEST_F(SteamInRegistry, PlacesListKnownFoldersTheGameAndTheDrives) {
  const auto system = platform::systemPlatform();
  const std::vector<host::Place> places = host::places(*system);
  auto find = [&](const std::string& kind, const std::string& path) {
    return std::any_of(places.begin(), places.end(),
                       [&](const host::Place& p) { return p.kind == kind && p.path == path; });
  };
  const std::string documents = system->knownFolder(platform::KnownFolder::Documents);
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(places[0].name, "Notewright maps");
  EXPECT_EQ(places[0].path, documents + "\\Notewright");
  EXPECT_TRUE(files::isFolder(places[0].path));
  EXPECT_TRUE(find("folder", documents));
  EXPECT_TRUE(find("folder", system->knownFolder(platform::KnownFolder::Desktop)));
  EXPECT_TRUE(find("game", levels)) << levels;
  EXPECT_TRUE(find("drive", "C:\\"));
  for (const host::Place& p : places) {
    if (p.kind == "drive") {
      EXPECT_TRUE(p.path.size() == 3 && p.path.substr(1) == ":\\") << p.path;
    }
  }
}

// The routes of a real loopback server, as the page calls them.
class WindowsRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto system = std::shared_ptr<const platform::Platform>(platform::systemPlatform());
    hooks = host::platformHooks(system, temp / "data");
    // Puts a recorder in place of the platform's reveal hook, so a test can see which path
    // arrived. The server may call it from its own thread, hence the lock, and it is in place
    // before start().
    hooks.reveal = [this](const std::string& p) -> std::string {
      std::lock_guard<std::mutex> lock(mutex);
      revealed.push_back(p);
      return "";
    };
    prefix = host::makeRoutePrefix();
    std::string error;
    server = host::LoopbackServer::open(error);
    ASSERT_TRUE(server) << error;
    server->start(
        std::make_shared<const host::Api>(prefix, host::injectDesktopFlag("<html><head></head></html>"), hooks));
  }
  // Must come before the members go. They are destroyed in reverse order, revealed and mutex
  // before server, so a request still running then would use a dead mutex.
  void TearDown() override { server->stop(); }

  // Posts a body to the save route and returns the reply's JSON whatever the HTTP status, since
  // refusals such as "exists" are read from the body. A call that gets no reply returns an object
  // with only "transport", so a check of "ok" fails and prints it.
  json save(const std::string& dir, const std::string& name, const std::string& body, bool overwrite = false) {
    httplib::Client c("127.0.0.1", server->port());
    // encodeQuery has already encoded the names, so the client must send the URL as it stands.
    c.set_url_encode(false);
    std::vector<std::pair<std::string, std::string>> query = {{"dir", dir}, {"name", name}};
    if (overwrite) query.push_back({"overwrite", "1"});
    auto r = c.Post(prefix + "save?" + encodeQuery(query), body, "application/zip");
    if (!r) return json{{"transport", "failed"}};
    return json::parse(r->body);
  }
  // Unlike save(), parses only a 200 reply; other statuses come back as an object holding just
  // "status".
  json get(const std::string& route, const std::vector<std::pair<std::string, std::string>>& query = {}) {
    httplib::Client c("127.0.0.1", server->port());
    c.set_url_encode(false);
    auto r = c.Get(prefix + route + (query.empty() ? "" : "?" + encodeQuery(query)));
    if (!r) return json{{"transport", "failed"}};
    return r->status == 200 ? json::parse(r->body) : json{{"status", r->status}};
  }

  TempFolder temp;
  host::HostHooks hooks;
  std::string prefix;
  std::unique_ptr<host::LoopbackServer> server;
  std::mutex mutex;
  std::vector<std::string> revealed;
};

TEST_F(WindowsRoutes, ThePageAndItsPrefixAreServedAndNothingElse) {
  httplib::Client c("127.0.0.1", server->port());
  auto page = c.Get(prefix);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("window.NW_DESKTOP=true"), std::string::npos);
  auto other = c.Get("/");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  auto reveal = c.Get(prefix + "reveal?path=C%3A%5CUsers");
  ASSERT_TRUE(reveal);
  EXPECT_EQ(revealed, std::vector<std::string>{"C:\\Users"});
}

TEST_F(WindowsRoutes, SavesListsAndNewFoldersWithWideNamesAndLongPaths) {
  std::string deep = temp / kWideName;
  // Four folders of 70 letters with their backslashes add 4 × 71 = 284 characters, over the 260
  // limit before the temporary folder is counted.
  for (int i = 0; i < 4; ++i) deep += "\\" + std::string(70, static_cast<char>('k' + i));
  files::makeFolders(deep);
  ASSERT_GT(deep.size(), 260u);

  json r = save(deep, kWideName + " (Mapper)", "zip bytes");
  ASSERT_EQ(r["ok"], true) << r;
  EXPECT_EQ(r["path"], deep + "\\" + kWideName + " (Mapper).zip");
  EXPECT_EQ(readFile(r["path"]), "zip bytes");
  // Same name again: without overwrite the reply is "exists", with it the file is replaced, and
  // size 5 in the listing below is the length of "again".
  EXPECT_EQ(save(deep, kWideName + " (Mapper)", "again")["exists"], true);
  EXPECT_EQ(save(deep, kWideName + " (Mapper)", "again", true)["ok"], true);
  EXPECT_EQ(readFile(r["path"]), "again");

  httplib::Client c("127.0.0.1", server->port());
  c.set_url_encode(false);
  auto made =
      c.Post(prefix + "fs/mkdir?" + encodeQuery({{"path", deep}, {"name", "Neu \xE2\x98\x83"}}), "", "text/plain");
  ASSERT_TRUE(made);
  EXPECT_EQ(json::parse(made->body)["ok"], true) << made->body;

  const json listing = get("fs/list", {{"path", deep}});
  ASSERT_EQ(listing["ok"], true) << listing;
  EXPECT_EQ(listing["sep"], "\\");
  ASSERT_EQ(listing["entries"].size(), 2u) << listing;
  EXPECT_EQ(listing["entries"][0]["name"], "Neu \xE2\x98\x83");
  EXPECT_EQ(listing["entries"][0]["dir"], true);
  EXPECT_EQ(listing["entries"][1]["name"], kWideName + " (Mapper).zip");
  EXPECT_EQ(listing["entries"][1]["size"], 5);

  // The last folder saved to comes back with the places, read from config.json.
  EXPECT_EQ(get("fs/places")["last"], deep);
}

TEST_F(WindowsRoutes, InstallsUnpackFlatReplaceWholeAndLeaveNoTrace) {
  const std::string levels = temp / "Beat Saber\\Beat Saber_Data\\CustomLevels";
  files::makeFolders(levels);
  // One name climbs with backslashes, one with a slash, one starts at a drive. Each must be cut to
  // its last part and land in the level's own folder.
  const std::string first = levelZip("first song", {"..\\..\\climbed.txt", "../up.txt", "C:\\Windows\\absolute.txt"});
  json r = save(levels, kWideName + ".zip", first);
  ASSERT_EQ(r["ok"], true) << r;
  EXPECT_EQ(r["installed"], true);
  const std::string level = levels + "\\" + kWideName;
  EXPECT_EQ(r["path"], level);
  EXPECT_EQ(namesIn(level), (std::vector<std::string>{"ExpertStandard.dat", "Info.dat", "absolute.txt", "climbed.txt",
                                                      "song.egg", "up.txt"}));
  EXPECT_EQ(namesIn(temp / "Beat Saber"), std::vector<std::string>{"Beat Saber_Data"});

  // Windows cannot swap folders in one step: the old level steps aside, the new one comes in,
  // and only the new one stays.
  EXPECT_EQ(save(levels, kWideName + ".zip", levelZip("second"))["exists"], true);
  EXPECT_EQ(readFile(level + "\\song.egg"), "first song");
  r = save(levels, kWideName + ".zip", levelZip("second song"), true);
  ASSERT_EQ(r["ok"], true) << r;
  EXPECT_EQ(readFile(level + "\\song.egg"), "second song");
  // The three extra files of the first install are gone, so the new level replaced the folder and
  // was not merged into it.
  EXPECT_EQ(namesIn(level), (std::vector<std::string>{"ExpertStandard.dat", "Info.dat", "song.egg"}));
  EXPECT_EQ(namesIn(levels), std::vector<std::string>{kWideName});

  // A broken zip replaces nothing and leaves nothing.
  std::string broken = levelZip("third song");
  // The zip holds the song uncompressed, so its text can be found there. Flipping the low bit of
  // the third letter turns 'i' into 'h' and leaves the recorded CRC-32 as it was.
  broken[broken.find("third song") + 2] ^= 1;
  r = save(levels, kWideName + ".zip", broken, true);
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "zip: song.egg is corrupt: its CRC-32 does not match the zip's");
  EXPECT_EQ(readFile(level + "\\song.egg"), "second song");
  EXPECT_EQ(namesIn(levels), std::vector<std::string>{kWideName});
}

TEST_F(WindowsRoutes, TheLogRouteAppendsOneLinePerCall) {
  httplib::Client c("127.0.0.1", server->port());
  for (const char* text : {"first line", "second\nline"}) ASSERT_TRUE(c.Post(prefix + "log", text, "text/plain"));
  const std::string log = readFile(hooks.dataDir + "\\notewright.log");
  EXPECT_NE(log.find(" first line\n"), std::string::npos) << log;
  // The newline inside the text is written as a backslash and an n, so one call cannot make two
  // lines. The space in front shows that the text does not start its line.
  EXPECT_NE(log.find(" second\\nline\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace nw
