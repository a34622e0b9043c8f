#include "api/errors.h"

#include "support/text.h"

#include <algorithm>
#include <cmath>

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
  return "Cannot connect to " + api_url +
         "\n"
         "  Check your network connection\n"
         "  Verify API URL: vorlix doctor";
}

bool is_retryable_status(long status) {
  return std::find(RETRYABLE_STATUS_CODES.begin(), RETRYABLE_STATUS_CODES.end(), status) != RETRYABLE_STATUS_CODES.end();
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

}  // namespace vorlix::api
