// The host serving its page to the user's browser: how long it lives on the pages' word, the
// "alive" and "quit" routes over real HTTP, and a second start finding the running host.
#include "host/browser_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/host_test_support.h"

namespace nw::testing {
namespace {

using host::BrowserSession;
using nlohmann::json;
using std::chrono::seconds;
using Clock = BrowserSession::Clock;

// The three spans, as the cases below bear them out: 120 s for a first page to speak, 150 s of
// silence from the last speaker, 10 s after the last page said goodbye.
BrowserSession::Timing timing() { return {seconds(120), seconds(150), seconds(10)}; }

TEST(BrowserSessionTest, LivesAsLongAsAPageSpeaksAndEndsAWhileAfterTheLastOneWent) {
  // Every moment is counted from this fixed point and passed in, so minutes of session life are
  // checked without sleeping.
  const Clock::time_point t0{};
  struct Step {
    int at;             // seconds after the start
    const char* event;  // "alive", "gone", "quit", "" (only look)
    const char* page;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int checkAt;
    bool over;
  };
  // The limits themselves count as over: a page last heard at 100 s gives 100 + 150 = 250, already
  // over at 250, and a goodbye at 30 s holds at 39 and ends at 40.
  const Case cases[] = {
      {"waits for the first page", {}, 119, false},
      {"ends when no page ever came", {}, 120, true},
      {"a page that speaks keeps it", {{100, "alive", "a"}, {200, "alive", "a"}, {300, "alive", "a"}}, 400, false},
      {"a page silent past the limit", {{100, "alive", "a"}}, 250, true},
      {"a background tab speaking once a minute",
       {{100, "alive", "a"}, {160, "alive", "a"}, {220, "alive", "a"}},
       360,
       false},
      {"the last page went", {{5, "alive", "a"}, {30, "gone", "a"}}, 40, true},
      {"just after the last page went", {{5, "alive", "a"}, {30, "gone", "a"}}, 39, false},
      {"a reload comes back", {{5, "alive", "a"}, {30, "gone", "a"}, {31, "alive", "b"}}, 60, false},
      {"one of two tabs closed", {{5, "alive", "a"}, {6, "alive", "b"}, {30, "gone", "a"}}, 60, false},
      {"a goodbye of a page never seen", {{5, "alive", "a"}, {30, "gone", "x"}}, 60, false},
      {"quit from the page", {{5, "alive", "a"}, {6, "quit", ""}}, 6, true},
      {"nameless pages do not count", {{5, "alive", ""}}, 119, false},
      {"nameless pages do not count either way", {{5, "alive", ""}}, 120, true},
  };
  for (const Case& k : cases) {
    BrowserSession s(timing());
    s.begin(t0);
    for (const Step& step : k.steps) {
      // Made a std::string so that the comparisons below look at the text, not at pointers. An
      // empty event matches none of them and leaves the session alone.
      const std::string event = step.event;
      if (event == "alive") s.alive(step.page, t0 + seconds(step.at));
      if (event == "gone") s.gone(step.page, t0 + seconds(step.at));
      if (event == "quit") s.quit();
    }
    EXPECT_EQ(s.over(t0 + seconds(k.checkAt)), k.over) << k.name;
  }
}

// Without begin() a session counts as windowed: even quit() followed by ten hours does not make it
// over.
TEST(BrowserSessionTest, AWindowedHostIsNeverOverAndAFloodOfNamesStaysBounded) {
  BrowserSession windowed(timing());
  windowed.quit();
  EXPECT_FALSE(windowed.over(Clock::time_point{} + std::chrono::hours(10)));

  BrowserSession s(timing());
  const Clock::time_point t0{};
  s.begin(t0);
  s.alive("keeper", t0 + seconds(100));
  // Ten thousand names the next second: the oldest are dropped, the host's memory stays small,
  // and the newest speaker still keeps it alive.
  for (int i = 0; i < 10000; ++i) s.alive("n" + std::to_string(i), t0 + seconds(101));
  // One character over the limit, so this name must not count. If it did, the session would last
  // until 102 + 150 = 252 and the check at 251 would fail.
  s.alive(std::string(BrowserSession::kMaxPageName + 1, 'x'), t0 + seconds(102));
  // Past the 120 s allowed for a first page, so only a remembered speaker can still hold the
  // session open here.
  EXPECT_FALSE(s.over(t0 + seconds(200)));
  EXPECT_TRUE(s.over(t0 + seconds(251)));
}

class BrowserRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = std::make_shared<BrowserSession>(timing());
    // The server and the test share this one session, so it is handed over before the start and
    // the tests can then change its state while the server runs.
    host.session = session;
    host.start();
  }
  // Fatal ASSERT macros need a void function, so a failed request is noted and returns a null
  // json. A body that is not JSON parses to a discarded value instead of throwing, and the
  // caller's comparison then fails.
  json post(const std::string& route, int status = 200) {
    auto r = host.client()->Post(route, "", "text/plain");
    EXPECT_TRUE(r);
    if (!r) return json();
    EXPECT_EQ(r->status, status) << route;
    return json::parse(r->body, nullptr, false);
  }
  std::string url() const { return "http://" + host.server->address() + host.prefix; }
  HostServerFixture host;
  std::shared_ptr<BrowserSession> session;
};

