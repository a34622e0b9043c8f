// The one retry policy of plain requests and event streams: which failures get another attempt, how
// long to wait before it (the back-off, the service's Retry-After, a refused local service), what the
// wait says, and the failure that ends the last attempt.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "net/http.h"

namespace vorlix::api {

// A connection refused by this machine's own kernel answers at once, so nothing listens there; a
// local service that is just starting binds its port within a fraction of a second. Its waits are
// the back-off times this factor.
inline constexpr double LOCAL_REFUSAL_FACTOR = 0.1;

struct RetrySetup {
  std::string api_url;                  // where the requests go, as the waits and failures name it
  int max_retries = 0;                  // retries after the first attempt
  double timeout = 0;                   // the time-out each wait of an attempt had, as the last time-out names it
  std::string command_line = "vorlix";  // the command the time-out hint names
  bool show_waits = false;              // as ClientOptions::show_retry_waits
  std::function<void(double)> sleeper;
};

class RetryPolicy {
 public:
  // `request` names the request in the INFO lines: "GET /v1/projects", "stream /v1/eval/repo/stream".
  RetryPolicy(RetrySetup setup, std::string request);

  // Whether an answer `status` to attempt `attempt` (0-based) gets another attempt.
  bool retries(int attempt, long status) const;
  // After attempt `attempt` was answered with `status`: whether to make another attempt.
  // When it is, the wait (Retry-After when longer than the back-off, at most RETRY_BACKOFF_MAX) has
  // been logged, shown and slept.
  bool retry_status(int attempt, long status, const std::optional<std::string>& retry_after) const;
  // Called while `e`, the transport failure of attempt `attempt`, is being handled: returns after the
  // wait when another attempt is to be made; else throws what the caller ends with: an APIError with
  // `e` nested for a certificate, a refused connection or a time-out on the last attempt, `e` itself
  // for a failure no retry mends.
  void retry_transport(int attempt, const net::TransportError& e) const;

 private:
  void wait(int attempt, const std::string& reason, const std::string& kind, double seconds,
            const std::optional<net::ProxyInUse>& proxy) const;

  RetrySetup setup_;
  std::string request_;
};

// Retry-After as a number of seconds; 0 when absent or not a number (an HTTP-date included).
double retry_after_seconds(const std::optional<std::string>& value);

// The wait before retry `attempt` + 1 after a connection failure: the back-off, shortened for a
// refusal on this machine (LOCAL_REFUSAL_FACTOR).
double connect_retry_delay(int attempt, const std::string& api_url, const net::TransportError& e);

// "Request timed out after <t>s" and what to set instead: 120 seconds, or twice a time-out already
// that long (a stream's is at least 300).
std::string timed_out_message(double timeout, const std::string& command_line);

}  // namespace vorlix::api
