// Facts of the repository (its remote, its branch, whether there is a work tree) and the working
// copy a command works in.
#pragma once

#include <string>
#include <vector>

namespace vorlix::git {

// The normalised URL of the `origin` remote (host/owner/name), or "" when it cannot be read.
std::string get_repo_url(const std::string& cwd = {});
// Normalises a remote URL as configured (exposed for tests).
std::string normalize_remote_url(const std::string& url);

// True when git reports a work tree at `cwd`; git failing, or `cwd` missing, counts as no. A git
// that cannot be started in a directory that exists is no answer (sys::SpawnError): "not a
// repository" would send the user looking for the wrong fault.
bool inside_work_tree(const std::string& cwd = {});

// The abbreviated name of HEAD; GitError when git cannot name it.
std::string get_branch(const std::string& cwd = {});

// The working copy a command works in: the directory git runs in, absolute. The program resolves
// it once from the process's current directory (repo_of_current_directory); a test names a
// repository of its own while its process stays elsewhere. Commands hand it (or `dir` as the `cwd`
// of the functions above) to everything they call, so none depends on the process's directory.
struct Repo {
  std::string dir;

  // run_git in `dir`.
  std::string git(const std::vector<std::string>& args) const;
  // A path the user typed, as the shell they typed it in would find it: from `dir` unless absolute.
  std::string path(const std::string& typed) const;
};
Repo repo_of_current_directory();

}  // namespace vorlix::git
