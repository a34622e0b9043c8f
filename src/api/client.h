// The single gateway from the commands to the service's HTTP API: the API key and base URL, JSON
// requests that carry the key, retries of transient failures (api/retry.h), and the
// mapping of error answers to three failure types whose messages end in actionable hint lines.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/errors.h"
#include "api/retry.h"
#include "api/sse.h"
#include "net/http.h"
#include "support/json.h"

namespace vorlix::api {

using support::Json;

inline constexpr double DEFAULT_TIMEOUT = 60.0;
// A stream waits at least this long for its next bytes: the service may evaluate for minutes
// between two events.
inline constexpr double STREAM_TIMEOUT_FLOOR = 300.0;
inline constexpr int DEFAULT_MAX_RETRIES = 3;

// A non-negative decimal integer; anything else (absent, empty, negative, not a number, too large)
// gives DEFAULT_MAX_RETRIES.
int parse_max_retries(const char* value);

// A request body as sent: compact UTF-8 JSON (invalid UTF-8 in texts replaced).
std::string wire_text(const Json& value);

using Sleeper = std::function<void(double seconds)>;

// How a client behaves apart from its key and URL. The program fills it once, from the environment,
// where its context is made (client_options_from_environment); tests set what they need.
struct ClientOptions {
  int max_retries = DEFAULT_MAX_RETRIES;  // retries after the first attempt
  Sleeper sleeper;                        // empty: sys::sleep_for (interruptible)
  double stream_timeout_floor = STREAM_TIMEOUT_FLOOR;
  double timeout = 0;  // seconds for each step of a request; 0: the configured time-out
  // VORLIX_TIMEOUT as set (even empty, which is refused); absent: the configuration file's
  // `timeout`, else DEFAULT_TIMEOUT. Checked when the client is made.
  std::optional<std::string> timeout_setting;
  // The waits between attempts show as a transient line on standard error (RetryPolicy).
  bool show_retry_waits = false;
  // The command that runs, as the hints of failures name it ("vorlix eval code").
  std::string command_line = "vorlix";
  // Where the client takes what the run's environment says: the key and URL (VORLIX_API_KEY,
  // VORLIX_API_URL, else the configuration file under HOME) and the transport's variables.
  support::Environment environment;
};

// The options of the program's clients from the run's environment: VORLIX_MAX_RETRIES and
// VORLIX_TIMEOUT as set there, and the environment itself.
ClientOptions client_options_from_environment(const support::Environment& env);

// Which failures a lookup that only finds things turns into "found nothing". A listing has no
// "not found": `nothing` absorbs no failure at all.
enum class Absorb { every_failure, not_found_only, nothing };

class VorlixClient {
 public:
  // Key and URL: the arguments when non-empty, else the configuration (environment first). Throws
  // AuthError when there is no key, and a runtime error for a time-out setting that is not a
  // positive number.
  explicit VorlixClient(const std::string& api_key = {}, const std::string& api_url = {}, ClientOptions options = {});
  ~VorlixClient();
  VorlixClient(const VorlixClient&) = delete;
  VorlixClient& operator=(const VorlixClient&) = delete;

  const std::string& api_key() const { return api_key_; }
  KeySource key_source() const { return key_source_; }
  const std::string& api_url() const { return api_url_; }
  double timeout() const { return timeout_; }
  double stream_timeout() const;
  // Whether the last plain request was sent again after an attempt that may have reached the
  // service (a time-out once connected, or an answer to retry): what that attempt stored comes back
  // as the service's duplicates.
  bool last_request_resent() const { return last_resent_; }

  // Plain requests. `params` is an object (or null) that becomes the query string; `data` the JSON
  // body (none: no body). Each gives the decoded answer; an empty successful answer is null.
  Json get(const std::string& path, const Json& params = nullptr);
  Json post(const std::string& path, const std::optional<Json>& data = std::nullopt);
  Json delete_(const std::string& path);

  // Absent when the service knows no project for the URL or cannot be asked (any APIError).
  // With Absorb::not_found_only only a 404 answer means "no project"; every other failure is
  // thrown, for the commands that must not report a failure as "nothing there".
  std::optional<Json> lookup_project(const std::string& repo_url, Absorb absorb = Absorb::every_failure);
  // An empty list when the request fails with APIError (only with Absorb::every_failure, which
  // completion uses). A listing always exists, so a 404 is no "not found" but a wrong base URL: its
  // APIError names the URL and api_url.
  Json list_projects(const Json& params = nullptr, Absorb absorb = Absorb::every_failure);
  // The `data` member of an object answer, else the answer itself; a 404 as for list_projects.
  Json list_contributions(const Json& params = nullptr);
  // The payload is already in wire form (wire_text): the body is assembled from the texts of its
  // records rather than held twice.
  Json submit_commits_text(const std::string& project_id, std::string body);
  Json eval_repo(const std::string& url, const std::string& category = "TECHNICAL");
  Json score_paths(const Json& payload);

  // Event streams: nothing is sent until the first event is asked for.
  EventStream submit_commits_stream(const std::string& project_id, const Json& payload);
  EventStream evaluate_stream(const std::string& contribution_id);
  EventStream eval_repo_stream(const std::string& url, const std::string& category = "TECHNICAL");

 private:
  EventStream stream_sse(const std::string& method, const std::string& path, const std::optional<Json>& data);
  // The headers of every request: Content-Type and the key.
  net::Headers headers() const;
  std::string url_for(const std::string& path) const;
  Json send(const std::string& method, const std::string& path, const std::string& url,
            const std::optional<Json>& data);
  RetrySetup retry_setup(double timeout) const;
  net::Response request_with_retry(const std::string& method, const std::string& path, const std::string& url,
                                   const std::optional<std::string>& body);
  Json handle_response(const net::Response& response, const std::string& method, const std::string& url);
  // GET of a listing endpoint, whose 404 says that nothing answers at that path.
  Json get_listing(std::string_view path, const Json& params);

  std::string api_key_;
  KeySource key_source_ = KeySource::given;
  std::string api_url_;
  double timeout_ = DEFAULT_TIMEOUT;
  ClientOptions options_;
  std::unique_ptr<net::Session> client_;
  bool last_resent_ = false;
};

}  // namespace vorlix::api
