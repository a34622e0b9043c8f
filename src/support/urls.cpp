#include "support/urls.h"

namespace vorlix::support {

std::string without_url_credentials(const std::string& url, UrlUser user) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return url;
  for (std::size_t i = 0; i < scheme_end; ++i) {
    const char c = url[i];
    const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '+' || c == '-' || c == '.';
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

}  // namespace vorlix::support
