// HTTP transfers: the one unit that talks to libcurl. Plain requests go through a pooled session
// (connections are reused between requests); streams read the body incrementally on a connection of
// their own. Every wait is bounded by a per-wait time-out and wakes up at once for Ctrl-C and SIGTERM
// (sys::Interrupted / sys::Terminated). Redirects are never followed; the system CA store and the
// usual proxy variables (http_proxy, https_proxy, no_proxy) apply.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/environment.h"
#include "support/failure.h"

namespace vorlix::net {

// What went wrong below HTTP. Connection failures and the time-outs are worth another attempt;
// everything else (a connection broken mid-answer, a protocol error, a bad URL) is not.
// `certificate`: the service's TLS certificate could not be verified (no retry can change that).
enum class FailureKind { connect, connect_timeout, read_timeout, write_timeout, certificate, other };

// The words that name a kind in messages: "connection failed", "read timeout", …
std::string_view kind_name(FailureKind kind);

// The proxy a connection went through, as messages show it (no credentials), and the variable
// that named it.
struct ProxyInUse {
  std::string url;
  std::string variable;
};

class TransportError : public support::KnownFailure {
 public:
  TransportError(FailureKind kind, const std::string& message, std::optional<ProxyInUse> proxy = std::nullopt)
      : support::KnownFailure(message), kind_(kind), proxy_(std::move(proxy)) {}
  FailureKind kind() const { return kind_; }
  bool retryable() const { return kind_ != FailureKind::other && kind_ != FailureKind::certificate; }
  // The proxy that could not be reached, when it was the proxy and not the service.
  const std::optional<ProxyInUse>& proxy() const { return proxy_; }
  // A connection that broke off or an answer past a size limit: nothing a retry inside the run
  // could mend, but a fault of the exchange, not of the program.
  std::string reported() const override {
    return std::string(what()) + "\n  Try again; if it keeps failing, check the service and its URL: vorlix doctor";
  }

 private:
  FailureKind kind_;
  std::optional<ProxyInUse> proxy_;
};

// Limits far above any real answer, so that a broken or hostile peer cannot make the program hold
// gigabytes: the body of one answer, and the header lines of one response together.
inline constexpr std::size_t MAX_BODY_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t MAX_HEADER_BYTES = std::size_t{64} << 10;

// The library the transfers run on, opened by this name on first use (the package depends on it;
// the program does not link it).
inline constexpr const char* LIBCURL_SONAME = "libcurl.so.4";

// Loads libcurl and does its global set-up, once; later calls do nothing. Call it on the main
// thread when a request is about to be made, and before any thread that makes requests starts:
// the set-up is not thread-safe. Every use of libcurl before it throws std::logic_error. Throws
// support::KnownFailure, saying how to install it, when the library cannot be loaded.
void init_library();

using Headers = std::vector<std::pair<std::string, std::string>>;
using Params = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;  // complete, query string included
  Headers headers;
  std::optional<std::string> body;  // none: no body is sent at all
};

struct Response {
  long status = 0;
  Headers headers;
  std::string body;
  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~), so the result fills
// exactly one path segment or one query value.
std::string percent_encode(std::string_view text);
// "name=value&…" with names and values percent-encoded; empty for no parameters.
std::string build_query(const Params& params);

// A pooled connection context: every request through one session may reuse its connections.
class Session {
 public:
  // `timeout_seconds` bounds each wait: connecting, sending, and each wait for response data. The
  // trusted authorities (SSL_CERT_FILE, CURL_CA_BUNDLE, SSL_CERT_DIR) and the proxy a failure names
  // come from `env`; libcurl itself still reads its proxy variables from the process.
  Session(double timeout_seconds, support::Environment env);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends the request and reads the whole answer. Throws TransportError, sys::Interrupted or
  // sys::Terminated.
  Response perform(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One request whose answer body is read as it arrives, on a connection of its own that is closed
// the moment the stream is destroyed.
class Stream {
 public:
  // Sends the request and waits for the status line and headers (not the body).
  Stream(const Request& request, double timeout_seconds, support::Environment env);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  long status() const;
  const Headers& headers() const;
  // Waits for more of the body and appends what arrived to `out`; false once the body has ended.
  bool read(std::string& out);
  // The rest of the body.
  std::string read_all();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A plain one-off GET with no extra headers, no retries and its own short time-out, for probes
// that stand apart from the service client (health check, release metadata). With `interruptible`
// false it ignores pending signals, so it may run on a background thread.
Response fetch_once(const std::string& url, double timeout_seconds, const support::Environment& env,
                    bool interruptible = true);

// A library version as major.minor.patch.
struct LibraryVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  // NOLINTNEXTLINE(modernize-use-nullptr): the check takes the 0 the defaulted <=> compares with for a pointer.
  auto operator<=>(const LibraryVersion&) const = default;
};
// The oldest libcurl the transfers work with: CURLOPT_PROTOCOLS_STR (which keeps every transfer on
// http and https) appeared in 7.85.0.
inline constexpr LibraryVersion LIBCURL_MINIMUM{7, 85, 0};
// The libcurl the process runs with (which may differ from the one it was built against). Needs
// init_library().
LibraryVersion libcurl_version();

}  // namespace vorlix::net
