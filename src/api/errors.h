// How the service's answers fail: three failure types, an invalid answer, and the messages and
// hints that plain requests and event streams share.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/http.h"
#include "support/failure.h"

namespace vorlix::api {

// Three failure types of their own, so that a handler for one never catches another; all known
// failures, so that one no command handles ends the run with its message.
class AuthError : public support::KnownFailure {
 public:
  using support::KnownFailure::KnownFailure;
};

class APIError : public support::KnownFailure {
 public:
  explicit APIError(const std::string& message, int status = 0) : support::KnownFailure(message), status_code(status) {}
  int status_code;  // the HTTP status of the failed answer; 0 when there was none
};

class DuplicateError : public support::KnownFailure {
 public:
  using support::KnownFailure::KnownFailure;
};

// The answer of a successful request is not JSON. Not an APIError: the request did succeed. Nor a
// known failure: a service that answers what no version of it sends is a surprise.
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

// Messages shared by plain requests and event streams.
std::string not_authenticated_message();
// The service answered 401: the key was rejected. Says where the key came from and the remedy
// that fits that place (the variable: correct or unset it; the file: vorlix login).
std::string rejected_key_message(KeySource source);
// A connection that could not be made. For a loopback address the likely cause is a local service
// that is not running, not the network.
// When it was the proxy that could not be reached, the message names it instead.
std::string cannot_connect_message(const std::string& api_url,
                                   const std::optional<net::ProxyInUse>& proxy = std::nullopt);
// A TLS verification failure: the reason, and how to make the authority trusted.
std::string certificate_message(const std::string& reason);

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
