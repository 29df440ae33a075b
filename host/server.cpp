#include "host/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/text/text.h"
#include "host/crash_log.h"
#include "host/paths.h"
#include "host/platform/platform.h"
#include "native/files/files.h"

namespace nw::host {

std::string dataDir(const platform::Platform& p) {
  const std::string local = platform::environmentValue("LOCALAPPDATA");
  const std::string base = !local.empty() ? local : p.userDataFolder();
  return files::utf8Path(files::pathFromUtf8(base) / "Notewright");
}

std::string makeRoutePrefix() {
  unsigned char bytes[16];
  if (!files::secureRandom(bytes, sizeof bytes)) return "";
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

// Connection threads at once. Far above what the page opens (a few) and what a burst of slow
// clients was seen to hold (1,500); beyond it a new connection waits for a thread to end.
constexpr int kMaxConnections = 2048;
// Replies up to this size (every route's JSON) are written whole, not through a provider.
constexpr std::size_t kWholeReplyBytes = 64 * 1024;
// On stop, a client still sending its request gets this long; work under way is finished and
// answered whatever it takes.
constexpr auto kStopGrace = std::chrono::seconds(2);

// The server's connections, shared by their threads and the queue that starts them: threads
// left behind at stop end with the process and must find it still there.
struct ConnectionCount {
  std::mutex mutex;
  std::condition_variable changed;
  int active = 0;
  int working = 0;  // connections whose request is being worked on or answered
  bool stopping = false;
};

// The connection this thread serves, and whether its request went past reading.
struct ConnectionState {
  bool working = false;
};
thread_local ConnectionState* currentConnection = nullptr;

// One thread per connection: a keep-alive connection of the web view never holds up another
// request. stop() finishes the work under way and leaves clients that are still sending.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::shared_ptr<ConnectionCount> count) : count_(std::move(count)) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock<std::mutex> lock(count_->mutex);
      count_->changed.wait(lock, [this] { return count_->active < kMaxConnections || count_->stopping; });
      ++count_->active;
    }
    auto run = [count = count_, fn = std::move(fn)] {
      armCrashStack();
      ConnectionState state;
      currentConnection = &state;
      fn();
      currentConnection = nullptr;
      std::lock_guard<std::mutex> lock(count->mutex);
      --count->active;
      if (state.working) --count->working;
      count->changed.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();  // no thread to be had: serve it on the listener's thread rather than drop it
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(count_->mutex);
    count_->stopping = true;
    count_->changed.notify_all();
    count_->changed.wait_for(lock, kStopGrace, [this] { return count_->active == 0; });
    count_->changed.wait(lock, [this] { return count_->working == 0; });
  }

 private:
  std::shared_ptr<ConnectionCount> count_;
};

// The request on this thread's connection is being worked on: stop() waits for its answer.
// False when the server is stopping, and the request is then refused instead.
bool startWork(ConnectionCount& count) {
  std::lock_guard<std::mutex> lock(count.mutex);
  if (!currentConnection) return !count.stopping;
  if (currentConnection->working) return true;
  if (count.stopping) return false;
  currentConnection->working = true;
  ++count.working;
  return true;
}

class HttplibBody : public BodySource {
 public:
  HttplibBody(const httplib::Request& req, const httplib::ContentReader* reader, ConnectionCount& count)
      : req_(req), reader_(reader), count_(count) {}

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
    // Held once, not grown by doubling: a large save costs its own size and no more.
    if (const std::optional<std::uint64_t> declared = declaredLength(); declared && *declared <= limit)
      out.reserve(static_cast<std::size_t>(*declared));
    const bool complete = (*reader_)([&](const char* data, std::size_t n) {
      const std::size_t room = limit - out.size();
      out.append(data, std::min(n, room));
      if (n > room) over = true;
      return !over;  // the rest is never read: the connection closes after the reply
    });
    if (!complete && !over) error = true;
    // Read whole: what is done with it is work that a stop lets finish and answer.
    if (!error && !over && !startWork(count_)) error = true;
    return out;
  }

 private:
  const httplib::Request& req_;
  const httplib::ContentReader* reader_;
  ConnectionCount& count_;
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
  // Answers of the routes go out whole even while the server stops (an install that finished
  // is told to the page); the library cuts a provider's reply short at a stop.
  if (reply.body.size() <= kWholeReplyBytes) {
    res.set_content(reply.body, contentType.empty() ? "application/octet-stream" : contentType.c_str());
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

void answer(const Api& api, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader,
            ConnectionCount& count) {
  Request request;
  request.method = req.method;
  request.path = req.path;
  request.fetchSite = req.get_header_value("Sec-Fetch-Site");
  for (const auto& [key, value] : req.params) request.query.emplace(key, value);  // first value wins
  HttplibBody body(req, reader, count);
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
  std::shared_ptr<ConnectionCount> connections = std::make_shared<ConnectionCount>();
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
  impl.server.new_task_queue = [count = impl.connections] { return new ThreadPerConnection(count); };
  impl.server.set_socket_options([&impl](socket_t sock) {
    impl.listener = sock;
    platform::keepListenerOurs(static_cast<std::uintptr_t>(sock));
  });
  platform::clearSocketError();
  const int port = impl.server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    const int code = platform::lastSocketError();
    error = code ? files::errorText(code) : "the system refused a listener on 127.0.0.1";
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
  ConnectionCount* count = impl.connections.get();
  const int port = impl.port;
  // Everything is decided here, after the head and before the body: the name the request was
  // sent to, the page it came from, the route. Only "save" and "log" go on to read a body;
  // every other request is answered without reading a byte of it.
  impl.server.set_pre_routing_handler([a, port, count](const httplib::Request& req, httplib::Response& res) {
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
    if (!startWork(*count)) {
      putReply(plainError(503, "503 the host is stopping"), res);
      return Handled::Handled;
    }
    answer(*a, req, res, nullptr, *count);
    return Handled::Handled;
  });
  auto withBody = [a, count](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) { answer(*a, req, res, &reader, *count); };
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
  // Clients still sending when the grace ran out keep their threads, which read on until the
  // client gives up; the server they run in stays for them, and goes with the process.
  std::lock_guard<std::mutex> lock(impl_->connections->mutex);
  if (impl_->connections->active > 0) static_cast<void>(impl_.release());
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace nw::host
