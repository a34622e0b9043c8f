// vorlix-devserver: a small local stand-in for the Vorlix service, for the demo, for trying the
// client offline, and for the network tests. It listens on 127.0.0.1 only and evaluates nothing
// for real: its scores are derived from hashes (see service.h).
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "connection_guard.h"
#include "control.h"
#include "httplib_seam.h"
#include "options.h"
#include "service.h"
#include "support/text.h"

namespace {

using namespace vorlix::devserver;
namespace support = vorlix::support;

// Waits that a reset or the shutdown cut short: delays, stalls and answers that never come.
class Gate {
 public:
  // Waits `ms` milliseconds (forever when negative); false when cut short.
  bool wait(int ms) {
    std::unique_lock lock(mutex_);
    const auto generation = generation_;
    auto released = [&] { return stopping_ || generation_ != generation; };
    if (ms < 0) {
      cv_.wait(lock, released);
      return false;
    }
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), released);
  }
  void release_all() {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
    }
    cv_.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

// A thread for each connection, up to MAX_THREADS at once; more connections wait their turn. A
// fixed pool let a few dozen idle or half-sent connections hold every thread while /health waited.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  static constexpr std::size_t MAX_THREADS = 512;

  EnqueueResult enqueue(std::function<void()> fn) override {
    std::unique_lock lock(state_->mutex);
    if (state_->running >= MAX_THREADS) {
      state_->waiting.push_back(std::move(fn));
      return task_taken();
    }
    ++state_->running;
    lock.unlock();
    try {
      std::thread(run, state_, fn).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection waits for one that ends.
      lock.lock();
      --state_->running;
      if (state_->running == 0) {
        lock.unlock();
        fn();
        return task_taken();
      }
      state_->waiting.push_back(std::move(fn));
    }
    return task_taken();
  }

  // Gives the connections still open a moment to finish their answers; the process ends after.
  void shutdown() override {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait_for(lock, std::chrono::seconds(2), [&] { return state_->running == 0; });
  }

 private:
  // Shared with the threads, which may outlive this queue when the process ends.
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };

  static void run(const std::shared_ptr<State>& state, std::function<void()> fn) {
    for (;;) {
      fn();
      std::lock_guard lock(state->mutex);
      if (state->waiting.empty()) {
        --state->running;
        state->idle.notify_all();
        return;
      }
      fn = std::move(state->waiting.front());
      state->waiting.pop_front();
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Server {
  Service service;
  Control control;
  bool control_enabled = false;
  Gate gate;
};

Call to_call(const httplib::Request& req) {
  Call call;
  call.method = req.method;
  const auto q = req.target.find('?');
  call.path = req.target.substr(0, q);
  if (q != std::string::npos) call.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.params) call.params.emplace_back(name, value);
  for (const auto& [name, value] : req.headers) {
    // The server library files the peer's addresses among the headers; they were never sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    call.headers.emplace_back(name, value);
  }
  call.body = req.body;
  call.peer_port = req.remote_port;
  const auto parts = support::split(call.path, "/");
  for (std::size_t i = 1; i < parts.size(); ++i) call.segments.push_back(httplib::detail::decode_url(parts[i], false));
  return call;
}

void send_json(httplib::Response& res, int status, const vorlix::support::Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void control_request(Server& server, const Call& call, httplib::Response& res) {
  if (call.method == "POST" && call.path == "/_devserver/script") {
    try {
      const std::size_t n = server.control.add_script(support::parse_json(call.body));
      send_json(res, 200, {{"queued", n}});
    } catch (const std::exception& e) {
      send_json(res, 400, {{"detail", e.what()}});
    }
  } else if (call.method == "GET" && call.path == "/_devserver/script") {
    send_json(res, 200, server.control.unused());
  } else if (call.method == "GET" && call.path == "/_devserver/requests") {
    send_json(res, 200, server.control.log());
  } else if (call.method == "POST" && call.path == "/_devserver/reset") {
    server.control.reset();
    server.service.reset();
    server.gate.release_all();
    send_json(res, 200, {{"reset", true}});
  } else {
    send_json(res, 404, {{"detail", "No such control endpoint"}});
  }
}

void answer(Server& server, const Answer& a, httplib::Response& res) {
  if (a.hang) {
    server.gate.wait(-1);
    send_json(res, 503, {{"detail", "Released by reset or shutdown"}});
    return;
  }
  if (a.delay_ms > 0) server.gate.wait(a.delay_ms);
  res.status = a.status;
  for (const auto& [name, value] : a.headers) res.set_header(name, value);
  if (!a.streaming) {
    if (!a.content_type.empty()) res.set_content(a.body, a.content_type);
    return;
  }
  struct Progress {
    std::vector<Event> events;
    Answer::End end;
    std::size_t next = 0;
  };
  auto progress = std::make_shared<Progress>(Progress{a.events, a.end});
  Gate* gate = &server.gate;
  res.set_chunked_content_provider(a.content_type, [progress, gate](std::size_t, httplib::DataSink& sink) {
    if (progress->next < progress->events.size()) {
      const Event& e = progress->events[progress->next++];
      if (e.delay_ms > 0 && !gate->wait(e.delay_ms)) return false;
      for (int i = 0; i < e.repeat; ++i)
        if (!sink.write(e.text.data(), e.text.size())) return false;
      return true;
    }
    switch (progress->end) {
      case Answer::End::close: sink.done(); return true;
      case Answer::End::drop: return false;  // the connection closes mid-body
      case Answer::End::stall: gate->wait(-1); return false;
    }
    return false;
  });
}

void serve(Server& server, const httplib::Request& req, httplib::Response& res) {
  const Call call = to_call(req);
  if (support::starts_with(call.path, "/_devserver/")) {
    if (server.control_enabled) {
      control_request(server, call, res);
    } else {
      send_json(res, 404, {{"detail", "The control interface is off (start with --control)"}});
    }
    return;
  }
  if (server.control_enabled) {
    server.control.record(call);
    if (auto scripted = server.control.take(call.method, call.path)) {
      answer(server, *scripted, res);
      return;
    }
  }
  answer(server, server.service.handle(call), res);
}

std::vector<std::string> keys_from_environment() {
  std::vector<std::string> keys;
  if (const char* v = std::getenv(KEYS_VARIABLE)) {
    for (const auto& k : support::split(v, ",")) {
      const std::string key = support::strip(k);
      if (!key.empty()) keys.push_back(key);
    }
  }
  return keys;
}

bool write_port_file(const std::string& path, int port) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

static int serve(int argc, char** argv) {
  DevserverOptions options;
  options.release_version = VORLIX_DEVSERVER_RELEASE;
  if (const auto ended = parse_devserver_options(argc, argv, options, VORLIX_DEVSERVER_RELEASE)) return *ended;
  auto& [port, port_file, keys, pace_ms, no_seed, control, quiet, release_version, tls_cert, tls_key, read_timeout_ms,
         request_timeout_ms] = options;
  if (keys.empty()) keys = keys_from_environment();
  const bool default_key = keys.empty();
  if (default_key) keys.push_back(DEFAULT_DEV_KEY);

  // Signals are taken by one thread that stops the server; every other thread has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  Server state{Service(ServiceOptions{keys, pace_ms, !no_seed, release_version}), Control(), control, Gate()};
  std::unique_ptr<httplib::Server> server;
  if (tls_cert.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(tls_cert.c_str(), tls_key.c_str());
    if (!tls->is_valid()) {
      std::fprintf(stderr, "vorlix-devserver: cannot use %s with %s\n", tls_cert.c_str(), tls_key.c_str());
      return 1;
    }
    server = std::move(tls);
  }
  httplib::Server& http = *server;
  http.new_task_queue = [] { return new ConnectionThreads(); };
  http.set_read_timeout(std::chrono::milliseconds(read_timeout_ms));
  // The wait between two requests takes whole seconds: rounded up, never shorter than asked.
  http.set_keep_alive_timeout((read_timeout_ms + 999) / 1000);
  http.set_tcp_nodelay(true);
  auto handler = [&state](const httplib::Request& req, httplib::Response& res) {
    request_answered(req.remote_addr, req.remote_port);
    serve(state, req, res);
  };
  const char* any = "[\\s\\S]*";
  http.Get(any, handler);
  http.Post(any, handler);
  http.Put(any, handler);
  http.Patch(any, handler);
  http.Delete(any, handler);
  const GuardLimits limits{.request_timeout_ms = request_timeout_ms};
  // The same bounds on a head whichever library version counts what: the guard's 431 comes first.
  static_assert(GuardLimits{}.max_header_line_bytes <= library_header_line_bytes);
  static_assert(GuardLimits{}.max_header_fields <= library_header_fields);
  // A chunked body has no length to refuse up front: the library counts it as it reads.
  http.set_payload_max_length(limits.max_body_bytes);
  // Called once an answer is written, whatever answered it (the library refuses some requests itself).
  const bool log_requests = !quiet;
  http.set_logger([log_requests](const httplib::Request& req, const httplib::Response& res) {
    request_answered(req.remote_addr, req.remote_port);
    if (log_requests) std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.target.c_str(), res.status);
  });

  // The library listens with a queue of 5 pending connections; the kernel drops any beyond it and the
  // client tries again a second later. Tests open dozens at once, so the bound socket gets a longer one.
  int listening = -1;
  http.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  const int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "vorlix-devserver: cannot listen on 127.0.0.1:%d (is the port in use?)\n", port);
    return 1;
  }
  if (listening >= 0) {
    ::listen(listening, SOMAXCONN);
    guard_connections(listening, limits);
  }
  if (!port_file.empty() && !write_port_file(port_file, bound)) {
    std::fprintf(stderr, "vorlix-devserver: cannot write %s\n", port_file.c_str());
    return 1;
  }
  std::printf(
      "vorlix-devserver: local stand-in for the Vorlix service (deterministic evaluation, not the real "
      "service)\nListening on %s://127.0.0.1:%d\n",
      tls_cert.empty() ? "http" : "https", bound);
  if (default_key) {
    std::printf("Accepting the development API key: %s\n", DEFAULT_DEV_KEY);
  } else {
    std::printf("Accepting %zu configured API key(s)\n", keys.size());
  }
  if (control) std::printf("Control interface on /_devserver/\n");
  std::fflush(stdout);

  std::thread([&http, &state, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    state.gate.stop();
    http.stop();
  }).detach();

  const bool ok = http.listen_after_bind();
  std::fflush(nullptr);
  // The signal thread may still hold references into this frame: leave without unwinding it.
  std::_Exit(ok ? 0 : 1);
}

int main(int argc, char** argv) {
  // A failure nothing else handled ends the stand-in with its message, not an abort.
  try {
    return serve(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorlix-devserver: %s\n", e.what());
    return 1;
  }
}
