#include "git/repo.h"

#include <filesystem>
#include <system_error>

#include "git/git.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/urls.h"
#include "sys/process.h"

namespace vorlix::git {

std::string normalize_remote_url(const std::string& configured) {
  // The name a user gives in an ssh or git URL picks the account and may stay; a password or token
  // never does. An http(s) name exists only to carry a token, so it goes as well.
  const bool http = support::starts_with(configured, "https://") || support::starts_with(configured, "http://");
  std::string url =
      support::without_url_credentials(configured, http ? support::UrlUser::drop : support::UrlUser::keep);
  if (support::starts_with(url, "git@")) {
    url = support::replace_all(url, "git@", "");
    if (const auto colon = url.find(':'); colon != std::string::npos) url[colon] = '/';
  }
  if (support::ends_with(url, ".git")) url.resize(url.size() - 4);
  if (support::starts_with(url, "https://")) url.erase(0, 8);
  if (support::starts_with(url, "http://")) url.erase(0, 7);
  return url;
}

std::string get_repo_url(const std::string& cwd) {
  try {
    return normalize_remote_url(run_git({"remote", "get-url", "origin"}, cwd));
  } catch (const GitError&) {
    return "";
  }
}

std::string get_branch(const std::string& cwd) {
  try {
    return run_git({"rev-parse", "--abbrev-ref", "HEAD"}, cwd);
  } catch (const GitError&) {
    // A branch before its first commit: HEAD names it but points at no commit yet.
    return run_git({"symbolic-ref", "--short", "HEAD"}, cwd);
  }
}

bool inside_work_tree(const std::string& cwd) {
  try {
    run_git({"rev-parse", "--is-inside-work-tree"}, cwd);
    return true;
  } catch (const GitError&) {
    return false;
  } catch (const sys::SpawnError&) {
    std::error_code ignored;
    if (std::filesystem::is_directory(cwd.empty() ? "." : cwd, ignored)) throw;
    return false;
  }
}

std::string Repo::git(const std::vector<std::string>& args) const { return run_git(args, dir); }

std::string Repo::path(const std::string& typed) const {
  if (typed.empty()) return dir;
  return typed.front() == '/' ? typed : support::join_path(dir, typed);
}

Repo repo_of_current_directory() { return Repo{support::current_directory()}; }

}  // namespace vorlix::git
