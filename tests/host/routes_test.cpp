// The request interface over real HTTP on loopback: dispatch, replies, logs, the launch
// routes, places and the failure guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "host/config.h"
#include "tests/host/host_test_support.h"

namespace nw::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test sends real HTTP requests to a server started in SetUp, then checks up to three things:
// the reply, what the fixture recorded of the desktop calls (opened, revealed), and the files
// under its data folder. gtest builds a new fixture object for each test, so nothing recorded or
// saved carries over. The recorded lists are read under host.mutex because requests are served
// while the test runs. Requests the HTTP client would not send as they are go through rawExchange,
// with hostLine for a Host header the server accepts.
class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { host.start(); }
  // Splits at line feeds, and the one that ends the file adds no empty entry, so the size of the
  // result is the number of lines written.
  std::vector<std::string> logLines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(host.data / "Notewright" / file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(host.server->port()) + "\r\n"; }
  HostServerFixture host;
};

TEST_F(RoutesTest, DispatchOutsideAndInsideThePrefix) {
  auto c = host.client();
  const std::string bare = host.prefix.substr(0, host.prefix.size() - 1);
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  // Unknown names under the right prefix get the same reply as paths outside it, so a 404 does not
  // tell the two apart.
  const Case cases[] = {
      {"/", 404, "404 page not found\n"},
      {"/index.html", 404, "404 page not found\n"},
      {host.prefix + "index.html", 404, "404 page not found\n"},
      {host.prefix + "nope", 404, "404 page not found\n"},
      {host.prefix + "fs/", 404, "404 page not found\n"},
      {"/00000000000000000000000000000000/", 404, "404 page not found\n"},
  };
  for (const Case& k : cases) {
    auto r = c->Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
    EXPECT_EQ(r->body, k.body) << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    // Without this header a browser does not let a script from another origin read the reply.
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
  }
  // The client must not follow redirects here, or it would report the page's 200 in place of the
  // 301.
  auto redirect = c->Get(bare);
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 301);
  EXPECT_EQ(redirect->get_header_value("Location"), host.prefix);
}

