/*
 * Builds the texts that failed requests end with; callers wrap them in exceptions or show them.
 * The functions keep no state, and none of the texts ends in a line feed, so a caller can append
 * to one or print it as it stands. For a general HTTP failure, api_error_message puts the status
 * and the service's detail together and asks format_error_hint for the lines that tell the user
 * what to do. The remaining messages each serve one kind of failure and carry their remedies in
 * their own text.
 */
#include "api/errors.h"

#include "config/config.h"
#include "support/text.h"
#include "support/urls.h"
#include "support/utf8.h"

namespace vorlix::api {

namespace {

struct Hint {
  int status;
  const char* first;
  const char* second;  // nullptr: one line only
};

// A status without a row here, such as 502, gets no hint at all. Each status has one row, because
// the search stops at the first match.
constexpr Hint ERROR_HINTS[] = {
    {401, "Run: vorlix login", "Or set VORLIX_API_KEY env var"},
    {403, "You may not have access to this resource.", "Check project permissions or contact the project owner."},
    {404, "The resource was not found. Check the ID or URL.", "Run: vorlix projects   to list available projects"},
    {422, "The request data is invalid. Check required fields.", nullptr},  // + the running command's --help
    {429, "Rate limit exceeded. Wait a moment and try again.", nullptr},
    {500, "Server error. The Vorlix team has been notified.", "Try again in a few minutes."},
};

}  // namespace

std::string format_error_hint(int status_code, std::string_view path, std::string_view command_line) {
  for (const auto& hint : ERROR_HINTS) {
    if (hint.status != status_code) continue;
    std::string text = std::string("  ") + hint.first;
    // A hint names a command that can be run as shown: the one that ran, the listing that fits.
    if (status_code == 422) {
      // The row for 422 has no second line because this one depends on the command: "vorlix eval
      // code" gives "Run: vorlix eval code --help".
      text += "\n  Run: " + std::string(command_line) + " --help   for usage details";
    } else if (status_code == 404 && path.starts_with("/v1/contributions/") &&
               !path.starts_with("/v1/contributions/score-paths")) {
      // Replaces the row's second line, which lists projects, when the path names one
      // contribution, as "/v1/contributions/42" does. The score-paths endpoint shares that prefix
      // but holds no contribution id, so it keeps the row's own line.
      text += "\n  Run: vorlix contributions   to list your contributions";
    } else if (hint.second) {
      text += std::string("\n  ") + hint.second;
    }
    return text;
  }
  // Empty means no hint, and api_error_message relies on that to leave out the separating line
  // feed.
  return {};
}

// Repeats the two remedies of the 401 row in ERROR_HINTS as separate text, so a change to one has
// to be made in both.
std::string not_authenticated_message() {
  return "Not authenticated.\n"
         "  Run: vorlix login\n"
         "  Or set VORLIX_API_KEY env var";
}

std::string rejected_key_message(KeySource source) {
  switch (source) {
    case KeySource::environment:
      return "The service rejected the API key in VORLIX_API_KEY.\n"
             "  Correct VORLIX_API_KEY, or unset it to use the key saved by vorlix login";
    case KeySource::config_file:
      return "The service rejected the API key saved in ~/.vorlix/config.yaml.\n"
             "  Run: vorlix login";
    // A key from neither place leaves no remedy to name, so only the bare sentence after the
    // switch is returned. With no default label, compilers can warn when a new KeySource is not
    // handled.
    case KeySource::given: break;
  }
  return "The service rejected the API key.";
}

std::string cannot_connect_message(const std::string& api_url, const std::optional<net::ProxyInUse>& proxy) {
  // Decided before the loopback test: when the proxy was not reached, nothing is known about the
  // service behind it, so advice about a local service would mislead.
  if (proxy) {
    return "Cannot connect to the proxy " + proxy->url + " (set by " + proxy->variable + ") on the way to " +
           support::shown_url(api_url) +
           "\n"
           "  Check that the proxy is running, correct " +
           proxy->variable +
           ", or list the service's host in no_proxy\n"
           "  Verify API URL: vorlix doctor";
  }
  std::string message = "Cannot connect to " + support::shown_url(api_url) + "\n";
  if (support::is_loopback_url(api_url)) {
    // Nothing listens there: a local service that is not running, not the network.
    message += "  Is the service running at that address on this machine?\n";
    std::string url = support::strip(api_url);
    while (url.ends_with('/')) url.pop_back();
    if (url == config::DEFAULT_API_URL || url == "http://127.0.0.1:8000")
      message += "  To try vorlix without the service, start the local stand-in: vorlix-devserver\n";
    return message + "  Verify API URL: vorlix doctor";
  }
  return message +
         "  Check your network connection\n"
         "  Verify API URL: vorlix doctor";
}

// `reason` is inserted as it comes; RetryPolicy::retry_transport passes the text of the transport
// error.
std::string certificate_message(const std::string& reason) {
  return "The service's certificate could not be verified: " + reason +
         "\n"
         "  Add its certificate authority to the system store (update-ca-certificates),\n"
         "  or name it with SSL_CERT_FILE (a PEM file) or SSL_CERT_DIR (a hashed directory)";
}

std::string api_error_message(long status, const std::string& detail, std::string_view path,
                              std::string_view command_line) {
  std::string message = "API error " + std::to_string(status) + ": ";
  // The detail is the service's text; a broken one must not flood the terminal or the CI log.
  const std::size_t length = support::cp_length(detail);
  // Counted in code points, not bytes, so the cut cannot split a multi-byte character. A detail of
  // 2500 shows the first 2000 and then "500 more characters not shown"; one of exactly 2000 is
  // shown whole.
  if (length > MAX_DETAIL_SHOWN) {
    message += support::cp_prefix(detail, MAX_DETAIL_SHOWN) + "… (" + std::to_string(length - MAX_DETAIL_SHOWN) +
               " more characters not shown)";
  } else {
    message += detail;
  }
  const std::string hint = format_error_hint(static_cast<int>(status), path, command_line);
  if (!hint.empty()) message += "\n" + hint;
  return message;
}

std::string listing_not_found_message(const std::string& url) {
  return "The service has nothing at " + support::shown_url(url) +
         " (API error 404): the API URL may be wrong.\n"
         "  Check api_url: vorlix config get api_url   (or VORLIX_API_URL, which wins over it)\n"
         "  Verify API URL: vorlix doctor";
}

// The whole class counts, 304 included; 400 is already outside.
bool is_redirect_status(long status) { return status >= 300 && status < 400; }

std::string redirect_message(long status, const std::optional<std::string>& location) {
  // A Location that is missing or only white space would leave the sentence without a target, so
  // the status is named instead.
  if (!location || support::strip(*location).empty())
    return "The service answered with a redirect (status " + std::to_string(status) + "); check the API URL";
  return "The service answered with a redirect to " +
         support::without_url_credentials(support::strip(*location), support::UrlUser::drop) + "; check the API URL";
}

}  // namespace vorlix::api
