#include "git/git.h"

#include <atomic>

#include "shell/log.h"
#include "support/text.h"
#include "sys/process.h"

namespace vorlix::git {

namespace {

std::atomic<std::size_t> g_git_processes{0};

std::string decode(const std::string& raw) { return support::normalize_newlines(support::sanitize_utf8(raw)); }

// Credentials in an http(s) remote ("https://user:token@host/...") must never reach the service or
// the screen.
std::string drop_user_info(const std::string& url) {
  for (const char* scheme : {"https://", "http://"}) {
    if (!support::starts_with(url, scheme)) continue;
    const std::size_t start = std::char_traits<char>::length(scheme);
    std::size_t end = url.find('/', start);
    if (end == std::string::npos) end = url.size();
    const std::size_t at = url.rfind('@', end - 1);
    if (at != std::string::npos && at >= start && at < end) return url.substr(0, start) + url.substr(at + 1);
  }
  return url;
}

}  // namespace

std::string run_git(const std::vector<std::string>& args, const std::string& cwd) {
  const std::string joined = support::join(args, " ");
  shell::logger().debug("git {}", joined);
  std::vector<std::string> argv = {"git", "-c", "core.quotePath=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  sys::ProcessOptions options;
  options.cwd = cwd;
  options.stdin_mode = sys::Stdin::empty;
  ++g_git_processes;
  const sys::ProcessResult r = sys::run_process(argv, options);
  if (r.exit_code != 0) {
    throw GitError("git " + joined + " failed: " + support::strip(decode(r.err)));
  }
  return support::strip(decode(r.out));
}

std::size_t git_process_count() { return g_git_processes.load(); }

std::string normalize_remote_url(const std::string& configured) {
  std::string url = drop_user_info(configured);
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

std::string get_branch(const std::string& cwd) { return run_git({"rev-parse", "--abbrev-ref", "HEAD"}, cwd); }

}  // namespace vorlix::git
