#include "connection_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "support/text.h"

namespace vorlix::devserver {

namespace {

using clock = std::chrono::steady_clock;

enum class Phase { head, body, answered, refused };

struct Connection {
  std::string address;
  int port = 0;
  clock::time_point accepted;
  clock::time_point request_started;
  Phase phase = Phase::head;
  std::string head;            // the request head read so far, up to the limit
  std::size_t lines = 0;       // lines of the head ended so far, the request line first
  std::size_t line_bytes = 0;  // of the line being read
  std::size_t fields = 0;      // header lines ended so far
};

struct Guard {
  std::mutex mutex;
  std::atomic<int> listening{-1};
  GuardLimits limits;
  std::map<int, Connection> connections;  // by descriptor
};

Guard& guard() {
  static Guard* g = new Guard();  // never destroyed: threads may use it while the process ends
  return *g;
}

// The function a call would have reached without the guard. Under a sanitizer its interceptor comes
// first, so that it still sees every call.
template <typename Function>
Function next_function(const char* name) {
  // Appended, not added up: GCC 12 at -O2 takes the sum for a write past the first string's inline
  // buffer (-Warray-bounds, a known false report).
  std::string intercepted = "__interceptor_";
  intercepted.append(name);
  void* f = ::dlsym(RTLD_DEFAULT, intercepted.c_str());
  if (!f) f = ::dlsym(RTLD_NEXT, name);
  return reinterpret_cast<Function>(f);
}

using AcceptFunction = int (*)(int, sockaddr*, socklen_t*);
using Accept4Function = int (*)(int, sockaddr*, socklen_t*, int);
using RecvFunction = ssize_t (*)(int, void*, size_t, int);
using CloseFunction = int (*)(int);

RecvFunction real_recv() {
  static const RecvFunction f = next_function<RecvFunction>("recv");
  return f;
}

void send_answer(int fd, int status, const char* reason) {
  const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(std::strlen(reason) + 14) + "\r\n\r\n{\"detail\": \"" + reason + "\"}";
  // A few hundred bytes into an empty send buffer: never blocks, and a peer gone is no matter.
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Ends a connection for a limit: the answer, when there is one, then the end of both directions,
// so that the peer reads it at once and the library's next wait on the socket ends too.
ssize_t refuse(int fd, Connection& c, int status = 0, const char* reason = "") {
  if (status != 0) send_answer(fd, status, reason);
  c.phase = Phase::refused;
  ::shutdown(fd, SHUT_RDWR);
  return 0;
}

std::optional<std::pair<std::string, int>> peer_of(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::make_pair(std::string(text), static_cast<int>(ntohs(in->sin_port)));
  }
  if (peer.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&peer);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    return std::make_pair(std::string(text), static_cast<int>(ntohs(in->sin6_port)));
  }
  return std::nullopt;
}

// A connection just accepted: counted against its client, which may have to give up the oldest of
// its connections still sending a request.
void admit(int fd) {
  const auto peer = peer_of(fd);
  if (!peer) return;
  Guard& g = guard();
  std::lock_guard lock(g.mutex);
  const auto now = clock::now();
  std::size_t open = 0;
  int oldest_sending = -1;
  for (auto& [other, c] : g.connections) {
    if (c.address != peer->first || c.phase == Phase::refused) continue;
    ++open;
    const bool sending = c.phase == Phase::head || c.phase == Phase::body;
    if (sending && (oldest_sending < 0 || c.request_started < g.connections.at(oldest_sending).request_started))
      oldest_sending = other;
  }
  Connection c{peer->first, peer->second, now, now, Phase::head, {}};
  if (open >= g.limits.max_connections_per_client) {
    if (oldest_sending >= 0) {
      // Its thread wakes to the end of its input and lets it go.
      g.connections.at(oldest_sending).phase = Phase::refused;
      ::shutdown(oldest_sending, SHUT_RDWR);
    } else {
      refuse(fd, c, 503, "Too many connections from this address");
    }
  }
  g.connections[fd] = std::move(c);
}

// Counts the header lines and their lengths in `bytes`, the next of the head: true once one is
// past a limit. The request line is the library's, which answers one too long 414 itself.
bool past_line_limits(Connection& c, std::string_view bytes, const GuardLimits& limits) {
  for (const char ch : bytes) {
    ++c.line_bytes;
    if (c.lines > 0 && c.line_bytes > limits.max_header_line_bytes) return true;
    if (ch != '\n') continue;
    // The empty line that ends the head is no field.
    if (c.lines > 0 && c.line_bytes > 2 && ++c.fields > limits.max_header_fields) return true;
    ++c.lines;
    c.line_bytes = 0;
  }
  return false;
}

// What recv returns for the guarded connection `fd` after the library asked for more: the bytes as
// they came, or the end of the input when a limit ends the connection.
ssize_t check(int fd, const char* data, ssize_t n) {
  Guard& g = guard();
  std::lock_guard lock(g.mutex);
  const auto it = g.connections.find(fd);
  if (it == g.connections.end()) return n;
  Connection& c = it->second;
  if (c.phase == Phase::refused) return 0;
  const auto now = clock::now();
  if (c.phase == Phase::answered && n > 0) {
    c.phase = Phase::head;
    c.request_started = now;
    c.head.clear();
    c.lines = c.line_bytes = c.fields = 0;
  }
  if (now - c.request_started > std::chrono::milliseconds(g.limits.request_timeout_ms)) return refuse(fd, c);
  if (c.phase != Phase::head || n <= 0) return n;
  const std::size_t before = c.head.size();
  c.head.append(data,
                static_cast<std::size_t>(std::min<ssize_t>(n, static_cast<ssize_t>(g.limits.max_head_bytes + 1))));
  const std::size_t from = before >= 3 ? before - 3 : 0;
  const std::size_t end = c.head.find("\r\n\r\n", from);
  const std::size_t scanned = end == std::string::npos ? c.head.size() : end + 4;
  if (past_line_limits(c, std::string_view(c.head).substr(before, scanned - before), g.limits))
    return refuse(fd, c, 431, "Request Header Fields Too Large");
  if (end == std::string::npos) {
    if (c.head.size() > g.limits.max_head_bytes) return refuse(fd, c, 431, "Request Header Fields Too Large");
    return n;
  }
  c.head.resize(end + 2);
  c.phase = Phase::body;
  if (c.head.size() > g.limits.max_head_bytes) return refuse(fd, c, 431, "Request Header Fields Too Large");
  for (const auto& line : support::split(c.head, "\r\n")) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || support::ascii_lower(support::strip(line.substr(0, colon))) != "content-length")
      continue;
    // A malformed length is the library's to refuse; only one too large is this guard's.
    const std::string value = support::strip(line.substr(colon + 1));
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
    if (value.size() > 19 || std::stoull(value) > g.limits.max_body_bytes)
      return refuse(fd, c, 413, "Payload Too Large");
  }
  c.head.clear();
  return n;
}