TEST_F(BrowserRoutesTest, AliveTellsThePageWhetherItIsInABrowserAndQuitEndsOnlyThen) {
  auto c = host.client();
  auto r = c->Get(host.route("alive"));
  ASSERT_TRUE(r);
  // Compared as raw text, which also pins the key order and the closing newline that the parsed
  // comparisons below would let through.
  EXPECT_EQ(r->body, "{\"browser\":false,\"ok\":true}\n");
  // A page inside the window may not end the host: closing the window does.
  EXPECT_EQ(post(host.route("quit")),
            json::parse(R"({"ok":false,"error":"Notewright ends when its window is closed"})"));
  EXPECT_FALSE(session->over(Clock::now() + std::chrono::hours(1)));

  // The same live server turns from windowed to browser mode here, with no restart.
  session->begin(Clock::now());
  EXPECT_EQ(post(host.route("alive", {{"page", "p1"}})), json::parse(R"({"ok":true,"browser":true})"));
  EXPECT_FALSE(session->over(Clock::now() + seconds(100)));
  EXPECT_EQ(post(host.route("alive", {{"page", "p1"}, {"gone", "1"}})), json::parse(R"({"ok":true,"browser":true})"));
  // The goodbye was handled before this clock reading, so 11 s from now is surely past its 10 s.
  EXPECT_TRUE(session->over(Clock::now() + seconds(11)));
  // over() answers for the moment it is given: having said yes for a later time does not end the
  // session now.
  EXPECT_FALSE(session->over(Clock::now()));

  // A plain GET must not end the host, since a mere link or page load could send one.
  auto get = c->Get(host.route("quit"));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_FALSE(session->over(Clock::now()));
  EXPECT_EQ(post(host.route("quit")), json::parse(R"({"ok":true})"));
  EXPECT_TRUE(session->over(Clock::now()));
}

TEST_F(BrowserRoutesTest, ASecondStartFindsOnlyARunningHostThatServesTheBrowser) {
  const std::string data = (host.data / "Notewright").string();
  std::filesystem::create_directories(data);
  EXPECT_EQ(host::runningBrowserPage(data), std::nullopt) << "no note";

  host::recordBrowserPage(data, url());
  EXPECT_EQ(readFile(host.data / "Notewright" / "browser-page.txt"), url() + "\n");
  EXPECT_EQ(host::runningBrowserPage(data), std::nullopt) << "a host with a window";
  session->begin(Clock::now());
  EXPECT_EQ(host::runningBrowserPage(data), url());

  // Notes that are not a host's own address, or name a host that is gone, are passed over.
  const int port = host.server->port();
  // The host is still running and serving the browser, so each refusal comes from the note itself:
  // a wrong path on the right port, another machine, a port above 65535, or an overlong text.
  for (const std::string& note :
       {std::string("http://127.0.0.1:") + std::to_string(port) + "/0123/", std::string("http://example.com/"),
        "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(32, 'a') + "/",
        "http://127.0.0.1:99999" + host.prefix, std::string(5000, 'h')}) {
    writeFile(host.data / "Notewright" / "browser-page.txt", note + "\n");
    EXPECT_EQ(host::runningBrowserPage(data), std::nullopt) << note.substr(0, 80);
  }
  // A good note is put back first, so that the stopped server is the only reason left for finding
  // nothing. It has to come before the reset, because url() reads host.server.
  host::recordBrowserPage(data, url());
  host.server->stop();
  host.server.reset();
  EXPECT_EQ(host::runningBrowserPage(data), std::nullopt) << "the host ended";
  host::forgetBrowserPage(data);
  EXPECT_FALSE(std::filesystem::exists(host.data / "Notewright" / "browser-page.txt"));
}

}  // namespace
}  // namespace nw::testing
