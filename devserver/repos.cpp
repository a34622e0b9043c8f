/*
 * Reduces a repository URL to a comparable key by cutting it down in steps whose order matters.
 */
#include "repos.h"

#include "support/text.h"

namespace vorlix::devserver {

std::string repository_key(std::string_view url) {
  std::string key = support::strip(url);
  if (const auto scheme = key.find("://"); scheme != std::string::npos) key.erase(0, scheme + 3);
  const auto slash = key.find('/');
  // The search for "@" stops at the first slash, so one inside the path is kept.
  // "git@host:owner/name.git" becomes "host:owner/name.git", then "host/owner/name.git".
  if (const auto at = key.rfind('@', slash == std::string::npos ? key.size() : slash); at != std::string::npos) {
    key.erase(0, at + 1);
    // scp-like form: host:owner/name
    if (const auto colon = key.find(':'); colon != std::string::npos && colon < key.find('/')) key[colon] = '/';
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
  // Trailing slashes are already gone, so "name.git/" loses its suffix too.
  if (support::ends_with(key, ".git")) key.resize(key.size() - 4);
  return key;
}

}  // namespace vorlix::devserver
