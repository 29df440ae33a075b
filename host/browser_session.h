// When no window can be made, the page is served to the user's own browser instead, and the
// host lives as long as a page of it is open: each page says it is there every few seconds and
// says goodbye as it goes, and the user can end the host from the page. A second start finds
// such a host through a note in the data folder and shows its page rather than serve another.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace nw::host {

class BrowserSession {
 public:
  using Clock = std::chrono::steady_clock;
  struct Timing {
    // For the browser to show the page at all.
    Clock::duration firstPage = std::chrono::minutes(2);
    // Without a word from any page. Browsers wake the timers of a tab in the background only
    // once a minute, so this is well past that.
    Clock::duration silence = std::chrono::seconds(150);
    // After the last page said goodbye: a page being reloaded comes back within it.
    Clock::duration afterLast = std::chrono::seconds(10);
  };
  // Pages are told apart by the name they give themselves; a flood of names is cut to this.
  static constexpr std::size_t kMaxPages = 64;
  static constexpr std::size_t kMaxPageName = 64;

  BrowserSession();
  explicit BrowserSession(Timing timing);

  // From now on the host serves a browser rather than a window.
  void begin(Clock::time_point now);
  bool serving() const;
  // A page says it is there, or that it goes. Names that are empty or too long are ignored.
  void alive(const std::string& page, Clock::time_point now);
  void gone(const std::string& page, Clock::time_point now);
  // The user ended the host from the page.
  void quit();
  // Whether the host should end now: quit from a page, or no page open for a while.
  bool over(Clock::time_point now) const;

 private:
  mutable std::mutex lock_;
  Timing timing_;
  bool serving_ = false;
  bool quit_ = false;
  bool seenPage_ = false;
  Clock::time_point begun_{};
  Clock::time_point lastGoodbye_{};
  std::map<std::string, Clock::time_point> pages_;  // name -> its last word
};

// The note of a host that serves its page to the browser: the page's address, in the data folder.
void recordBrowserPage(const std::string& dataDir, const std::string& url);
void forgetBrowserPage(const std::string& dataDir);

// The page's address of another host of this data folder that serves the browser and answers,
// when there is one.
std::optional<std::string> runningBrowserPage(const std::string& dataDir);

}  // namespace nw::host
