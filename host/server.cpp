#include "host/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace nw::host {

std::string dataDir(const platform::Platform& p) {
  const char* local = std::getenv("LOCALAPPDATA");
  const std::string base = local && *local ? std::string(local) : p.userDataFolder();
  return (std::filesystem::path(base) / "Notewright").string();
}

std::string makeRoutePrefix() {
  unsigned char bytes[16];
  if (!platform::secureRandom(bytes, sizeof bytes)) return "";
  static const char* digits = "0123456789abcdef";
  std::string out = "/";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out + "/";
}

std::string injectDesktopFlag(std::string page) {
  const std::size_t at = page.find("<head>");
  if (at != std::string::npos) page.replace(at, 6, "<head><script>window.NW_DESKTOP=true</script>");
  return page;
}

HostHooks platformHooks(std::shared_ptr<const platform::Platform> p, const std::string& dir) {
  HostHooks hooks;
  hooks.places = [p] { return places(*p); };
  hooks.reveal = [p](const std::string& path) { p->reveal(path); };
  hooks.openURL = [p](const std::string& url) { p->openURL(url); };
  hooks.dataDir = dir;
  return hooks;
}

namespace {

// One thread per connection, as many as there are connections: a keep-alive connection of the
// web view never holds up another request. stop() waits for them all.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++active_;
    }
    auto run = [this, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> lock(mutex_);
      if (--active_ == 0) idle_.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();  // no thread to be had: serve it on the listener's thread rather than drop it
    }
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
};

class HttplibBody : public BodySource {
 public:
  HttplibBody(const httplib::Request& req, const httplib::ContentReader* reader) : req_(req), reader_(reader) {}

  std::string read(std::size_t limit, bool& over, bool& error) override {
    over = error = false;
    if (!reader_) return req_.body.substr(0, limit);
    const std::string declared = req_.get_header_value("Content-Length");
    bool declaredTooLong = false;
    if (!declared.empty()) {
      char* end = nullptr;
      const unsigned long long length = std::strtoull(declared.c_str(), &end, 10);
      declaredTooLong = end && *end == '\0' && length > kMaxBodyBytes;
    }
    // A body that may not be kept whole is refused before reading a byte of it.
    if (declaredTooLong && limit >= kMaxBodyBytes) {
      over = true;
      return "";
    }
    std::string out;
    std::size_t total = 0;
    const bool complete = (*reader_)([&](const char* data, std::size_t n) {
      if (out.size() < limit) out.append(data, std::min(n, limit - out.size()));
      total += n;
      if (total > limit) over = true;
      // Drain what may be drained so the connection stays usable; stop past that.
      if (declaredTooLong && out.size() >= limit) return false;
      return total <= kMaxBodyBytes;
    });
    if (!complete && !over) error = true;
    return out;
  }

  static constexpr std::size_t kMaxBodyBytes = 209'715'200;

 private:
  const httplib::Request& req_;
  const httplib::ContentReader* reader_;
};

void answer(const Api& api, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  Request request;
  request.method = req.method;
  request.path = req.path;
  for (const auto& [key, value] : req.params) request.query.emplace(key, value);  // first value wins
  HttplibBody body(req, reader);
  request.body = &body;
  const Reply reply = api.handle(request);
  res.status = reply.status;
  std::string contentType;
  for (const auto& [name, value] : reply.headers) {
    if (name == "Content-Type")
      contentType = value;
    else
      res.set_header(name, value);
  }
  if (!reply.body.empty() || !contentType.empty()) res.set_content(reply.body, contentType.c_str());
  if (reply.closeConnection) res.set_header("Connection", "close");
}

}  // namespace

struct LoopbackServer::Impl {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::shared_ptr<const Api> api;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {}

LoopbackServer::~LoopbackServer() { stop(); }

std::unique_ptr<LoopbackServer> LoopbackServer::open(std::string& error) {
  std::unique_ptr<LoopbackServer> s(new LoopbackServer());
  s->impl_->server.new_task_queue = [] { return new ThreadPerConnection(); };
  errno = 0;
  const int port = s->impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    error = errno ? std::strerror(errno) : "the system refused a listener on 127.0.0.1";
    return nullptr;
  }
  s->impl_->port = port;
  return s;
}

void LoopbackServer::start(std::shared_ptr<const Api> api) {
  Impl& impl = *impl_;
  impl.api = std::move(api);
  const Api* a = impl.api.get();
  auto plain = [a](const httplib::Request& req, httplib::Response& res) { answer(*a, req, res, nullptr); };
  auto withBody = [a](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    answer(*a, req, res, &reader);
  };
  // Every path and method goes to the one handler; it decides what exists.
  impl.server.Get(".*", plain);
  impl.server.Options(".*", plain);
  impl.server.Post(".*", withBody);
  impl.server.Put(".*", withBody);
  impl.server.Patch(".*", withBody);
  impl.server.Delete(".*", withBody);
  // The save body can be large and the page slow to send it; idle keep-alive connections still close.
  impl.server.set_read_timeout(120);
  impl.server.set_write_timeout(120);
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
}

void LoopbackServer::stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace nw::host
