// How the stand-in recognises one repository under the several ways of writing its URL.
#pragma once

#include <string>
#include <string_view>

namespace vorlix::devserver {

// The key a repository is filed under: the URL without scheme, user info, trailing slashes or
// ".git", with "git@host:owner/name" read as "host/owner/name". The client sends the short form
// for a remote and a typed URL as typed (`vorlix add https://…`); both must find one project.
std::string repository_key(std::string_view url);

}  // namespace vorlix::devserver
