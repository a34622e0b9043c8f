// How the service's answers fail: three independent failure types, an invalid answer, and the
// messages, hints and delays that plain requests and event streams share.
#pragma once

#include <functional>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/http.h"

namespace vorlix::api {

inline constexpr double RETRY_BACKOFF_BASE = 1.0;
inline constexpr double RETRY_BACKOFF_MAX = 30.0;
inline constexpr std::array<long, 5> RETRYABLE_STATUS_CODES = {429, 500, 502, 503, 504};

// Three independent failure types: a handler for one never catches another.
class AuthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class APIError : public std::runtime_error {
 public:
  explicit APIError(const std::string& message, int status = 0) : std::runtime_error(message), status_code(status) {}
  int status_code;  // the HTTP status of the failed answer; 0 when there was none
};

class DuplicateError : public std::runtime_error {
 public:
  DuplicateError(const std::string& message, std::optional<std::string> existing)
      : std::runtime_error(message), existing_id(std::move(existing)) {}
  std::optional<std::string> existing_id;
};

// The answer of a successful request is not JSON. Not an APIError: the request did succeed.
class InvalidAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The hint lines of a status, each indented by two spaces and joined by line feeds; "" for none.
// `path`, the request's service path, picks the listing a 404 points to; `command_line`, the
// command that ran ("vorlix eval code"), is the one whose help a 422 points to.
std::string format_error_hint(int status_code, std::string_view path = {}, std::string_view command_line = "vorlix");

// Where a client's API key came from: the one remedy for a rejected key depends on it.
enum class KeySource { given, environment, config_file };

// Messages and delays shared by plain requests and event streams.
std::string not_authenticated_message();
// The service answered 401: the key was rejected. Says where the key came from and the remedy
// that fits that place (the variable: correct or unset it; the file: vorlix login).
std::string rejected_key_message(KeySource source);
// A connection that could not be made. For a loopback address the likely cause is a local service
// that is not running, not the network.
// When it was the proxy that could not be reached, the message names it instead.
std::string cannot_connect_message(const std::string& api_url, const std::optional<net::ProxyInUse>& proxy = std::nullopt);
// A TLS verification failure: the reason, and how to make the authority trusted.
std::string certificate_message(const std::string& reason);
bool is_retryable_status(long status);
// RETRY_BACKOFF_BASE × 2^attempt, capped at RETRY_BACKOFF_MAX.
double backoff_delay(int attempt);
// The wait after failed attempt `attempt` (0-based) of a request to `api_url`, before the next one;
// `reason` is empty for a connection that failed, else what the service answered ("503"). `show_wait`:
// the wait shows as a transient status line on standard error (a terminal outside CI mode; pipes
// and tests see nothing).
// `proxy`: the proxy that could not be reached, which the line names instead of the service.
void wait_before_retry(const std::string& api_url, const std::string& reason, double seconds, int attempt,
                       int max_retries, bool show_wait, const std::function<void(double)>& sleeper,
                       const std::optional<net::ProxyInUse>& proxy = std::nullopt);

// The longest service detail a message shows, in code points; the rest is counted, not printed.
inline constexpr std::size_t MAX_DETAIL_SHOWN = 2000;
// "API error <status>: <detail>", then the hint lines when the status has any (format_error_hint).
std::string api_error_message(long status, const std::string& detail, std::string_view path = {},
                              std::string_view command_line = "vorlix");
// A listing endpoint (every account has one) answered 404 at `url`: the API URL points where the
// service is not, and an empty account must not be what the user concludes. The URL is shown
// without credentials.
std::string listing_not_found_message(const std::string& url);
// Redirects are never followed (the key would go wherever they point), and an answer that is one is
// no success: every 3xx fails with a message naming where it pointed, without credentials.
bool is_redirect_status(long status);
std::string redirect_message(long status, const std::optional<std::string>& location);

}  // namespace vorlix::api
