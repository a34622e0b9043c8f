/*
 * Builds throwaway git repositories by running the real git command, and writes a wrapper script
 * that turns chosen options down. A repository lives in its TempDir: the constructor initialises
 * it, writes change the work tree, and commit() stages and records them under a date taken from a
 * counter. Other commands go through git(), which throws on a non-zero exit, so a broken setup
 * stops the test at once.
 */
#include "git_repo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/text.h"
#include "sys/process.h"

namespace vorlix::testing {

GitRepo::GitRepo() {
  git({"init", "-q", "-b", "main"});
  // What `git config` would write, without a process for each setting. Without automatic maintenance,
  // a commit starts no further process (the suite makes hundreds of commits).
  const std::string config = dir_ / ".git/config";
  // read_file runs before write_file truncates the file, so what init wrote is kept and these
  // sections follow it.
  write_file(config, read_file(config) +
                         "[user]\n\tname = Test User\n\temail = test@example.com\n"
                         "[commit]\n\tgpgsign = false\n"
                         "[maintenance]\n\tauto = false\n");
}

void GitRepo::write(const std::string& rel, const std::string& content) const { write_file(dir_ / rel, content); }

void GitRepo::write(std::initializer_list<std::pair<std::string, std::string>> files) const {
  for (const auto& [rel, content] : files) write(rel, content);
}

void GitRepo::remove(const std::string& rel) const { std::filesystem::remove_all(dir_ / rel); }

std::string GitRepo::commit(const std::string& message, const std::string& author, const std::string& email) {
  git({"add", "-A"});
  ++commits_;
  // One second apart, so history order is the commit order however many commits a test makes.
  char date[32];
  // The third commit is dated 00:00:03 and the 61st 00:01:01.
  std::snprintf(date, sizeof date, "2026-01-01T%02d:%02d:%02d+00:00", commits_ / 3600 % 24, commits_ / 60 % 60,
                commits_ % 60);
  sys::ProcessOptions o;
  o.cwd = dir_.path();
  o.env["GIT_AUTHOR_NAME"] = author;
  o.env["GIT_AUTHOR_EMAIL"] = email;
  o.env["GIT_AUTHOR_DATE"] = date;
  o.env["GIT_COMMITTER_DATE"] = date;
  const auto r = sys::run_process({"git", "commit", "-q", "--allow-empty", "--no-verify", "-m", message}, o);
  if (r.exit_code != 0) throw std::runtime_error("git commit failed: " + r.err);
  // The branch file git has just written names the commit; rev-parse where HEAD is no loose branch.
  const std::string head = support::strip(read_file(dir_ / ".git/HEAD"));
  // For "ref: refs/heads/main", substr(5) leaves refs/heads/main, read below .git. A detached HEAD
  // holds a bare hash and falls through to rev-parse.
  if (support::starts_with(head, "ref: ")) {
    const std::string branch = dir_ / (".git/" + head.substr(5));
    if (file_exists(branch)) return support::strip(read_file(branch));
  }
  return git({"rev-parse", "HEAD"});
}

std::string GitRepo::git(const std::vector<std::string>& args, const std::string& cwd) const {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  sys::ProcessOptions o;
  o.cwd = cwd.empty() ? dir_.path() : dir_ / cwd;
  const auto r = sys::run_process(argv, o);
  if (r.exit_code != 0) throw std::runtime_error("git " + support::join(args, " ") + " failed: " + r.err);
  return support::strip(r.out);
}

void GitRepo::set_remote(const std::string& url) const { git({"remote", "add", "origin", url}); }

GitRefusing::GitRefusing(const std::string& option_prefix) {
  std::string real_git;
  const char* path = std::getenv("PATH");
  // The real git is looked up now, before a test puts the wrapper's directory first, so the script
  // can run it by path and not find itself.
  for (const auto& dir : support::split(path != nullptr ? path : "", ":"))
    if (::access((dir + "/git").c_str(), X_OK) == 0) {
      real_git = dir + "/git";
      break;
    }
  if (real_git.empty()) throw std::runtime_error("no git on the PATH");
  // The arguments are joined and padded with spaces so the prefix matches only after a space:
  // "--batch " matches "cat-file --batch" but not "cat-file --batch-check".
  write_file(bin_ / "git",
             "#!/bin/sh\n"
             "case \" $* \" in *\" " +
                 option_prefix +
                 "\"*) echo 'unknown option' >&2; exit 129;; esac\n"
                 "exec '" +
                 real_git + "' \"$@\"\n");
  ::chmod((bin_ / "git").c_str(), 0755);
}

}  // namespace vorlix::testing
