/*
 * Turns each page request into one reply. handle wraps route, so an exception becomes a logged
 * 500; route strips the prefix, compares the rest with fixed names and either answers on the spot
 * or calls a member function. Refusals meant for the page go through fail, while plainError
 * carries statuses such as 403, 404 and 405. Requests share two pieces of changing state: a mutex
 * held while the config is loaded, changed and saved, and a byte budget that save bodies draw on
 * before they are read.
 */
#include "host/api.h"

#include <exception>
#include <mutex>
#include <utility>

#include "host/config.h"
#include "host/install.h"
#include "host/listing.h"
#include "host/log.h"
#include "native/files/files.h"

namespace nw::host {

namespace {

constexpr std::size_t kMaxLogBytes = 16384;
// The 64 KiB named in changeSettings' refusal text; the two change together.
constexpr std::size_t kMaxSettingsBytes = 65536;

// A missing key and an empty value look the same to the caller.
std::string queryValue(const Request& r, const std::string& key) {
  const auto it = r.query.find(key);
  return it == r.query.end() ? std::string() : it->second;
}

// A std::string can carry a NUL, but a C-style system call ends the path there, so the name
// checked and the name used would differ.
bool holdsNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The two ends close in on each other; text of nothing but spaces ends with a == b and gives an
// empty string.
std::string trimAsciiSpace(const std::string& s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool isFolder(const std::string& path) { return files::isFolder(path); }

// Another site's page: the browser says so even where it sends no Origin (an <img>, a link).
bool crossSite(const Request& r) { return r.fetchSite == "cross-site" || r.fetchSite == "same-site"; }

// Exists is kept apart from a failure: it carries a flag and the path instead of an error text, so
// the page can tell that sending overwrite=1 would help.
Reply outcomeReply(const WriteOutcome& o, bool withInstalled) {
  switch (o.kind) {
    case WriteOutcome::Kind::Written: {
      nlohmann::json fields = {{"path", o.path}};
      if (withInstalled) fields["installed"] = o.installed;
      return jsonReply(true, fields);
    }
    case WriteOutcome::Kind::Exists:
      return jsonReply(false, {{"exists", true}, {"path", o.path}});
    case WriteOutcome::Kind::Failed:
      break;
  }
  return fail(o.error);
}

}  // namespace

// The bytes of save bodies held at once, shared by every request.
struct BodyBudget {
  std::mutex lock;
  std::size_t left = kMaxBodyBytesHeld;

