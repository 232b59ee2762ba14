// The HTTP side of the server on libmicrohttpd: one thread answers every
// connection by epoll, designs run on a pool of workers while their
// connection is suspended, and the limits on clients hold here:
//
//   listen backlog      4096 (the kernel may cap it: net.core.somaxconn)
//   connections         Settings::max_connections in all and
//                       Settings::max_per_client from one address; beyond
//                       them a connection is closed at once, unanswered
//   a request's head    at most connection_memory bytes with the library's
//                       buffers (more: 431 or 414, from the library)
//   reading a request   its head and body within Settings::read_deadline,
//                       however slowly the bytes come; then it is cut
//   idle                a connection that sends nothing for idle_seconds
//                       is closed
//
// The routes and the server's own checks are serve/router.cpp's.
#include "serve/server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "serve/api.h"
#include "serve/router.h"

namespace firserve {

namespace {

constexpr int listen_backlog = 4096;
// A connection's memory for the library's buffers: the request's head must
// fit in it, with room to read a body's pieces and write an answer's head.
constexpr std::size_t connection_memory = 64 * 1024;
constexpr unsigned idle_seconds = 10;
// Descriptors kept free beyond the connections (the listening socket, the
// library's own, files the process opens).
constexpr rlim_t spare_descriptors = 64;

// Workers that run the designs: as many as design slots and places in the
// queue, and a few more to turn the rest away with 503 at once.
class Workers {
 public:
  explicit Workers(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) threads_.emplace_back([this] { work(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++pending_;
    }
    ready_.notify_one();
  }
  // Until every job posted has run.
  void drain() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      if (--pending_ == 0) done_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_, done_;
  std::deque<std::function<void()>> jobs_;
  std::size_t pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

using Clock = std::chrono::steady_clock;

// A connection, for the read deadline: when its request must have arrived.
struct Link {
  int fd = -1;
  Clock::time_point deadline;
  bool reading = true;  // false while its request is designed or answered
  bool cut = false;
};

// One request on a connection (the library's per-request pointer).
struct Call {
  std::string target;  // as sent, from the request line
  std::optional<Exchange> exchange;
  std::optional<Answer> answer;  // set by a worker before the connection resumes
  bool designed = false;         // the worker is done (without an answer if it failed)
  bool under_way = false;        // the answer is queued, or being made by a worker
};

// What the library's callbacks reach: the settings, the routes, the
// connections under the read deadline and the workers.
struct Core {
  Settings settings;
  Api api;
  int port = 0;
  int listen_fd = -1;
  std::optional<Router> router;
  Workers* workers = nullptr;   // while run() runs
  std::size_t connections = 0;  // the cap in all, as the descriptors allow

  std::mutex mutex;  // the links, and stopping
  std::condition_variable wake;
  std::set<Link*> links;
  std::size_t cut = 0;  // of the links, those shut but not yet closed
  bool stopping = false;

  void cut_link(Link& link) {
    if (link.fd >= 0) ::shutdown(link.fd, SHUT_RDWR);
    link.cut = true;
    ++cut;
  }

  explicit Core(const Settings& s) : settings(s), api(s) {}
  ~Core() {
    if (listen_fd >= 0) ::close(listen_fd);
  }

  void watch_deadlines();
  void set_reading(MHD_Connection* connection, bool reading);
};

MHD_Result send_answer(MHD_Connection* connection, Answer answer) {
  const Reply& r = answer.reply;
  // The body moves to the library, which frees it when it is sent.
  auto* body = new std::string(std::move(answer.reply.body));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
  if (!response) {
    delete body;
    return MHD_NO;
  }
  for (const auto& [name, value] : security_headers())
    MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_add_response_header(response, "Content-Type", r.content_type.c_str());
  for (const auto& [name, value] : answer.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result add_header(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                      size_t value_size) {
  auto* head = static_cast<Head*>(cls);
  head->headers.emplace_back(std::string(key, key_size),
                             value ? std::string(value, value_size) : std::string());
  return MHD_YES;
}

void* on_uri(void*, const char* uri, MHD_Connection*) {
  auto* call = new Call;
  call->target = uri ? uri : "";
  return call;
}

void on_completed(void* cls, MHD_Connection* connection, void** req_cls,
                  MHD_RequestTerminationCode) {
  delete static_cast<Call*>(*req_cls);
  *req_cls = nullptr;
  // The next request on this connection has its own deadline.
  static_cast<Core*>(cls)->set_reading(connection, true);
}

void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                   MHD_ConnectionNotificationCode code) {
  auto* state = static_cast<Core*>(cls);
  std::lock_guard lock(state->mutex);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* link = new Link;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    link->fd = info ? info->connect_fd : -1;
    link->deadline = Clock::now() + state->settings.read_deadline;
    // Over the cap in all, the connection is shut at once (the library's
    // own cap holds only per address here).
    if (state->links.size() - state->cut >= state->connections) state->cut_link(*link);
    state->links.insert(link);
    *socket_context = link;
  } else {
    // Before the library closes the socket: the watch never shuts a socket
    // that another connection may have been given.
    auto* link = static_cast<Link*>(*socket_context);
    state->links.erase(link);
    if (link->cut) --state->cut;
    delete link;
    *socket_context = nullptr;
  }
}

MHD_Result handle(void* cls, MHD_Connection* connection, const char* method,
                  const char* upload_data, size_t* upload_data_size, void** req_cls) {
  auto* state = static_cast<Core*>(cls);
  auto* call = static_cast<Call*>(*req_cls);
  if (!call) return MHD_NO;  // every request has one from on_uri

  if (!call->exchange) {  // the head, whole
    Head head;
    head.method = method;
    head.target = call->target;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, add_header, &head);
    const std::optional<std::size_t> declared = content_length(head);
    call->exchange = state->router->begin(head, declared);
    // An answer the head decides is queued at once when there is no body to
    // read, or the body is refused before it is sent: the connection then
    // closes after the answer, but a client that has shut its sending side
    // is answered (the library drops such a request if it reads the end
    // before the request is done).  Other answers wait for the whole body
    // and keep the connection.
    const bool bodiless =
        !declared.value_or(0) && !MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                              MHD_HTTP_HEADER_TRANSFER_ENCODING);
    const auto& early = call->exchange->early();
    if (early && (bodiless || early->reply.status == 413)) {
      state->set_reading(connection, false);
      call->under_way = true;
      return send_answer(connection, *call->exchange->early());
    }
    return MHD_YES;
  }
  if (*upload_data_size > 0) {  // a piece of the body
    call->exchange->body(std::string_view(upload_data, *upload_data_size));
    *upload_data_size = 0;
    return MHD_YES;
  }
  if (call->designed)
    return call->answer ? send_answer(connection, std::move(*call->answer)) : MHD_NO;
  if (call->under_way) return MHD_YES;
  if (call->exchange->early() || call->exchange->over_limit()) {
    state->set_reading(connection, false);
    return send_answer(connection, call->exchange->finish());
  }
  // The body is whole: design it on a worker, the connection suspended.
  state->set_reading(connection, false);
  call->under_way = true;
  MHD_suspend_connection(connection);
  state->workers->post([call, connection] {
    try {
      call->answer = call->exchange->finish();
    } catch (...) {  // out of memory: the connection is closed unanswered
      call->answer.reset();
    }
    call->designed = true;
    MHD_resume_connection(connection);
  });
  return MHD_YES;
}

// The library's request callback.  Nothing may be thrown into the library:
// a request that fails so (out of memory) closes its connection.
MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method,
                      const char*, const char* upload_data, size_t* upload_data_size,
                      void** req_cls) {
  try {
    return handle(cls, connection, method, upload_data, upload_data_size, req_cls);
  } catch (...) {
    return MHD_NO;
  }
}

void Core::set_reading(MHD_Connection* connection, bool reading) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (!info || !info->socket_context) return;
  std::lock_guard lock(mutex);
  auto* link = static_cast<Link*>(info->socket_context);
  link->reading = reading;
  if (reading) link->deadline = Clock::now() + settings.read_deadline;
}

