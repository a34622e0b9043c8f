#include "support/urls.h"

namespace vorlix::support {

std::string without_url_credentials(const std::string& url, UrlUser user) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return url;
  for (std::size_t i = 0; i < scheme_end; ++i) {
    const char c = url[i];
    const bool scheme_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!scheme_char) return url;
  }
  const std::size_t start = scheme_end + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  // The last '@' of the authority ends the user information: a password may itself hold '@'.
  const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return url;
  std::string kept;
  if (user == UrlUser::keep) {
    const std::string info = url.substr(start, at - start);
    kept = info.substr(0, info.find(':'));
    if (!kept.empty()) kept += '@';
  }
  return url.substr(0, start) + kept + url.substr(at + 1);
}

std::optional<std::string> url_host(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
  const std::size_t start = scheme_end + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

bool is_loopback_url(const std::string& url) {
  const auto host = url_host(url);
  if (!host) return false;
  if (*host == "localhost" || *host == "::1" || host->ends_with(".localhost")) return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!host->starts_with("127.")) return false;
  int parts = 2;  // "127" and the part after its dot
  for (std::size_t i = 4; i < host->size(); ++i) {
    const char c = (*host)[i];
    if (c == '.') {
      ++parts;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return parts == 4;
}

}  // namespace vorlix::support
