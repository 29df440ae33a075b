// `notewright serve`: the same server without a window, reachable from any browser; what a
// hostile request costs it, and what its reveal hands to the desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "tests/host/host_test_support.h"

namespace nw::testing {
namespace {

namespace fs = std::filesystem;

TEST(ServeCommand, PrintsTheAddressServesThePageAndStopsOnSignal) {
  TempDir temp;
  ServeProcess serve(temp.path());
  ASSERT_FALSE(serve.prefix.empty()) << serve.firstLine;

  httplib::Client client = serve.client();
  auto page = client.Get(serve.prefix);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<head><script>window.NW_DESKTOP=true</script>"), std::string::npos);
  // Whatever the browser accepts, the page goes out as it is, its length known: compressing a
  // page of megabytes afresh for every request kept the window white for seconds.
  client.set_decompress(false);
  auto asked = client.Get(serve.prefix, {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(asked);
  EXPECT_FALSE(asked->has_header("Content-Encoding"));
  EXPECT_EQ(asked->get_header_value("Content-Length"), std::to_string(page->body.size()));
  EXPECT_EQ(asked->body, page->body);
  auto places = client.Get(serve.prefix + "fs/places");
  ASSERT_TRUE(places);
  EXPECT_EQ(nlohmann::json::parse(places->body)["places"][1]["path"], (temp / "Documents").string());
  EXPECT_EQ(client.Get("/")->status, 404);

  const int status = serve.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(temp / "data/Notewright/crash.log"));
}

// Sends a request head announcing `bodyBytes`, then that many bytes, as long as the server
// takes them; returns what came back.
std::string sendLargeBody(int port, const std::string& head, std::size_t bodyBytes) {
  const int fd = connectLoopback(port);
  if (fd < 0) return "";
  (void)!::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string chunk(1 << 20, 'A');
  for (std::size_t sent = 0; sent < bodyBytes;) {
    const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), bodyBytes - sent), MSG_NOSIGNAL);
    if (n <= 0) break;  // the server closed the connection: the rest is never read
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

TEST(ServeCommand, BodiesOfRequestsThatTakeNoneCostNoMemory) {
  TempDir temp;
  ServeProcess serve(temp.path());
  ASSERT_FALSE(serve.prefix.empty()) << serve.firstLine;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(serve.port) + "\r\n";
  constexpr std::size_t kBody = 256u << 20;
  const std::string length = "Content-Length: " + std::to_string(kBody) + "\r\n\r\n";
  const std::string heads[] = {
      "POST /nope HTTP/1.1\r\n" + host + "Content-Type: text/plain\r\n" + length,
      "GET /nope HTTP/1.1\r\n" + host + length,
      "POST " + serve.prefix + "fs/places HTTP/1.1\r\n" + host + length,
      "POST " + serve.prefix + "save HTTP/1.1\r\n" + host + length,  // over the save limit
      "POST /nope HTTP/1.1\r\nHost: evil.example\r\n" + length,
  };
  ASSERT_TRUE(serve.client().Get(serve.prefix));  // the page once, so the baseline holds its reply
  const long before = serve.memoryKiB("VmHWM");
  ASSERT_GT(before, 0);
  for (const std::string& head : heads) {
    const std::string reply = sendLargeBody(serve.port, head, kBody);
    EXPECT_EQ(reply.rfind("HTTP/1.1 ", 0), 0u) << head;
    // The peak, not the present: memory taken and given back again counts too.
    EXPECT_LT(serve.memoryKiB("VmHWM") - before, 16 * 1024) << head;
  }
  // The server still answers.
  auto places = serve.client().Get(serve.prefix + "fs/places");
  ASSERT_TRUE(places);
  EXPECT_EQ(places->status, 200);
}

TEST(ServeCommand, AnInstallStreamsItsMembersToDisk) {
  TempDir temp;
  ServeProcess serve(temp.path());
  ASSERT_FALSE(serve.prefix.empty()) << serve.firstLine;
  const fs::path levels = temp / "CustomLevels";
  fs::create_directories(levels);
  // 150 MiB of silence deflates to well under a MiB: the zip is small, its member is not.
  const std::string zip = makeZip({{"Info.dat", "{}"}, {"song.egg", std::string(150u << 20, '\0')}}, true);
  ASSERT_LT(zip.size(), 1u << 20);
  httplib::Client client = serve.client();
  ASSERT_TRUE(client.Get(serve.prefix));
  const long before = serve.memoryKiB("VmHWM");
  auto r = client.Post(serve.prefix + "save?" + encodeQuery({{"dir", levels.string()}, {"name", "Big"}}), zip,
                       "application/zip");
  ASSERT_TRUE(r);
  EXPECT_EQ(nlohmann::json::parse(r->body)["ok"], true) << r->body;
  EXPECT_EQ(fs::file_size(levels / "Big/song.egg"), 150u << 20);
  EXPECT_LT(serve.memoryKiB("VmHWM") - before, 16 * 1024);
}

// A stand-in for a desktop program on the server's PATH: writes its arguments, one a line, to
// `record`, and exits with `status`.
void fakeProgram(const fs::path& bin, const std::string& name, const fs::path& record, int status) {
  fs::create_directories(bin);
  writeFile(bin / name,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\nexit " + std::to_string(status) + "\n");
  fs::permissions(bin / name, fs::perms::owner_all);
}

// What a fake program recorded, waiting for it when a call is expected and a while anyway when
// none is; "" when it was not called.
std::string recorded(const fs::path& p, bool expected) {
  for (int i = 0; i < (expected ? 100 : 10) && !fs::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer's last bytes
  return fs::exists(p) ? readFile(p) : "";
}

TEST(ServeCommand, RevealSelectsTheItemAndOpensOnlyItsFolder) {
  TempDir temp;
  const fs::path docs = temp / "docs";
  fs::create_directories(docs);
  writeFile(docs / "Song, (Me).zip", "PK");
  writeFile(docs / "evil.desktop", "[Desktop Entry]\nExec=touch " + (temp / "ran").string() + "\n");
  struct Case {
    std::string path;
    bool fileManager;    // the D-Bus file manager answers
    std::string shown;   // what dbus-send is asked to show, "" for no call
    std::string opened;  // what xdg-open is given, "" for no call
    std::string error;   // the reply's error, "" for a folder shown (204)
  };
  const std::string showItems =
      "--session\n--print-reply\n--reply-timeout=5000\n--dest=org.freedesktop.FileManager1\n"
      "--type=method_call\n/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n";
  const std::string songUri = "file://" + docs.string() + "/Song%2C%20%28Me%29.zip";
  const Case cases[] = {
      {(docs / "Song, (Me).zip").string(), true, showItems + "array:string:" + songUri + "\nstring:\n", "", ""},
      {(docs / "Song, (Me).zip").string(), false, showItems + "array:string:" + songUri + "\nstring:\n",
       docs.string() + "/\n", ""},
      {(docs / "evil.desktop/any").string(), false, "", "",
       "there is no folder " + (docs / "evil.desktop").string() + " to show"},
      {(docs / "missing/any").string(), false, "", "",
       "there is no folder " + (docs / "missing").string() + " to show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.fileManager ? " with a file manager" : " without"));
    const fs::path bin = temp / "bin", shown = temp / "shown", opened = temp / "opened";
    fs::remove_all(bin);
    fs::remove(shown);
    fs::remove(opened);
    fakeProgram(bin, "dbus-send", shown, c.fileManager ? 0 : 1);
    fakeProgram(bin, "xdg-open", opened, 0);
    ServeProcess serve(temp.path(), {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    ASSERT_FALSE(serve.prefix.empty()) << serve.firstLine;
    auto r = serve.client().Get(serve.prefix + "reveal?" + encodeQuery({{"path", c.path}}));
    ASSERT_TRUE(r);
    if (c.error.empty()) {
      EXPECT_EQ(r->status, 204);
    } else {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(nlohmann::json::parse(r->body), nlohmann::json({{"ok", false}, {"error", c.error}}));
    }
    EXPECT_EQ(recorded(shown, !c.shown.empty()), c.shown);
    EXPECT_EQ(recorded(opened, !c.opened.empty()), c.opened);
  }
  EXPECT_FALSE(fs::exists(temp / "ran"));

  // Another site's page may know the route prefix; an <img> of it sends no Origin, but the
  // browser says where it comes from, and neither route starts a program for it.
  const fs::path bin = temp / "bin", shown = temp / "shown", opened = temp / "opened";
  fs::remove_all(bin);
  fs::remove(shown);
  fs::remove(opened);
  fakeProgram(bin, "dbus-send", shown, 0);
  fakeProgram(bin, "xdg-open", opened, 0);
  ServeProcess serve(temp.path(), {{"PATH", bin.string() + ":/usr/bin:/bin"}});
  ASSERT_FALSE(serve.prefix.empty()) << serve.firstLine;
  for (const char* site : {"cross-site", "same-site"}) {
    for (const std::string& route : {"reveal?" + encodeQuery({{"path", (docs / "Song, (Me).zip").string()}}),
                                     "open?" + encodeQuery({{"url", "https://beatsaver.com/"}})}) {
      auto r = serve.client().Get(serve.prefix + route, {{"Sec-Fetch-Site", site}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403) << site << " " << route;
    }
  }
  EXPECT_EQ(recorded(shown, false), "");
  EXPECT_EQ(recorded(opened, false), "");
}

// Polls for an item in `folder` whose name starts with "." and `stem`; "" when none came within 20 s.
std::string waitForScratch(const fs::path& folder, const std::string& stem) {
  for (int i = 0; i < 2000; ++i) {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind("." + stem + ".", 0) == 0) return e.path().filename().string();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A level whose song takes the install a moment: 150 MiB of silence, deflated to under a MiB,
// with Info.dat first in the archive.
std::string slowLevelZip() { return makeZip({{"Info.dat", "{}"}, {"song.egg", std::string(150u << 20, '\0')}}, true); }

TEST(ServeCommand, StopsWithinSecondsAndAnswersTheInstallUnderWay) {
  TempDir temp;
  const fs::path levels = temp / "CustomLevels";
  fs::create_directories(levels);
  ServeProcess serve(temp.path());
  ASSERT_FALSE(serve.prefix.empty()) << serve.firstLine;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(serve.port) + "\r\n";
  // Clients that never finish their requests: one mid-head, one mid-body.
  const int midHead = connectLoopback(serve.port), midBody = connectLoopback(serve.port);
  ASSERT_GE(midHead, 0);
  ASSERT_GE(midBody, 0);
  const std::string head = "GET " + serve.prefix + " HTTP/1.1\r\n" + host;
  const std::string partBody = "POST " + serve.prefix + "save?" +
                               encodeQuery({{"dir", levels.string()}, {"name", "Cut"}}) + " HTTP/1.1\r\n" + host +
                               "Content-Length: 1000\r\n\r\nPK";
  ASSERT_GT(::send(midHead, head.data(), head.size(), MSG_NOSIGNAL), 0);
  ASSERT_GT(::send(midBody, partBody.data(), partBody.size(), MSG_NOSIGNAL), 0);

  std::optional<httplib::Result> installed;
  std::thread install([&] {
    httplib::Client client = serve.client();
    client.set_read_timeout(120);  // the install takes its time on a busy machine
    installed = client.Post(serve.prefix + "save?" + encodeQuery({{"dir", levels.string()}, {"name", "Slow"}}),
                            slowLevelZip(), "application/zip");
  });
  ASSERT_NE(waitForScratch(levels, "Slow"), "");
  const auto asked = std::chrono::steady_clock::now();
  const int status = serve.stop();
  const auto took = std::chrono::steady_clock::now() - asked;
  install.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The clients that hold their requests half-sent kept it for 120 s.
  EXPECT_LT(took, std::chrono::seconds(30));
  ASSERT_TRUE(installed && *installed) << (installed ? httplib::to_string(installed->error()) : "no answer");
  EXPECT_EQ(nlohmann::json::parse((*installed)->body)["ok"], true) << (*installed)->body;
  EXPECT_EQ(fs::file_size(levels / "Slow/song.egg"), 150u << 20);
  EXPECT_TRUE(fs::exists(levels / "Slow/Info.dat"));
  EXPECT_FALSE(fs::exists(levels / "Cut"));
  ::close(midHead);
  ::close(midBody);
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ServeCommand, AnInstallCutOffLeavesNoLevelAndTheNextStartClearsIt) {
  TempDir temp;
  const fs::path levels = temp / ".steam/steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels";
  fs::create_directories(levels / "Whole");
  writeFile(levels / "Whole/Info.dat", "{}");
  // Not ours, or another running process's work: they stay.
  fs::create_directories(levels / ".hidden by the user");
  const std::string busy = ".Busy.abcdefgh-" + std::to_string(::getpid()) + ".nwpart";
  fs::create_directories(levels / busy);
  {
    ServeProcess serve(temp.path());
    ASSERT_FALSE(serve.prefix.empty()) << serve.firstLine;
    std::thread install([&] {
      serve.client().Post(serve.prefix + "save?" + encodeQuery({{"dir", levels.string()}, {"name", "Slow"}}),
                          slowLevelZip(), "application/zip");
    });
    const std::string scratch = waitForScratch(levels, "Slow");
    ASSERT_NE(scratch, "");
    // Killed while the song is written: Info.dat comes last, so the scratch folder is no level.
    while (!fs::exists(levels / scratch / "song.egg") && fs::exists(levels / scratch))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(serve.pid, SIGKILL);
    install.join();
    EXPECT_FALSE(fs::exists(levels / scratch / "Info.dat"));
    EXPECT_FALSE(fs::exists(levels / "Slow"));
  }
  ServeProcess again(temp.path());
  ASSERT_FALSE(again.prefix.empty()) << again.firstLine;
  EXPECT_EQ(namesIn(levels), (std::vector<std::string>{busy, ".hidden by the user", "Whole"}));
}

}  // namespace
}  // namespace nw::testing