// Cuts every connection whose request has not arrived by its deadline: its
// socket is shut, and the library closes it as a connection the client ended.
void Core::watch_deadlines() {
  const auto tick = std::clamp(settings.read_deadline / 10, std::chrono::milliseconds(10),
                               std::chrono::milliseconds(250));
  std::unique_lock lock(mutex);
  while (!stopping) {
    wake.wait_for(lock, tick);
    const auto now = Clock::now();
    for (Link* link : links)
      if (link->reading && !link->cut && now > link->deadline) cut_link(*link);
  }
}

}  // namespace

struct Server::State : Core {
  using Core::Core;
};

Server::Server(Settings settings) : state_(std::make_unique<State>(settings)) {}

Server::~Server() {
  stop();
}

bool Server::bind(std::string& error) {
  State& st = *state_;
  const Settings& s = st.settings;
  error = "cannot listen on " + s.host + " port " + std::to_string(s.port) +
          " (in use, or not an address of this machine)";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(s.host.c_str(), std::to_string(s.port).c_str(), &hints, &found) != 0)
    return false;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Only a restart may reuse the address at once; the port is not shared
    // (no SO_REUSEPORT) with any other process.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, listen_backlog) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return false;
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  st.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  st.listen_fd = fd;
  st.router.emplace(s, st.api, st.port);
  error.clear();
  return true;
}

