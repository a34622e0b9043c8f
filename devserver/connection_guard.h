// Limits the stand-in holds every connection to, below the HTTP library: one client cannot take
// every thread, a request must arrive whole within a time limit, and its head and body are bounded.
// The library offers no hook for any of these (it reads the request on the connection's thread,
// header line after header line, with no bound on the whole head), so the guard sits on the socket
// calls it makes.
#pragma once

#include <cstddef>
#include <string>

namespace vorlix::devserver {

struct GuardLimits {
  // Connections open at once from one address; a new one past it takes the place of that client's
  // oldest connection still sending its request, or is answered 503 when all are being answered.
  std::size_t max_connections_per_client = 128;
  // The request line and the headers together: past it, 431.
  std::size_t max_head_bytes = std::size_t{64} << 10;
  // One header line, its line end included, and the number of header fields: past either, 431.
  // No more than the HTTP library takes, or its own bare 400 would come first.
  std::size_t max_header_line_bytes = std::size_t{8} << 10;
  std::size_t max_header_fields = 100;
  // A body declared larger: 413, before any of it is read.
  std::size_t max_body_bytes = std::size_t{64} << 20;
  // From a connection's start, or the first byte of a later request on it, to the request's end.
  int request_timeout_ms = 10000;
};

// Guards every connection accepted on `listening_fd` from now on.
void guard_connections(int listening_fd, const GuardLimits& limits);

// The request of the connection from that peer was read whole and is being answered, or its answer
// was written: what the connection sends next starts a new request, and until then it is not one
// still sending (a stream being answered is never let go for a newer connection).
void request_answered(const std::string& peer_address, int peer_port);

}  // namespace vorlix::devserver