  // A share given back when it goes; empty when there was no room.
  class Share {
   public:
    // An empty share tests false and gives nothing back.
    Share() = default;
    Share(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    // The source loses its budget pointer, so the bytes are given back once, by the last holder.
    Share(Share&& o) noexcept : budget_(std::exchange(o.budget_, nullptr)), bytes_(o.bytes_) {}
    Share& operator=(Share&&) = delete;
    ~Share() {
      if (!budget_) return;
      std::lock_guard<std::mutex> hold(budget_->lock);
      budget_->left += bytes_;
    }
    explicit operator bool() const { return budget_ != nullptr; }

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // Never waits. The test and the subtraction share one lock, so two requests cannot claim the
  // same bytes. Of the 400 MiB, two shares of 200 MiB fit and a third comes back empty.
  Share take(std::size_t bytes) {
    std::lock_guard<std::mutex> hold(lock);
    // Tested before subtracting, because left is unsigned and would wrap to a huge budget.
    if (bytes > left) return {};
    left -= bytes;
    return Share(this, bytes);
  }
};

// The mutex and the budget sit behind shared pointers, so copies of an Api use the same ones, and
// the const request methods can still lock and draw on them.
Api::Api(std::string prefix, std::string pageText, HostHooks hooks)
    : prefix_(std::move(prefix)),
      pageText_(std::move(pageText)),
      hooks_(std::move(hooks)),
      settingsLock_(std::make_shared<std::mutex>()),
      bodies_(std::make_shared<BodyBudget>()) {}

Reply Api::handle(const Request& request) const {
  try {
    return route(request);
  } catch (const std::exception& e) {
    appendLog(hooks_.dataDir, "crash.log", "api panic " + request.path + ": " + e.what());
  } catch (...) {
    appendLog(hooks_.dataDir, "crash.log", "api panic " + request.path + ": unknown failure");
  }
  // The exception's text stays in the log; the page gets only this fixed sentence.
  return plainError(500, "internal error");
}

// Has to name each route that calls read on the body. The method is not looked at, so a GET of
// "settings" counts too.
bool Api::readsBody(const std::string& path) const {
  return path == prefix_ + "save" || path == prefix_ + "log" || path == prefix_ + "settings";
}

Reply Api::route(const Request& request) const {
  const std::string& path = request.path;
  // The prefix without its last slash: with prefix "/ab/", path "/ab" has 3 + 1 = 4 characters and
  // matches the first three, so the browser is sent on to "/ab/".
  if (path.size() + 1 == prefix_.size() && prefix_.compare(0, path.size(), path) == 0) return redirectReply(prefix_);
  // A path shorter than the prefix compares unequal as well, so the substr below stays in range.
  if (path.compare(0, prefix_.size(), prefix_) != 0) return plainError(404, "404 page not found");
  const std::string route = path.substr(prefix_.size());

  if (route.empty()) return pageReply(pageText_);
  if (route == "log") return log(request);
  if ((route == "open" || route == "reveal") && crossSite(request))
    return plainError(403, "403 forbidden: request from another site");
  if (route == "open") {
    const std::string url = queryValue(request, "url");
    // Each allowed prefix ends with a slash after the host name, so a longer host name that merely
    // begins the same does not match. The reply is empty whether or not anything was opened.
    for (const std::string& allowed : kOpenPrefixes)
      if (url.compare(0, allowed.size(), allowed) == 0 && !holdsNul(url)) {
        hooks_.openURL(url);
        break;
      }
    return emptyReply();
  }
  if (route == "reveal") {
    const std::string target = queryValue(request, "path");
    if (target.empty() || holdsNul(target)) return emptyReply();
    const std::string error = hooks_.reveal(target);
    return error.empty() ? emptyReply() : fail(error);
  }
  if (route == "settings") return request.method == "POST" ? changeSettings(request) : settingsReply();
  if (route == "fs/places") return placesReply();
  if (route == "fs/target") {
    const std::string dir = queryValue(request, "dir"), name = queryValue(request, "name");
    if (holdsNul(dir) || holdsNul(name)) return fail("the path holds a NUL character");
    // Exists is a good answer here, passed on as a flag, whereas a save reports it as a refusal.
    const SaveTarget t = saveTarget(dir, name);
    if (t.kind == WriteOutcome::Kind::Failed) return fail(t.error);
    return jsonReply(true,
                     {{"path", t.path}, {"install", t.install}, {"exists", t.kind == WriteOutcome::Kind::Exists}});
  }
  if (route == "fs/list") return list(request);
  if (route == "alive") return alive(request);
  if (route == "quit") {
    if (request.method != "POST") return plainError(405, "POST only");
    // Only a host serving a browser can be ended this way. quit merely sets a flag that over()
    // reports later, so the reply is still made.
    if (!hooks_.session || !hooks_.session->serving()) return fail("Notewright ends when its window is closed");
    hooks_.session->quit();
    return jsonReply(true);
  }
  if (route == "fs/mkdir" || route == "save") {
    if (request.method != "POST") return plainError(405, "POST only");
    return route == "save" ? save(request) : mkdir(request);
  }
  return plainError(404, "404 page not found");
}

Reply Api::log(const Request& request) const {
  bool over = false, error = false;
  // Text beyond the limit is cut, not refused: over is left unread. A request without a body logs
  // an empty text.
  std::string text = request.body ? request.body->read(kMaxLogBytes, over, error) : std::string();
  appendLog(hooks_.dataDir, "notewright.log", trimAsciiSpace(text));
  return emptyReply();
}

Reply Api::placesReply() const {
  const std::string remembered = loadConfig(hooks_.dataDir).lastDir;
  // The remembered folder may have been removed or unplugged since; the page then gets an empty
  // "last".
  const std::string last = isFolder(remembered) ? remembered : "";
  nlohmann::json list = nlohmann::json::array();
  for (const Place& p : hooks_.places()) list.push_back({{"name", p.name}, {"path", p.path}, {"kind", p.kind}});
  return jsonReply(true, {{"places", list}, {"last", last}});
}

Reply Api::list(const Request& request) const {
  const std::string path = queryValue(request, "path");
  if (holdsNul(path)) return fail("the path holds a NUL character");
  auto result = listDir(path);
  if (auto* error = std::get_if<std::string>(&result)) return fail(*error);
  return jsonReply(true, listingJson(std::get<Listing>(result)));
}

Reply Api::mkdir(const Request& request) const {
  const std::string path = queryValue(request, "path"), name = queryValue(request, "name");
  if (holdsNul(path) || holdsNul(name)) return fail("the path holds a NUL character");
  return outcomeReply(makeFolder(path, name), false);
}

Reply Api::save(const Request& request) const {
  bool over = false, error = false;
  // A body announced too large is refused before a byte of it is read.
  const std::optional<std::uint64_t> declared = request.body ? request.body->declaredLength() : std::nullopt;
  // Without an announced length this stays false, and the limit is enforced by the read below.
  over = declared && *declared > kMaxSaveBytes;
  if (over) return fail("the level is larger than 200 MiB \u2014 nothing was saved");
  // Room for the body among the others being held, before any of it is read.
  const std::size_t share = declared ? static_cast<std::size_t>(*declared) : kMaxSaveBytes;
  // A body of unknown length is charged the full maximum, one announced as 3 MiB just that. held
  // is declared before body and so destroyed after it: the bytes stay counted until the memory is
  // freed, on every way out.
  const BodyBudget::Share held = bodies_->take(share);
  if (!held) return fail("other levels are being saved right now \u2014 try again when they are done");
  const std::string body = request.body ? request.body->read(kMaxSaveBytes, over, error) : std::string();
  if (over) return fail("the level is larger than 200 MiB \u2014 nothing was saved");
  if (error) return fail("could not read the level from the page");
  const std::string dir = queryValue(request, "dir"), name = queryValue(request, "name");
  if (holdsNul(dir) || holdsNul(name)) return fail("the path holds a NUL character");
  // Only the exact text "1" allows overwriting; a missing value does not.
  const WriteOutcome outcome = saveLevel(dir, name, queryValue(request, "overwrite") == "1", body);
  if (outcome.kind == WriteOutcome::Kind::Written) {
    // Taken after the level is written, so a long write holds up no settings request. Load and
    // save stay under one lock, or a settings change made in between would be lost.
    std::lock_guard<std::mutex> lock(*settingsLock_);
    Config config = loadConfig(hooks_.dataDir);
    config.lastDir = cleanPath(dir).str();
    saveConfig(hooks_.dataDir, config);
  }
  return outcomeReply(outcome, true);
}

// GET answers whether the host serves a browser; POST with the page's name says the page is
// there, and with "gone" that it goes.
Reply Api::alive(const Request& request) const {
  // runningBrowserPage takes a host for a live one only when this value is true.
  const bool browser = hooks_.session && hooks_.session->serving();
  if (request.method == "POST" && hooks_.session) {
    const std::string page = queryValue(request, "page");
    const auto now = BrowserSession::Clock::now();
    if (queryValue(request, "gone") == "1")
      hooks_.session->gone(page, now);
    else
      hooks_.session->alive(page, now);
  }
  return jsonReply(true, {{"browser", browser}});
}

Reply Api::settingsReply() const {
  std::lock_guard<std::mutex> lock(*settingsLock_);
  return jsonReply(true, {{"settings", loadConfig(hooks_.dataDir).page}});
}

// The body is a JSON object of keys to texts; null forgets a key. Everything is checked before
// anything is kept, so a refused change changes nothing.
Reply Api::changeSettings(const Request& request) const {
  bool over = false, error = false;
  const std::string body = request.body ? request.body->read(kMaxSettingsBytes, over, error) : std::string();
  if (over) return fail("the settings are larger than 64 KiB \u2014 nothing was kept");
  if (error) return fail("could not read the settings from the page");
  // With exceptions off, broken or empty text gives a discarded value, which is not an object and
  // is refused below.
  const nlohmann::json change = nlohmann::json::parse(body, nullptr, false);
  if (!change.is_object()) return fail("the settings are not a JSON object");
  std::lock_guard<std::mutex> lock(*settingsLock_);
  // A local copy: a return from inside the loop drops the changes already made to it.
  Config config = loadConfig(hooks_.dataDir);
  for (const auto& [key, value] : change.items()) {
    // The name is cut before it is quoted, so an overlong key does not come back whole.
    if (!pageSettingKey(key)) return fail("\"" + key.substr(0, kMaxPageSettingKey) + "\" is not a setting name");
    if (value.is_null()) {
      config.page.erase(key);
    } else if (value.is_string() && value.get_ref<const std::string&>().size() <= kMaxPageSettingValue) {
      config.page[key] = value.get<std::string>();
    } else {
      return fail("the setting \"" + key + "\" is not a text of at most 4096 bytes");
    }
  }
  // Counted after the loop, so with 64 kept, forgetting one and adding another passes in either
  // order.
  if (config.page.size() > kMaxPageSettings) return fail("more than 64 settings \u2014 nothing was kept");
  saveConfig(hooks_.dataDir, config);
  return jsonReply(true, {{"settings", config.page}});
}

}  // namespace nw::host
