/*
 * Decides after each failed attempt whether another follows, and sleeps before it. The caller runs
 * the loop and counts attempts from 0; it reports an HTTP answer to retry_status and a failed
 * transfer to retry_transport. Both work out a delay and hand it to wait, which logs it, shows it
 * if asked and sleeps. The policy keeps no count between calls, so limits and delays are only as
 * right as the attempt number passed in.
 */
#include "api/retry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <unistd.h>

#include "api/errors.h"
#include "logging/log.h"
#include "support/numbers.h"
#include "support/urls.h"
#include "sys/interrupt.h"
#include "sys/output.h"

namespace vorlix::api {

namespace {

using logging::logger;

constexpr double RETRY_BACKOFF_BASE = 1.0;
// The waits grow as 1, 2, 4, 8 and 16 seconds; attempt 5 would give 32 and is held at 30.
constexpr double RETRY_BACKOFF_MAX = 30.0;
constexpr std::array<long, 5> RETRYABLE_STATUS_CODES = {429, 500, 502, 503, 504};

// RETRY_BACKOFF_BASE × 2^attempt, capped at RETRY_BACKOFF_MAX.
double backoff_delay(int attempt) { return std::min(std::ldexp(RETRY_BACKOFF_BASE, attempt), RETRY_BACKOFF_MAX); }

}  // namespace

double retry_after_seconds(const std::optional<std::string>& value) {
  if (!value) return 0;
  const auto seconds = support::parse_decimal(*value);
  // Infinity and NaN count as absent. A negative number passes through, but retry_status takes the
  // larger of it and the back-off.
  return seconds && std::isfinite(*seconds) ? *seconds : 0;
}

double connect_retry_delay(int attempt, const std::string& api_url, const net::TransportError& e) {
  const double delay = backoff_delay(attempt);
  // A proxy rules the short wait out, because then it was not the local service that refused.
  // Otherwise the first waits are 0.1, 0.2 and 0.4 seconds.
  if (e.kind() == net::FailureKind::connect && !e.proxy() && support::is_loopback_url(api_url))
    return delay * LOCAL_REFUSAL_FACTOR;
  return delay;
}

// A time-out of 30 suggests 120, and one of 300 suggests 600.
std::string timed_out_message(double timeout, const std::string& command_line) {
  // A suggestion no larger than what just timed out would change nothing.
  const std::string longer = support::format_fixed(timeout < 120 ? 120 : 2 * timeout, 0);
  return "Request timed out after " + support::format_fixed(timeout, 0) + "s\n  Try: VORLIX_TIMEOUT=" + longer + " " +
         command_line + "\n  Or add 'timeout: " + longer + "' to ~/.vorlix/config.yaml";
}

RetryPolicy::RetryPolicy(RetrySetup setup, std::string request)
    : setup_(std::move(setup)), request_(std::move(request)) {
  // Calling an empty std::function throws, so the default is set here and wait can call the
  // sleeper unchecked.
  if (!setup_.sleeper) setup_.sleeper = [](double seconds) { sys::sleep_for(seconds); };
}

// With max_retries 2, attempts 0 and 1 may be followed by another and attempt 2 may not: three
// requests in all.
bool RetryPolicy::retries(int attempt, long status) const {
  return attempt < setup_.max_retries && std::find(RETRYABLE_STATUS_CODES.begin(), RETRYABLE_STATUS_CODES.end(),
                                                   status) != RETRYABLE_STATUS_CODES.end();
}

bool RetryPolicy::retry_status(int attempt, long status, const std::optional<std::string>& retry_after) const {
  if (!retries(attempt, status)) return false;
  // At attempt 0 a Retry-After of 5 waits 5 seconds, an absent one waits the back-off of 1, and
  // 120 is cut to 30.
  const double delay = std::min(std::max(retry_after_seconds(retry_after), backoff_delay(attempt)), RETRY_BACKOFF_MAX);
  const std::string code = std::to_string(status);
  wait(attempt, code, "status " + code, delay, std::nullopt);
  return true;
}

// Must run inside the handler that caught `e`: the bare throw rethrows the exception being handled
// and ends the program if there is none, and throw_with_nested attaches that same exception.
void RetryPolicy::retry_transport(int attempt, const net::TransportError& e) const {
  // Tested before everything else, so a certificate failure ends the request on its first attempt.
  if (e.kind() == net::FailureKind::certificate) std::throw_with_nested(APIError(certificate_message(e.what()), 0));
  if (!e.retryable()) throw;
  if (attempt >= setup_.max_retries) {
    if (e.kind() == net::FailureKind::connect)
      std::throw_with_nested(APIError(cannot_connect_message(setup_.api_url, e.proxy()), 0));
    std::throw_with_nested(APIError(timed_out_message(setup_.timeout, setup_.command_line), 0));
  }
  // The empty reason tells wait that no answer came, so its line says "Cannot reach" rather than
  // "answered".
  wait(attempt, "", std::string(net::kind_name(e.kind())), connect_retry_delay(attempt, setup_.api_url, e), e.proxy());
}

void RetryPolicy::wait(int attempt, const std::string& reason, const std::string& kind, double seconds,
                       const std::optional<net::ProxyInUse>& proxy) const {
  // The attempt to come, of all there are (the first of them was no retry): the log and the
  // terminal line count alike, so neither ends on "3 of 3" before a fourth request.
  const std::string next = std::to_string(attempt + 2);
  // With max_retries 3 the waits announce attempts 2, 3 and 4 of 4.
  const std::string all = std::to_string(setup_.max_retries + 1);
  logger().info("Retrying {} ({}, attempt {}/{}, waiting {}s)", request_, kind, next, all,
                support::format_fixed(seconds, 1));
  if (!setup_.show_waits) {
    setup_.sleeper(seconds);
    return;
  }
  const std::string shown = support::shown_url(setup_.api_url);
  const std::string what = proxy ? "Cannot reach the proxy " + proxy->url + " (set by " + proxy->variable + ")"
                           : reason.empty() ? "Cannot reach " + shown
                                            : shown + " answered " + reason;
  // Waits under a second keep one decimal, or 0.1 would be shown as 0.
  const std::string wait = support::format_fixed(seconds, seconds < 1 ? 1 : 0);
  sys::status_line_message(STDERR_FILENO, what + " — retrying in " + wait + " s (attempt " + next + " of " + all + ")");
  // Ended however the wait ends (Ctrl-C included), so the line never stays behind.
  struct End {
    ~End() { sys::status_line_message_end(); }
  } end;
  setup_.sleeper(seconds);
}

}  // namespace vorlix::api
