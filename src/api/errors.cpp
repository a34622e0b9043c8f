#include "api/errors.h"

#include "support/text.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <unistd.h>

#include "support/text.h"
#include "support/urls.h"
#include "sys/output.h"

namespace vorlix::api {

namespace {

struct Hint {
  int status;
  const char* first;
  const char* second;  // nullptr: one line only
};

constexpr Hint ERROR_HINTS[] = {
    {401, "Run: vorlix login", "Or set VORLIX_API_KEY env var"},
    {403, "You may not have access to this resource.", "Check project permissions or contact the project owner."},
    {404, "The resource was not found. Check the ID or URL.", "Run: vorlix projects   to list available projects"},
    {422, "The request data is invalid. Check required fields.", "Run: vorlix <command> --help   for usage details"},
    {429, "Rate limit exceeded. Wait a moment and try again.", nullptr},
    {500, "Server error. The Vorlix team has been notified.", "Try again in a few minutes."},
};

}  // namespace

std::string format_error_hint(int status_code) {
  for (const auto& hint : ERROR_HINTS) {
    if (hint.status != status_code) continue;
    std::string text = std::string("  ") + hint.first;
    if (hint.second) text += std::string("\n  ") + hint.second;
    return text;
  }
  return {};
}

std::string not_authenticated_message() {
  return "Not authenticated.\n"
         "  Run: vorlix login\n"
         "  Or set VORLIX_API_KEY env var";
}

std::string cannot_connect_message(const std::string& api_url) {
  return "Cannot connect to " + support::shown_url(api_url) +
         "\n"
         "  Check your network connection\n"
         "  Verify API URL: vorlix doctor";
}

std::string certificate_message(const std::string& reason) {
  return "The service's certificate could not be verified: " + reason +
         "\n"
         "  Add its certificate authority to the system store (update-ca-certificates),\n"
         "  or name it with SSL_CERT_FILE (a PEM file) or SSL_CERT_DIR (a hashed directory)";
}

bool is_retryable_status(long status) {
  return std::find(RETRYABLE_STATUS_CODES.begin(), RETRYABLE_STATUS_CODES.end(), status) != RETRYABLE_STATUS_CODES.end();
}

namespace {
std::atomic<bool> g_show_retry_waits{false};
}  // namespace

void show_retry_waits(bool on) { g_show_retry_waits = on; }

void wait_before_retry(const std::string& api_url, const std::string& reason, double seconds, int attempt,
                       int max_retries, const std::function<void(double)>& sleeper) {
  if (!g_show_retry_waits) {
    sleeper(seconds);
    return;
  }
  const std::string shown = support::shown_url(api_url);
  const std::string what = reason.empty() ? "Cannot reach " + shown : shown + " answered " + reason;
  const std::string wait = support::format_fixed(seconds, seconds < 1 ? 1 : 0);
  sys::status_line_message(STDERR_FILENO, what + " — retrying in " + wait + " s (attempt " +
                                              std::to_string(attempt + 1) + " of " + std::to_string(max_retries) + ")");
  // Ended however the wait ends (Ctrl-C included), so the line never stays behind.
  struct End {
    ~End() { sys::status_line_message_end(); }
  } end;
  sleeper(seconds);
}

double backoff_delay(int attempt) { return std::min(std::ldexp(RETRY_BACKOFF_BASE, attempt), RETRY_BACKOFF_MAX); }

std::string api_error_message(long status, const std::string& detail) {
  std::string message = "API error " + std::to_string(status) + ": ";
  // The detail is the service's text; a broken one must not flood the terminal or the CI log.
  const std::size_t length = support::cp_length(detail);
  if (length > MAX_DETAIL_SHOWN) {
    message += support::cp_prefix(detail, MAX_DETAIL_SHOWN) + "… (" + std::to_string(length - MAX_DETAIL_SHOWN) +
               " more characters not shown)";
  } else {
    message += detail;
  }
  const std::string hint = format_error_hint(static_cast<int>(status));
  if (!hint.empty()) message += "\n" + hint;
  return message;
}

bool is_redirect_status(long status) { return status >= 300 && status < 400; }

std::string redirect_message(long status, const std::optional<std::string>& location) {
  if (!location || support::strip(*location).empty())
    return "The service answered with a redirect (status " + std::to_string(status) + "); check the API URL";
  return "The service answered with a redirect to " +
         support::without_url_credentials(support::strip(*location), support::UrlUser::drop) + "; check the API URL";
}

}  // namespace vorlix::api