TEST_F(RoutesTest, ThePrefixAnswersThePageForEveryMethod) {
  auto c = host.client();
  for (const std::string method : {"GET", "POST"}) {
    auto r = method == "GET" ? c->Get(host.prefix) : c->Post(host.prefix, "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    // The flag's script comes directly after the opening head tag, so it runs before scripts
    // placed later in the page.
    EXPECT_EQ(r->body, "<html><head><script>window.NW_DESKTOP=true</script></head></html>");
  }
}

TEST_F(RoutesTest, LogAppendsOneTimeStampedTrimmedLine) {
  auto c = host.client();
  auto r = c->Post(host.route("log"), "  first line\n", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->body, "");
  // An empty text still makes a line, so the four requests give four lines, and the indexes below
  // follow the order of sending.
  ASSERT_TRUE(c->Post(host.route("log"), "", "text/plain"));
  ASSERT_TRUE(c->Post(host.route("log"), std::string(20000, 'x'), "text/plain"));
  ASSERT_TRUE(c->Get(host.route("log")));  // any method; no body gives an empty text
  const auto lines = logLines("notewright.log");
  ASSERT_EQ(lines.size(), 4u);
  // Date, blank, time and blank are 10 + 1 + 8 + 1 = 20 characters, which is why the tests cut
  // lines at 20. match_continuous ties the match to the start of the line.
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
  for (const std::string& line : lines)
    EXPECT_TRUE(std::regex_search(line, stamp, std::regex_constants::match_continuous)) << line;
  EXPECT_EQ(lines[0].substr(20), "first line");
  EXPECT_EQ(lines[1].size(), 20u);  // time stamp and a blank only
  // Of the 20000 bytes sent, the first 16384 (16 KiB) are kept.
  EXPECT_EQ(lines[2].substr(20), std::string(16384, 'x'));
}

TEST_F(RoutesTest, LogLinesCannotBeForged) {
  auto c = host.client();
  ASSERT_TRUE(c->Post(host.route("log"), "real\n2024-01-01 00:00:00 forged\r\nmore\x1b[31m\tend", "text/plain"));
  const auto lines = logLines("notewright.log");
  ASSERT_EQ(lines.size(), 1u);
  // Line feeds, carriage returns and the escape byte are written out as visible text, while the
  // tab stays as it is. The second time stamp therefore ends up inside the first line and cannot
  // pass for an entry of its own.
  EXPECT_EQ(lines[0].substr(20), "real\\n2024-01-01 00:00:00 forged\\r\\nmore\\x1b[31m\tend");
}

TEST_F(RoutesTest, OpenOnlyTheTwoAllowedSites) {
  auto c = host.client();
  const std::pair<std::string, bool> cases[] = {
      {"https://beatsaver.com/upload", true},
      {"https://halvard.studio/", true},
      {"https://beatsaver.com.evil/upload", false},
      {"https://beatsaver.com", false},
      {"http://beatsaver.com/", false},
      {"HTTPS://BEATSAVER.COM/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    auto r = c->Get(host.route("open", {{"url", url}}));
    ASSERT_TRUE(r);
    // The status is 204 for allowed and refused addresses alike, so only host.opened shows which
    // of them was passed on.
    EXPECT_EQ(r->status, 204) << url;
    // Held to the end of this round, which covers the clear below, and released before the next
    // request is sent.
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(!host.opened.empty() && host.opened.back() == url, allowed) << url;
    host.opened.clear();
  }
}

TEST_F(RoutesTest, RevealPassesThePathAndIgnoresAnEmptyOne) {
  auto c = host.client();
  auto r = c->Get(host.route("reveal", {{"path", "/no/such/Song (Me).zip"}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  auto empty = c->Get(host.route("reveal", {{"path", ""}}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 204);
  {
    // The block ends the lock before the next request, whose reveal may need the same mutex. The
    // error set here is what that request then reports.
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.revealed, (std::vector<std::string>{"/no/such/Song (Me).zip"}));
    host.revealError = "the system could not show /x/ (xdg-open ended with 4)";
  }
  // A folder the system cannot show is told, not dropped.
  auto failed = c->Get(host.route("reveal", {{"path", "/x/Song.zip"}}));
  ASSERT_TRUE(failed);
  // A failed reveal is still a 200: the page learns of it from "ok" and "error" in the body, while
  // success is a 204 without one.
  EXPECT_EQ(failed->status, 200);
  EXPECT_EQ(json::parse(failed->body),
            json({{"ok", false}, {"error", "the system could not show /x/ (xdg-open ended with 4)"}}));
}

TEST_F(RoutesTest, QueryValuesDecodeByFormRulesFirstValueCounts) {
  auto c = host.client();
  // Written by hand because encodeQuery turns a blank into %20 and so would never send a plus
  // sign. The first value, %2Ftmp%2Fa+b, becomes "/tmp/a b"; the second path is ignored.
  ASSERT_TRUE(c->Get(host.prefix + "reveal?path=%2Ftmp%2Fa+b&path=/second"));
  std::lock_guard<std::mutex> lock(host.mutex);
  EXPECT_EQ(host.revealed, (std::vector<std::string>{"/tmp/a b"}));
}

TEST_F(RoutesTest, PlacesInSidebarOrderWithEveryInstallAndTheLastFolder) {
  // Two Steam installs: the usual one, reached again through ~/.steam/root, with a second library.
  const fs::path steam = host.home / ".local/share/Steam";
  // Lies outside the usual Steam folders, so it is found through the libraryfolders.vdf written
  // below.
  const fs::path library = host.temp.path() / "games/SteamLibrary";
  const std::string levels = "steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels";
  fs::create_directories(steam / levels);
  fs::create_directories(library / levels);
  fs::create_directories(host.home / ".steam");
  // Gives the first install a second path. It must be listed once, and under the link's path, as
  // the check of p[4] expects.
  fs::create_symlink(steam, host.home / ".steam/root");
  // Entry "0" names the main install yet again and must not add a place; entry "1" is the one that
  // brings in the second library.
  writeFile(steam / "steamapps/libraryfolders.vdf", "\"libraryfolders\" { \"0\" { \"path\" \"" + steam.string() +
                                                        "\" } \"1\" { \"path\" \"" + library.string() + "\" } }");
  // A Flatpak Steam without the game is left out.
  fs::create_directories(host.home / ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps");

  auto c = host.client();
  auto r = c->Get(host.route("fs/places"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  const json j = json::parse(r->body);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["last"], "");
  const json& p = j["places"];
  // Four folders, two installs and the root make seven. The test has to stop here if there are
  // fewer, since indexing a const json array past its end is undefined.
  ASSERT_GE(p.size(), 7u);
  const std::string home = host.home.string();
  EXPECT_EQ(p[0], json({{"name", "Notewright maps"}, {"path", home + "/Docs/Notewright"}, {"kind", "folder"}}));
  EXPECT_TRUE(fs::is_directory(home + "/Docs/Notewright"));
  // The shown name is fixed and the path is the user's own: Documents points to Docs here, and
  // Desktop to Desk.
  EXPECT_EQ(p[1], json({{"name", "Documents"}, {"path", home + "/Docs"}, {"kind", "folder"}}));
  EXPECT_EQ(p[2], json({{"name", "Desktop"}, {"path", home + "/Desk"}, {"kind", "folder"}}));
  EXPECT_EQ(p[3], json({{"name", "Downloads"}, {"path", home + "/Downloads"}, {"kind", "folder"}}));
  EXPECT_EQ(p[4],
            json({{"name", "Beat Saber (install)"}, {"path", home + "/.steam/root/" + levels}, {"kind", "game"}}));
  EXPECT_EQ(p[5], json({{"name", "Beat Saber (install)"}, {"path", (library / levels).string()}, {"kind", "game"}}));
  EXPECT_EQ(p[6], json({{"name", "/"}, {"path", "/"}, {"kind", "drive"}}));
  // Further drives depend on the machine running the test, so just their kind is checked.
  for (std::size_t i = 7; i < p.size(); ++i) EXPECT_EQ(p[i]["kind"], "drive");

  // The remembered folder is answered while it exists.
  const fs::path maps = host.temp.path() / "Maps";
  fs::create_directories(maps);
  // The server has been running since SetUp, so the checks below pass only if fs/places looks at
  // the config file and the folder at the time of the request.
  host::saveConfig((host.data / "Notewright").string(), {maps.string(), {}});
  EXPECT_EQ(json::parse(c->Get(host.route("fs/places"))->body)["last"], maps.string());
  fs::remove_all(maps);
  EXPECT_EQ(json::parse(c->Get(host.route("fs/places"))->body)["last"], "");
  // JSON cut off in the middle counts as no remembered folder and does not make the request fail.
  writeFile(host.data / "Notewright/config.json", "{\"lastDir\": ");
  EXPECT_EQ(json::parse(c->Get(host.route("fs/places"))->body)["last"], "");
}

TEST_F(RoutesTest, RepliesAreSortedJsonWithALineFeed) {
  auto c = host.client();
  auto r = c->Get(host.route("fs/list", {{"path", (host.temp.path() / "missing").string()}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Compared as raw text, because parsing would hide both the key order, "error" before "ok", and
  // the closing line feed.
  EXPECT_EQ(r->body, "{\"error\":\"open " + (host.temp.path() / "missing").string() +
                         ": No such file or directory\",\"ok\":false}\n");
}

// Has no SetUp that starts the server, so a test can replace a hook first and then call
// host.start() itself.
class FailingHooksTest : public ::testing::Test {
 protected:
  HostServerFixture host;
};

TEST_F(FailingHooksTest, UnexpectedFailureIsLoggedAndAnswered500ThenServingGoesOn) {
  // The return type must be spelled out: a lambda that only throws would otherwise be deduced to
  // return void.
  host.placesOverride = []() -> std::vector<host::Place> { throw std::runtime_error("places exploded"); };
  host.start();
  auto c = host.client();
  auto r = c->Get(host.route("fs/places"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "internal error\n");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  const std::string crash = readFile(host.data / "Notewright/crash.log");
  EXPECT_NE(crash.find(" api panic " + host.prefix + "fs/places: places exploded\n"), std::string::npos) << crash;
  // A new client, so the check does not depend on the connection that received the 500.
  auto after = host.client()->Get(host.route("log"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 204);
}

// Sends one raw request and returns the whole reply.
std::string rawExchange(int port, const std::string& request) {
  const int fd = connectLoopback(port);
  // An empty reply fails the callers' checks on the status line, so a failed connection does not
  // go unnoticed.
  if (fd < 0) return "";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  // Until the reply is whole: the server may keep the connection open after it.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    reply.append(buf, static_cast<std::size_t>(n));
    // The reply is whole once it holds the head, the 4 bytes of the blank line and the announced
    // length. Waiting for the end of the head also ensures that the digits of the length have
    // arrived in full; they start 16 characters after the start of "Content-Length: ". A reply
    // without that header is read until recv returns 0 or fails.
    const std::size_t headEnd = reply.find("\r\n\r\n");
    const std::size_t lengthAt = reply.find("Content-Length: ");
    if (headEnd != std::string::npos && lengthAt != std::string::npos &&
        reply.size() >= headEnd + 4 + std::stoul(reply.substr(lengthAt + 16)))
      break;
  }
  ::close(fd);
  return reply;
}

TEST_F(RoutesTest, OversizedSaveIsRefusedBeforeAnythingIsWritten) {
  const fs::path dir = host.temp.path() / "out";
  fs::create_directories(dir);
  const std::string target = host.route("save", {{"dir", dir.string()}, {"name", "Big"}});
  // Announces 200 * 1024 * 1024 + 1 = 209715201 bytes but sends two, so the refusal has to come
  // from the announced length and not from counting what arrives.
  const std::string reply = rawExchange(
      host.server->port(), "POST " + target + " HTTP/1.1\r\n" + hostLine() + "Content-Length: 209715201\r\n\r\nPK");
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  EXPECT_NE(
      reply.find("{\"error\":\"the level is larger than 200 MiB \xE2\x80\x94 nothing was saved\",\"ok\":false}\n"),
      std::string::npos)
      << reply;
  EXPECT_TRUE(fs::is_empty(dir));
  // A successful save writes its folder to this file; a refused one must not be remembered.
  EXPECT_FALSE(fs::exists(host.data / "Notewright/config.json"));
}

// The page's remembered settings live in config.json beside the last folder: merged key by key,
// null forgets one, and a change with anything wrong in it keeps nothing of it.
TEST_F(RoutesTest, SettingsAreKeptInTheConfigFileAndSurviveASave) {
  auto c = host.client();
  // An empty body reads the settings with GET, anything else posts a change. The checks are EXPECT
  // because gtest's ASSERT macros need a function returning void, and this one returns the parsed
  // reply.
  const auto settings = [&](const std::string& body) {
    auto r = body.empty() ? c->Get(host.route("settings")) : c->Post(host.route("settings"), body, "application/json");
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    return json::parse(r->body);
  };
  EXPECT_EQ(settings(""), json::parse(R"({"ok":true,"settings":{}})"));
  EXPECT_EQ(settings(R"({"nw.mapper":"Zoë","nw.movement":"classic"})")["settings"],
            json::parse(R"({"nw.mapper":"Zoë","nw.movement":"classic"})"));
  // The mapper was not mentioned and stays, the null removes nw.movement, and nw.x is added.
  EXPECT_EQ(settings(R"({"nw.movement":null,"nw.x":"1"})")["settings"],
            json::parse(R"({"nw.mapper":"Zoë","nw.x":"1"})"));

  struct Refused {
    std::string body, error;
  };
  // Some cases pair a valid nw.mapper with a bad entry, to show that the valid half is not kept
  // either. The byte \xff is not UTF-8 and so counts as no JSON at all. 4097 is one byte over the
  // limit for a value; the text of 70000 bytes breaks that limit too, but is answered with the 64
  // KiB error for the whole body.
  const Refused refused[] = {
      {"[1]", "the settings are not a JSON object"},
      {"{\"nw.mapper\":\"\xff\"}", "the settings are not a JSON object"},
      {R"({"nw.mapper":"A","../x":"1"})", "\"../x\" is not a setting name"},
      {R"({"":"1"})", "\"\" is not a setting name"},
      {R"({"nw.mapper":"B","nw.n":5})", "the setting \"nw.n\" is not a text of at most 4096 bytes"},
      {"{\"nw.long\":\"" + std::string(4097, 'x') + "\"}",
       "the setting \"nw.long\" is not a text of at most 4096 bytes"},
      {"{\"nw.big\":\"" + std::string(70000, 'x') + "\"}",
       "the settings are larger than 64 KiB \u2014 nothing was kept"},
  };
  for (const Refused& r : refused) {
    const json reply = settings(r.body);
    EXPECT_EQ(reply["ok"], false) << r.body.substr(0, 40);
    EXPECT_EQ(reply["error"], r.error) << r.body.substr(0, 40);
  }
  std::string many = "{";
  // Adds 63 new keys to the two already stored, 65 in all. The change alone would fit, so the
  // limit of 64 applies to the merged set. The last comma is then overwritten with the closing
  // brace.
  for (int i = 0; i < 63; ++i) many += "\"k" + std::to_string(i) + "\":\"v\",";
  many.back() = '}';
  EXPECT_EQ(settings(many)["error"], "more than 64 settings \u2014 nothing was kept");
  // Read back after all the refusals: the settings are still those from before the first of them.
  EXPECT_EQ(settings("")["settings"], json::parse(R"({"nw.mapper":"Zoë","nw.x":"1"})"));

  // A save remembers its folder and keeps the settings; the settings keep the folder.
  const fs::path dir = host.temp.path() / "out";
  fs::create_directories(dir);
  auto saved = c->Post(host.route("save", {{"dir", dir.string()}, {"name", "L"}}), "PK", "application/zip");
  ASSERT_TRUE(saved);
  // Read from the file itself, so this checks what was stored and not what the server may hold in
  // memory.
  const host::Config config = host::loadConfig((host.data / "Notewright").string());
  EXPECT_EQ(config.lastDir, dir.string());
  EXPECT_EQ(config.page, (std::map<std::string, std::string>{{"nw.mapper", "Zoë"}, {"nw.x", "1"}}));
  settings(R"({"nw.x":null})");
  EXPECT_EQ(host::loadConfig((host.data / "Notewright").string()).lastDir, dir.string());
}

TEST_F(RoutesTest, LogOfAnOversizedBodyStillKeepsItsFirstBytes) {
  // Announces 300 MiB but sends 20000 bytes and then waits, so the server has to answer without
  // the rest. What was sent already exceeds the 16384 bytes a log line keeps.
  const std::string reply =
      rawExchange(host.server->port(), "POST " + host.route("log") + " HTTP/1.1\r\n" + hostLine() +
                                           "Content-Length: 314572800\r\n\r\n" + std::string(20000, 'y'));
  EXPECT_EQ(reply.rfind("HTTP/1.1 204", 0), 0u) << reply;
  const auto lines = logLines("notewright.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), std::string(16384, 'y'));
}

// Another site's page (DNS rebinding gives it our address under its own name; a form or fetch
// sends its origin) gets nothing done; the page itself, under either of our names, gets all.
TEST_F(RoutesTest, OnlyOurOwnNamesAndOurOwnPageAreServed) {
  const std::string port = std::to_string(host.server->port());
  const fs::path dir = host.temp.path() / "out";
  fs::create_directories(dir);
  const std::string save = host.route("save", {{"dir", dir.string()}, {"name", "Song"}});
  const std::string reveal = host.route("reveal", {{"path", "/tmp/x.zip"}});
  struct Case {
    std::string method, target, hostHeader, origin;  // origin "" sends none
    int status;
  };
  // The host name matches in either letter case, but its port must be present and right; an empty
  // hostHeader leaves the header out, which is refused as well. An origin must agree in scheme,
  // name and port, so https on the right port fails, as does "null".
  const Case cases[] = {
      {"GET", host.prefix, "127.0.0.1:" + port, "", 200},
      {"GET", host.prefix, "localhost:" + port, "", 200},
      {"GET", host.prefix, "LocalHost:" + port, "", 200},
      {"GET", host.prefix, "evil.example", "", 403},
      {"GET", host.prefix, "evil.example:" + port, "", 403},
      {"GET", host.prefix, "127.0.0.1", "", 403},
      {"GET", host.prefix, "127.0.0.1:1", "", 403},
      {"GET", host.prefix, "127.0.0.1:" + port + ".evil.example", "", 403},
      {"GET", host.prefix, "", "", 403},
      {"GET", reveal, "evil.example:" + port, "", 403},
      {"POST", save, "evil.example", "", 403},
      {"POST", save, "127.0.0.1:" + port, "http://evil.example", 403},
      {"POST", save, "127.0.0.1:" + port, "null", 403},
      {"POST", save, "127.0.0.1:" + port, "https://127.0.0.1:" + port, 403},
      {"POST", save, "127.0.0.1:" + port, "http://127.0.0.1:1", 403},
      {"GET", reveal, "127.0.0.1:" + port, "http://evil.example", 403},
      {"OPTIONS", save, "127.0.0.1:" + port, "http://evil.example", 403},
  };
  for (const Case& k : cases) {
    std::string request = k.method + " " + k.target + " HTTP/1.1\r\n";
    if (!k.hostHeader.empty()) request += "Host: " + k.hostHeader + "\r\n";
    if (!k.origin.empty()) request += "Origin: " + k.origin + "\r\n";
    // Browsers let a page post text/plain to another site without asking first by OPTIONS, so the
    // refusal has to happen on the POST itself.
    request += k.method == "POST" ? "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nPK" : "\r\n";
    const std::string reply = rawExchange(host.server->port(), request);
    EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(k.status) + " ", 0), 0u) << request << reply;
    if (k.status == 403) {
      EXPECT_EQ(reply.find("Access-Control-Allow-Origin"), std::string::npos);
    }
  }
  // A 403 must also mean that nothing was done: no level saved, no folder remembered, nothing
  // revealed.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_FALSE(fs::exists(host.data / "Notewright/config.json"));
  {
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_TRUE(host.revealed.empty());
  }

  // The page's own requests, with its origin under either name, are done.
  for (const std::string& origin : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    const std::string reply =
        rawExchange(host.server->port(), "POST " + save + " HTTP/1.1\r\n" + hostLine() + "Origin: " + origin +
                                             "\r\nContent-Length: 2\r\n\r\nPK");
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    // Lets the second round save into an empty folder, as the first did.
    fs::remove(dir / "Song.zip");
  }
}

}  // namespace
}  // namespace nw::testing
