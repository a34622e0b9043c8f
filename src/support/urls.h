// Credentials written into URLs ("https://user:token@host/…") must never be sent on or shown.
#pragma once

#include <optional>
#include <string>

namespace vorlix::support {

enum class UrlUser { drop, keep };

// `url` without the password of its user information; with UrlUser::drop without the user name
// too. Text that is not "<scheme>://…" comes back unchanged.
std::string without_url_credentials(const std::string& url, UrlUser user);

// The host of "<scheme>://[user@]host[:port][/…]" in lower case, IPv6 brackets removed; nothing
// when the text has no scheme or names no host.
std::optional<std::string> url_host(const std::string& url);
// Whether the URL's host is this machine by its loopback names: localhost, 127.0.0.0/8, ::1.
bool is_loopback_url(const std::string& url);
// A URL as messages, logs and reports show it: without any user information (a password written
// into VORLIX_API_URL would otherwise reach CI logs).
inline std::string shown_url(const std::string& url) { return without_url_credentials(url, UrlUser::drop); }

}  // namespace vorlix::support
