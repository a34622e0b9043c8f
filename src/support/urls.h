// Credentials written into URLs ("https://user:token@host/…") must never be sent on or shown.
#pragma once

#include <string>

namespace vorlix::support {

enum class UrlUser { drop, keep };

// `url` without the password of its user information; with UrlUser::drop without the user name
// too. Text that is not "<scheme>://…" comes back unchanged.
std::string without_url_credentials(const std::string& url, UrlUser user);

}  // namespace vorlix::support
