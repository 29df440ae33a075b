/*
 * Decides when a host serving a browser page may end, and lets a second start find the page
 * already served. Until begin is called, over() stays false; after that it weighs the quit flag,
 * the pages reported by alive and gone, and the times callers pass in, all under one lock. The
 * free functions keep the page's address in a note file and believe it only after that host has
 * answered.
 */
#include "host/browser_session.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "native/files/files.h"
#include "native/files/whole_file.h"

namespace nw::host {

namespace {

constexpr const char* kNoteName = "browser-page.txt";

std::string notePath(const std::string& dataDir) { return files::utf8Path(files::pathFromUtf8(dataDir) / kNoteName); }

bool goodName(const std::string& page) { return !page.empty() && page.size() <= BrowserSession::kMaxPageName; }

}  // namespace

BrowserSession::BrowserSession() : BrowserSession(Timing{}) {}

BrowserSession::BrowserSession(Timing timing) : timing_(timing) {}

void BrowserSession::begin(Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  serving_ = true;
  begun_ = now;
}

bool BrowserSession::serving() const {
  std::lock_guard<std::mutex> hold(lock_);
  return serving_;
}

void BrowserSession::alive(const std::string& page, Clock::time_point now) {
  if (!goodName(page)) return;
  std::lock_guard<std::mutex> hold(lock_);
  // Only a new name can push another out; a known one just renews its time. At the limit the page
  // silent longest goes, so the map never exceeds kMaxPages.
  if (!pages_.count(page) && pages_.size() >= kMaxPages) {
    auto oldest = pages_.begin();
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
      if (it->second < oldest->second) oldest = it;
    pages_.erase(oldest);
  }
  pages_[page] = now;
  seenPage_ = true;
}

void BrowserSession::gone(const std::string& page, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  // An unknown name erases nothing and so does not restart the wait after the last page.
  if (pages_.erase(page)) lastGoodbye_ = now;
}

void BrowserSession::quit() {
  std::lock_guard<std::mutex> hold(lock_);
  quit_ = true;
}

bool BrowserSession::over(Clock::time_point now) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (!serving_) return false;
  if (quit_) return true;
  if (!seenPage_) return now - begun_ >= timing_.firstPage;
  // Pages were seen and none is left, so the last one said goodbye and lastGoodbye_ is set.
  if (pages_.empty()) return now - lastGoodbye_ >= timing_.afterLast;
  // One page heard from recently enough keeps the host running.
  for (const auto& [page, last] : pages_)
    if (now - last < timing_.silence) return false;
  return true;
}

void recordBrowserPage(const std::string& dataDir, const std::string& url) {
  try {
    files::writeFileWhole(files::pathFromUtf8(notePath(dataDir)), url + "\n");
  } catch (const files::WriteError&) {
    // Without the note a second start serves a page of its own: more than needed, nothing lost.
  }
}

void forgetBrowserPage(const std::string& dataDir) { files::removeTree(notePath(dataDir)); }

std::optional<std::string> runningBrowserPage(const std::string& dataDir) {
  std::ifstream in(files::pathFromUtf8(notePath(dataDir)), std::ios::binary);
  if (!in) return std::nullopt;
  std::string url;
  std::getline(in, url, '\n');
  // Only the address a host writes: the loopback address, a port and a route prefix.
  static const std::regex form(R"(http://127\.0\.0\.1:([0-9]{1,5})(/[0-9a-f]{32}/))");
  std::smatch parts;
  if (!std::regex_match(url, parts, form)) return std::nullopt;
  // The pattern allows at most five digits, so stoi cannot overflow; 99999 still gets this far and
  // fails the range check.
  const int port = std::stoi(parts[1].str());
  if (port <= 0 || port > 65535) return std::nullopt;
  // A host that ended without removing its note leaves a port nobody, or someone else, answers on.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(2));
  client.set_read_timeout(std::chrono::seconds(3));
  const httplib::Result res = client.Get(parts[2].str() + "alive");
  if (!res || res->status != 200) return std::nullopt;
  const nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
  // Another program may answer 200 on this port, so the reply must also be the JSON that the alive
  // route gives.
  if (!reply.is_object() || !reply.contains("browser") || reply["browser"] != true) return std::nullopt;
  return url;
}

}  // namespace nw::host