void forget(int fd) {
  Guard& g = guard();
  if (fd < 0 || g.listening.load() < 0) return;
  std::lock_guard lock(g.mutex);
  g.connections.erase(fd);
}

bool guarded_listener(int fd) { return fd >= 0 && fd == guard().listening.load(); }

}  // namespace

void guard_connections(int listening_fd, const GuardLimits& limits) {
  Guard& g = guard();
  {
    std::lock_guard lock(g.mutex);
    g.limits = limits;
  }
  g.listening.store(listening_fd);
}

void request_answered(const std::string& peer_address, int peer_port) {
  Guard& g = guard();
  std::lock_guard lock(g.mutex);
  for (auto& [fd, c] : g.connections) {
    if (c.port == peer_port && c.address == peer_address && c.phase != Phase::refused) {
      c.phase = Phase::answered;
      return;
    }
  }
}

}  // namespace vorlix::devserver

// The socket calls of the HTTP library, which the guard stands in front of; every other caller
// passes straight through. Defined in the program, they come before the C library's.
extern "C" {

int accept(int fd, sockaddr* address, socklen_t* length) {
  static const auto next = vorlix::devserver::next_function<vorlix::devserver::AcceptFunction>("accept");
  const int accepted = next(fd, address, length);
  if (accepted >= 0 && vorlix::devserver::guarded_listener(fd)) vorlix::devserver::admit(accepted);
  return accepted;
}

int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
  static const auto next = vorlix::devserver::next_function<vorlix::devserver::Accept4Function>("accept4");
  const int accepted = next(fd, address, length, flags);
  if (accepted >= 0 && vorlix::devserver::guarded_listener(fd)) vorlix::devserver::admit(accepted);
  return accepted;
}

ssize_t recv(int fd, void* buffer, size_t size, int flags) {
  const ssize_t n = vorlix::devserver::real_recv()(fd, buffer, size, flags);
  if (vorlix::devserver::guard().listening.load() < 0 || (flags & MSG_PEEK) != 0) return n;
  return vorlix::devserver::check(fd, static_cast<const char*>(buffer), n);
}

int close(int fd) {
  static const auto next = vorlix::devserver::next_function<vorlix::devserver::CloseFunction>("close");
  // Forgotten first: once closed, the number may be handed to a new connection at once.
  vorlix::devserver::forget(fd);
  return next(fd);
}

}  // extern "C"
