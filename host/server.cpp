#include "host/server.h"

#include <httplib.h>
#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/text/text.h"
#include "host/crash_log.h"
#include "host/paths.h"
#include "host/platform/files.h"

namespace nw::host {

std::string dataDir(const platform::Platform& p) {
  const std::string local = platform::environmentValue("LOCALAPPDATA");
  const std::string base = !local.empty() ? local : p.userDataFolder();
  return platform::utf8Path(platform::pathFromUtf8(base) / "Notewright");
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
  hooks.reveal = [p](const std::string& path) { return p->reveal(path); };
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
      armCrashStack();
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

  std::optional<std::uint64_t> declaredLength() const override {
    const std::string declared = req_.get_header_value("Content-Length");
    if (declared.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long length = std::strtoull(declared.c_str(), &end, 10);
    if (errno == ERANGE) return UINT64_MAX;
    if (!end || *end != '\0') return std::nullopt;
    return length;
  }

  std::string read(std::size_t limit, bool& over, bool& error) override {
    over = error = false;
    // Requests whose route takes no body are answered before it is read.
    if (!reader_) return "";
    std::string out;
    const bool complete = (*reader_)([&](const char* data, std::size_t n) {
      const std::size_t room = limit - out.size();
      out.append(data, std::min(n, room));
      if (n > room) over = true;
      return !over;  // the rest is never read: the connection closes after the reply
    });
    if (!complete && !over) error = true;
    return out;
  }

 private:
  const httplib::Request& req_;
  const httplib::ContentReader* reader_;
};

void putReply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  std::string contentType;
  for (const auto& [name, value] : reply.headers) {
    if (name == "Content-Type")
      contentType = value;
    else
      res.set_header(name, value);
  }
  if (reply.body.empty()) {
    if (!contentType.empty()) res.set_content("", contentType.c_str());
    return;
  }
  // Sent as they are: over loopback the bytes cost nothing, while the library would compress
  // every reply afresh (Brotli takes seconds of CPU for the page, and the window waits white).
  auto body = std::make_shared<const std::string>(reply.body);
  res.set_content_provider(body->size(), contentType.empty() ? "application/octet-stream" : contentType.c_str(),
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                           });
}

void answer(const Api& api, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  Request request;
  request.method = req.method;
  request.path = req.path;
  for (const auto& [key, value] : req.params) request.query.emplace(key, value);  // first value wins
  HttplibBody body(req, reader);
  request.body = &body;
  putReply(api.handle(request), res);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowerAscii(a) == lowerAscii(b);
}

// The names this server goes by: its loopback address, or "localhost", with its port. A page
// elsewhere that has its own name point at 127.0.0.1 (DNS rebinding) sends its own name.
bool ownHost(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  return equalsIgnoringCase(host, "127.0.0.1" + suffix) || equalsIgnoringCase(host, "localhost" + suffix);
}

// Browsers name the page a request comes from. The page's own requests carry its origin or
// none; any other origin is another site's page, and nothing it asks for is done: even the
// GET routes start programs and write logs.
bool ownOrigin(const httplib::Request& req, int port) {
  if (!req.has_header("Origin")) return true;
  const std::string origin = req.get_header_value("Origin");
  return origin.rfind("http://", 0) == 0 && ownHost(std::string_view(origin).substr(7), port);
}

bool carriesBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// Connections waiting to be accepted: a burst of the page's requests never waits for a retry.
constexpr int kListenBacklog = 512;

}  // namespace

struct LoopbackServer::Impl {
  httplib::Server server;
  int port = 0;
  socket_t listener = static_cast<socket_t>(-1);
  std::thread thread;
  std::shared_ptr<const Api> api;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {}

LoopbackServer::~LoopbackServer() { stop(); }

std::unique_ptr<LoopbackServer> LoopbackServer::open(std::string& error) {
  std::unique_ptr<LoopbackServer> s(new LoopbackServer());
  Impl& impl = *s->impl_;
  impl.server.new_task_queue = [] { return new ThreadPerConnection(); };
  impl.server.set_socket_options([&impl](socket_t sock) {
    impl.listener = sock;
    int yes = 1;
#ifdef _WIN32
    // Windows lets another program bind a port marked for reuse; this one stays ours alone.
    ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  });
  errno = 0;
#ifdef _WIN32
  WSASetLastError(0);
#endif
  const int port = impl.server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
#ifdef _WIN32
    const int code = WSAGetLastError();
#else
    const int code = errno;
#endif
    error = code ? platform::errorText(code) : "the system refused a listener on 127.0.0.1";
    return nullptr;
  }
  // The library listens with a backlog of 5; listening again only changes the backlog.
  if (impl.listener != static_cast<socket_t>(-1)) ::listen(impl.listener, kListenBacklog);
  impl.port = port;
  return s;
}

void LoopbackServer::start(std::shared_ptr<const Api> api) {
  Impl& impl = *impl_;
  impl.api = std::move(api);
  const Api* a = impl.api.get();
  const int port = impl.port;
  // Everything is decided here, after the head and before the body: the name the request was
  // sent to, the page it came from, the route. Only "save" and "log" go on to read a body;
  // every other request is answered without reading a byte of it.
  impl.server.set_pre_routing_handler([a, port](const httplib::Request& req, httplib::Response& res) {
    using Handled = httplib::Server::HandlerResponse;
    if (!ownHost(req.get_header_value("Host"), port)) {
      putReply(plainError(403, "403 forbidden: unknown host"), res);
      return Handled::Handled;
    }
    if (!ownOrigin(req, port)) {
      putReply(plainError(403, "403 forbidden: request from another site"), res);
      return Handled::Handled;
    }
    const bool bodyMethod =
        req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
    if (bodyMethod && carriesBody(req) && a->readsBody(req.path)) return Handled::Unhandled;
    answer(*a, req, res, nullptr);
    return Handled::Handled;
  });
  auto withBody = [a](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    answer(*a, req, res, &reader);
  };
  impl.server.Post(".*", withBody);
  impl.server.Put(".*", withBody);
  impl.server.Patch(".*", withBody);
  impl.server.Delete(".*", withBody);
  // One request per connection: a body left unread (refused, or past a route's limit) is never
  // taken for the next request, and costs nothing but the closed connection.
  impl.server.set_keep_alive_max_count(1);
  // The save body can be large and the page slow to send it.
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