int Server::port() const {
  return state_->port;
}

bool Server::run() {
  State& st = *state_;
  if (st.listen_fd < 0) return false;
  {
    std::lock_guard lock(st.mutex);
    if (st.stopping) return true;
  }
  // Room for every connection allowed: the soft limit of descriptors raised
  // towards the hard one, and the cap lowered to what it allows.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t wanted = static_cast<rlim_t>(st.settings.max_connections) + spare_descriptors;
  if (files.rlim_cur < wanted) {
    files.rlim_cur = std::min(wanted, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  st.connections = static_cast<unsigned>(std::min<rlim_t>(
      st.settings.max_connections,
      files.rlim_cur > 2 * spare_descriptors ? files.rlim_cur - spare_descriptors : 1));

  Workers workers(design_slots(st.settings) + st.settings.queue + 4);
  st.workers = &workers;
  // The library's own cap in all is set one above the server's, which
  // on_connection applies; its cap per address is the setting.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, on_request,
      &st, MHD_OPTION_LISTEN_SOCKET, st.listen_fd, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(st.connections + 1), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned>(std::min(st.settings.max_per_client, st.connections)),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory, MHD_OPTION_CONNECTION_TIMEOUT,
      idle_seconds, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_URI_LOG_CALLBACK, on_uri, &st,
      MHD_OPTION_NOTIFY_COMPLETED, on_completed, &st, MHD_OPTION_NOTIFY_CONNECTION, on_connection,
      &st, MHD_OPTION_END);
  if (!daemon) {
    st.workers = nullptr;
    return false;
  }
  st.watch_deadlines();  // until stop()
  // No new connections; the designs running end and resume their
  // connections, which the library may then close.
  MHD_quiesce_daemon(daemon);
  workers.drain();
  MHD_stop_daemon(daemon);
  st.workers = nullptr;
  return true;
}

void Server::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
}

int serve(const Settings& settings, const std::function<void(const std::string&)>& log) {
  Server server(settings);
  std::string error;
  if (!server.bind(error)) {
    log("firdesign serve: " + error);
    return 1;
  }
  const std::string shown =
      settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
  log("firdesign serve: the filter designer is at http://" + shown + ":" +
      std::to_string(server.port()) + "/ (Ctrl-C to stop)");
  return server.run() ? 0 : 1;
}

}  // namespace firserve
