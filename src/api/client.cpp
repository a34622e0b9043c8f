/*
 * Turns calls on a client object into JSON requests to the service and its answers into JSON
 * values or typed exceptions. The constructor settles key, base URL and time-out once, in that
 * order, and throws before a session exists if the key or the time-out is unusable. Plain requests
 * build their URL with url_for, loop in request_with_retry, and end in handle_response, which maps
 * the final status to a result or a failure. Streaming calls skip that path: stream_sse packs the
 * same settings into a StreamSetup and hands it to an EventStream. The retry loop also records in
 * last_resent_ whether an earlier attempt may already have been stored.
 */
#include "api/client.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "api/records.h"
#include "config/config.h"
#include "logging/log.h"
#include "support/failure.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/urls.h"
#include "support/utf8.h"
#include "sys/interrupt.h"

namespace vorlix::api {

namespace {

using logging::logger;

// "60", "0.5": whole seconds without decimals (rounded half to even), as the messages show them.
std::string whole_seconds(double seconds) { return support::format_fixed(seconds, 0); }

double positive_seconds(std::optional<double> value, const std::string& where, const std::string& given) {
  // The finiteness test is what stops NaN, for which `<= 0` is false; an absent value has to be
  // caught first, before it is dereferenced.
  if (!value || !std::isfinite(*value) || *value <= 0)
    throw support::KnownFailure(where + " must be a positive number of seconds, not '" + given + "'");
  return *value;
}

// VORLIX_TIMEOUT whenever it is set (even empty), else the configuration's `timeout`, else 60.
double resolve_timeout(const std::optional<std::string>& setting, const support::Environment& env) {
  // A set variable decides alone: a bad value throws here instead of falling through to the
  // configuration file, which is not even loaded.
  if (setting) return positive_seconds(support::parse_decimal(*setting), "VORLIX_TIMEOUT", *setting);
  const Json config = config::load_config(env);
  const auto it = config.find("timeout");
  if (it == config.end() || it->is_null()) return DEFAULT_TIMEOUT;
  const std::string where = "The timeout in ~/.vorlix/config.yaml";
  if (it->is_number()) return positive_seconds(it->get<double>(), where, support::value_text(*it));
  if (it->is_string())
    return positive_seconds(support::parse_decimal(it->get<std::string>()), where, it->get<std::string>());
  // A boolean, list or map has no reading as seconds. Passing an absent value makes
  // positive_seconds throw its usual message, so this return yields no number.
  return positive_seconds(std::nullopt, where, support::value_text(*it));
}

// The detail of a plain request's error answer: the `detail` text, a detail map's `message`, a map
// without one as a whole; the raw body when the answer is not a JSON object or the detail is empty.
std::string error_detail(const std::string& body) {
  Json answer;
  try {
    answer = support::parse_json(body);
  } catch (const std::exception&) {
    return body;
  }
  if (!answer.is_object()) return body;
  // Testing with contains first matters because operator[] on a non-const object would insert a
  // missing key.
  Json detail = answer.contains("detail") ? answer["detail"] : Json();
  if (detail.is_object() && detail.contains("message")) detail = detail["message"];
  if (support::is_empty_value(detail)) return body;
  return support::value_text(detail);
}

std::string excerpt(const std::string& text) {
  // Stripping comes before the replacement so that line breaks at the ends vanish instead of
  // turning into blanks. The limit below counts code points, so a multi-byte character is not cut:
  // 120 stay whole, 121 become the first 120 and an ellipsis.
  const std::string one_line = support::replace_all(support::strip(text), "\n", " ");
  return support::cp_length(one_line) > 120 ? support::cp_prefix(one_line, 120) + "…" : one_line;
}

Json decode(const net::Response& response, const std::string& method, const std::string& url) {
  try {
    return support::parse_json(response.body);
  } catch (const support::JsonTooDeep& e) {
    // Handlers are tried in order, so this specific case must stand before the std::exception one,
    // whose message would call the answer "not JSON".
    throw InvalidAnswer("The service's answer to " + method + " " + support::shown_url(url) + " is " + e.what());
  } catch (const std::exception&) {
    // The parse error stays attached as the nested exception, while the message itself shows the
    // status and a short piece of the body.
    std::throw_with_nested(InvalidAnswer("The answer to " + method + " " + support::shown_url(url) + " (status " +
                                         std::to_string(response.status) + ") is not JSON: " + excerpt(response.body)));
  }
}

}  // namespace

// Indent -1 puts the text on one line, `false` leaves non-ASCII characters unescaped, and the
// replace handler substitutes invalid UTF-8 where dump would otherwise throw.
std::string wire_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

ClientOptions client_options_from_environment(const support::Environment& env) {
  ClientOptions options;
  options.environment = env;
  const auto retries = env.raw("VORLIX_MAX_RETRIES");
  options.max_retries = parse_max_retries(retries ? retries->c_str() : nullptr);
  options.timeout_setting = env.raw("VORLIX_TIMEOUT");
  // For the test suite only: a wait before a retry lasts at most this long (it can only shorten it),
  // so that runs which meet a retry on their way, and are not about its wait, spend no real second.
  // What the run says it waits is unchanged.
  if (const auto text = env.raw("VORLIX_TEST_RETRY_SECONDS")) {
    // A malformed or negative text leaves the sleeper empty, which means the ordinary wait. With a
    // limit of 0.5, a wait of 2 seconds lasts 0.5 and one of 0.2 stays 0.2. The number is captured
    // by value because the optional ends with this statement.
    if (const auto longest = support::parse_decimal(*text); longest && *longest >= 0)
      options.sleeper = [longest = *longest](double seconds) { sys::sleep_for(std::min(seconds, longest)); };
  }
  return options;
}

int parse_max_retries(const char* value) {
  if (!value) return DEFAULT_MAX_RETRIES;
  const std::string text = support::strip(value);
  // Allowing digits alone rules out signs, so the parsed number cannot be negative: "-1" and "+3"
  // both give the default, while "0" is valid and turns retries off.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return DEFAULT_MAX_RETRIES;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  // Both tests are needed: where long is 64 bits wide, 2147483648 parses without ERANGE yet does
  // not fit an int.
  if (errno == ERANGE || n > INT_MAX) return DEFAULT_MAX_RETRIES;
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------------

VorlixClient::VorlixClient(const std::string& api_key, const std::string& api_url, ClientOptions options)
    : options_(std::move(options)) {
  // A key passed as an argument wins and leaves key_source_ at its initial `given`. The source is
  // kept because the message for a 401 answer depends on it. From here on the code reads options_,
  // since the parameter has been moved from.
  if (!api_key.empty()) {
    api_key_ = api_key;
  } else if (auto configured = config::get_api_key(options_.environment)) {
    api_key_ = *configured;
    key_source_ = options_.environment.value("VORLIX_API_KEY") ? KeySource::environment : KeySource::config_file;
  }
  if (api_key_.empty()) throw AuthError(not_authenticated_message());
  // A secret pasted with its line break (a CI variable, a hand-edited file) would end its header
  // early; say where the key came from rather than let the request fail on a header.
  if (support::has_control_bytes(api_key_)) {
    if (!api_key.empty()) throw AuthError("The API key holds a line break or another control character.");
    if (options_.environment.value("VORLIX_API_KEY"))
      throw AuthError("VORLIX_API_KEY holds a line break or another control character.\n  Set it to the key alone.");
    throw AuthError(
        "The API key in ~/.vorlix/config.yaml holds a line break or another control character.\n"
        "  Run: vorlix login");
  }
  api_url_ = api_url.empty() ? config::get_api_url(options_.environment) : api_url;
  // A positive explicit time-out bypasses resolve_timeout, so neither VORLIX_TIMEOUT nor the
  // file's `timeout` is checked then. This must be settled before the session below, which is
  // built with it.
  timeout_ = options_.timeout > 0 ? options_.timeout : resolve_timeout(options_.timeout_setting, options_.environment);
  // Clients are made on the main thread, where the library's set-up belongs.
  net::init_library();
  client_ = std::make_unique<net::Session>(timeout_, options_.environment);
  logger().debug("API client initialized: {} (timeout={}s)", support::shown_url(api_url_), whole_seconds(timeout_));
}

VorlixClient::~VorlixClient() = default;

// With the default floor of 300, a time-out of 60 gives 300 and one of 600 stays 600.
double VorlixClient::stream_timeout() const { return std::max(timeout_, options_.stream_timeout_floor); }

net::Headers VorlixClient::headers() const {
  return {{"Content-Type", "application/json"}, {"Authorization", "ApiKey " + api_key_}};
}

// Trailing slashes of the base are dropped and none is added, so `path` must bring its own leading
// slash. An empty path gives the bare base, whose length handle_response uses to cut it off a URL.
std::string VorlixClient::url_for(const std::string& path) const {
  std::string base = api_url_;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

Json VorlixClient::get(const std::string& path, const Json& params) {
  logger().debug("GET {} params={}", path, support::to_json_compact(params.is_null() ? Json::object() : params));
  net::Params query;
  if (params.is_object()) {
    // Members that are null are left out of the query, so callers can pass unset filters as they
    // are: {"a": 1, "b": null} becomes "?a=1".
    for (auto it = params.begin(); it != params.end(); ++it)
      if (!it->is_null()) query.emplace_back(it.key(), support::value_text(*it));
  }
  std::string url = url_for(path);
  if (!query.empty()) url += "?" + net::build_query(query);
  // The path goes along without its query, since the retry policy is labelled with method and
  // path; the full URL is what gets requested.
  return send("GET", path, url, std::nullopt);
}

Json VorlixClient::post(const std::string& path, const std::optional<Json>& data) {
  logger().debug("POST {}", path);
  return send("POST", path, url_for(path), data);
}

Json VorlixClient::delete_(const std::string& path) {
  logger().debug("DELETE {}", path);
  return send("DELETE", path, url_for(path), std::nullopt);
}

Json VorlixClient::send(const std::string& method, const std::string& path, const std::string& url,
                        const std::optional<Json>& data) {
  std::optional<std::string> body;
  // No data means no body at all, whereas data holding a JSON null is sent as the text "null". The
  // body is serialized once, so repeated attempts send the same bytes.
  if (data) body = wire_text(*data);
  const net::Response response = request_with_retry(method, path, url, body);
  return handle_response(response, method, url);
}

// The time-out is a parameter because plain requests pass timeout_ and streams pass their longer
// stream_timeout().
RetrySetup VorlixClient::retry_setup(double timeout) const {
  return RetrySetup{api_url_,        options_.max_retries, timeout, options_.command_line, options_.show_retry_waits,
                    options_.sleeper};
}

// Performs the request until an answer is final or the policy gives up. Error statuses that are
// not retried are returned like successes; turning them into exceptions is left to
// handle_response.
net::Response VorlixClient::request_with_retry(const std::string& method, const std::string& path,
                                               const std::string& url, const std::optional<std::string>& body) {
  net::Request request{method, url, headers(), body};
  const RetryPolicy policy(retry_setup(timeout_), method + " " + path);
  // Reset here so that the flag describes this request and not an earlier one. Within the loop it
  // is only ever set, so one doubtful attempt is remembered through later ones.
  last_resent_ = false;
  // Every pass either returns, throws, or waits for the next attempt.
  for (int attempt = 0;; ++attempt) {
    net::Response response;
    try {
      response = client_->perform(request);
    } catch (const net::TransportError& e) {
      logger().debug("{} {} failed: {}", method, support::shown_url(url), e.what());
      // This throws when no further attempt is due, so the flag below is set only if the request
      // really goes out again.
      policy.retry_transport(attempt, e);
      // Only once the whole request was out can the service have stored it.
      if (e.kind() == net::FailureKind::read_timeout) last_resent_ = true;
      continue;
    }
    // A 500 followed by a 200 leaves last_resent_ true; a 429 followed by a 200 leaves it false.
    if (!policy.retry_status(attempt, response.status, response.header("Retry-After"))) return response;
    // A busy or rate-limited service refused the request; a failing one may have stored it first.
    if (response.status != 429 && response.status != 503) last_resent_ = true;
  }
}

// The order of the checks matters: 401, redirects and 409 have failures of their own and must be
// taken before the general branch for 400 and above.
Json VorlixClient::handle_response(const net::Response& response, const std::string& method, const std::string& url) {
  if (method == "DELETE" && response.status == 204) return nullptr;
  logger().debug("Response {} ({})", response.status, support::shown_url(url));
  if (response.status == 401) throw AuthError(rejected_key_message(key_source_));
  if (is_redirect_status(response.status))
    throw APIError(redirect_message(response.status, response.header("Location")), static_cast<int>(response.status));
  if (response.status == 409) {
    // The body of a 409 has to be JSON: if it is not, decode throws InvalidAnswer and no
    // DuplicateError is raised.
    const Json answer = decode(response, method, url);
    const Json* detail = answer.is_object() ? field(answer, {"detail"}) : nullptr;
    throw DuplicateError(detail ? support::value_text(*detail) : "Already submitted");
  }
  if (response.status >= 400) {
    // What remains after the base is the path, with the query still on it for a GET. The min keeps
    // the offset within the string, since substr throws when it starts past the end.
    const std::string_view path = std::string_view(url).substr(std::min(url.size(), url_for("").size()));
    throw APIError(api_error_message(response.status, error_detail(response.body), path, options_.command_line),
                   static_cast<int>(response.status));
  }
  // A success without content (a DELETE answered 200 with nothing, say) is no answer, not a fault.
  if (support::strip(response.body).empty()) return nullptr;
  return decode(response, method, url);
}

// ---------------------------------------------------------------------------------------------
// Convenience operations

std::optional<Json> VorlixClient::lookup_project(const std::string& repo_url, Absorb absorb) {
  try {
    Json project = get(std::string(endpoints::PROJECTS_BY_REPO), Json{{"url", repo_url}});
    // An empty successful answer arrives as null and counts as "no project", just as an absorbed
    // failure does.
    if (project.is_null()) return std::nullopt;
    return project;
  } catch (const APIError& e) {
    if (absorb == Absorb::not_found_only && e.status_code != 404) throw;
    logger().debug("No project found for {}: {}", repo_url, e.what());
    return std::nullopt;
  }
}

Json VorlixClient::get_listing(std::string_view path, const Json& params) {
  try {
    return get(std::string(path), params);
  } catch (const APIError& e) {
    if (e.status_code != 404) throw;
    // The rewritten failure is still caught as an APIError with status 404, so list_projects can
    // absorb it; the original is nested inside. Other statuses pass through unchanged.
    std::throw_with_nested(APIError(listing_not_found_message(url_for(std::string(path))), 404));
  }
}

Json VorlixClient::list_projects(const Json& params, Absorb absorb) {
  try {
    return get_listing(endpoints::PROJECTS, params);
  } catch (const APIError& e) {
    // Under the default mode even the wrong-base-URL failure from get_listing ends up as an empty
    // array, with its message left in the debug log.
    if (absorb != Absorb::every_failure) throw;
    logger().debug("Listing projects failed: {}", e.what());
    return Json::array();
  }
}

Json VorlixClient::list_contributions(const Json& params) {
  return unwrap_data(get_listing(endpoints::CONTRIBUTIONS, params));
}

// Goes straight to request_with_retry because `send` would serialize the finished text a second
// time, as one quoted JSON string. The size is logged before the body is moved away.
Json VorlixClient::submit_commits_text(const std::string& project_id, std::string body) {
  const std::string path = endpoints::project_commits_submit(project_id);
  logger().debug("POST {} ({} bytes)", path, body.size());
  const std::string url = url_for(path);
  const net::Response response = request_with_retry("POST", path, url, std::optional<std::string>(std::move(body)));
  return handle_response(response, "POST", url);
}

Json VorlixClient::eval_repo(const std::string& url, const std::string& category) {
  return post(std::string(endpoints::EVAL_REPO), Json{{"url", url}, {"category", category}});
}

Json VorlixClient::score_paths(const Json& payload) {
  return post(std::string(endpoints::CONTRIBUTIONS_SCORE_PATHS), payload);
}

EventStream VorlixClient::submit_commits_stream(const std::string& project_id, const Json& payload) {
  return stream_sse("POST", endpoints::project_commits_submit_stream(project_id), payload);
}

// The contribution is named by the path alone, so the request carries no body.
EventStream VorlixClient::evaluate_stream(const std::string& contribution_id) {
  return stream_sse("POST", endpoints::contribution_evaluate_stream(contribution_id), std::nullopt);
}

EventStream VorlixClient::eval_repo_stream(const std::string& url, const std::string& category) {
  return stream_sse("POST", std::string(endpoints::EVAL_REPO_STREAM), Json{{"url", url}, {"category", category}});
}

// Gathers what the stream needs to send and retry by itself; client_ is not handed over and
// last_resent_ is left as the last plain request set it.
EventStream VorlixClient::stream_sse(const std::string& method, const std::string& path,
                                     const std::optional<Json>& data) {
  StreamSetup setup;
  setup.method = method;
  setup.path = path;
  setup.url = url_for(path);
  setup.api_url = api_url_;
  setup.key_source = key_source_;
  setup.headers = headers();
  if (data) setup.body = wire_text(*data);
  setup.timeout = stream_timeout();
  // Reads the time-out assigned just above, so the two statements must keep this order for the
  // retry policy and the stream to agree on it.
  setup.retry = retry_setup(setup.timeout);
  setup.environment = options_.environment;
  return EventStream(std::move(setup));
}

}  // namespace vorlix::api
