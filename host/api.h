// The request interface the page reaches the system through, under the route prefix:
// "" (the page), "log", "open", "reveal", "settings", "fs/places", "fs/list", "fs/target",
// "fs/mkdir", "save"; and for a page in the user's browser "alive" and "quit".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/browser_session.h"
#include "host/places.h"
#include "host/reply.h"

namespace nw::host {

// Built once at start, read-only afterwards, shared by every request.
struct HostHooks {
  std::function<std::vector<Place>()> places;
  // "" when the file manager was asked, else why the folder could not be shown
  std::function<std::string(const std::string& path)> reveal;
  std::function<void(const std::string& url)> openURL;
  std::string dataDir;
  // Set by the desktop program: whether it serves a browser, and the pages that keep it running.
  std::shared_ptr<BrowserSession> session;
};

// Save bodies held in memory at once, all requests together: two of the largest.
inline constexpr std::size_t kMaxBodyBytesHeld = std::size_t{400} << 20;

// Where "open" may send the user's browser; anything else is ignored.
inline const std::vector<std::string> kOpenPrefixes = {"https://beatsaver.com/", "https://halvard.studio/"};

// The request body, read only as far as a route needs it.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The length the request announces, when it announces one.
  virtual std::optional<std::uint64_t> declaredLength() const = 0;
  // Up to limit bytes; reading stops there. `over` is set when the body holds more, `error`
  // when reading failed.
  virtual std::string read(std::size_t limit, bool& over, bool& error) = 0;
};

struct Request {
  std::string method;
  std::string path;                          // decoded
  std::map<std::string, std::string> query;  // decoded, first value of each key
  BodySource* body = nullptr;
  // The browser's word on where the request comes from ("same-origin", "cross-site", …; empty
  // when it says nothing). An <img> of another site carries no Origin, but this.
  std::string fetchSite;
};

struct BodyBudget;

class Api {
 public:
  Api(std::string prefix, std::string pageText, HostHooks hooks);
  // Answers every request; an unexpected failure is logged to crash.log and answered 500.
  Reply handle(const Request& request) const;
  // Whether the route of this path reads a request body ("save", "log" and "settings"). The server answers
  // every other request without reading a byte of its body.
  bool readsBody(const std::string& path) const;

 private:
  Reply route(const Request& request) const;
  Reply log(const Request& request) const;
  Reply placesReply() const;
  Reply settingsReply() const;
  Reply changeSettings(const Request& request) const;
  Reply list(const Request& request) const;
  Reply mkdir(const Request& request) const;
  Reply alive(const Request& request) const;
  Reply save(const Request& request) const;

  std::string prefix_;
  std::string pageText_;
  HostHooks hooks_;
  std::shared_ptr<std::mutex> settingsLock_;
  std::shared_ptr<BodyBudget> bodies_;
};

}  // namespace nw::host
