// What git's exclude rules say about the files a command would send.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.h"

namespace vorlix::git {

class BackgroundGit;

// What git's exclude rules (.gitignore files at any depth, .git/info/exclude, core.excludesFile)
// say about one file. `unjudged`: git would not judge the path (a reason this code does not know);
// `git_directory`: the file is, or leads to, something inside a git directory (the configuration
// with a checkout's credentials, hooks, objects). Callers treat every verdict but `kept` as
// ignored, so an answer git cannot give never lets a file out.
enum class IgnoreVerdict { kept, ignored, unjudged, git_directory };

// How the ignore check asks git; both give the same verdicts. UNTRACKED_ONLY (the default) lists
// the tracked files once and asks git about the others alone, without its index: time linear in
// the tree. EVERY_PATH asks about every path with the index, which costs git a pass over the
// index per path (quadratic); it stays so that a benchmark and the tests can compare the two.
// VORLIX_IGNORE_CHECK=every-path selects it (a developer setting).
enum class IgnoreCheckMethod { UNTRACKED_ONLY, EVERY_PATH };
IgnoreCheckMethod ignore_check_method_from(const support::Environment& env);

// A file as the caller found it, both absolute: `entry` is its directory entry with the links of
// its directories resolved, `target` what it leads to with every link resolved (the same as
// `entry` unless the entry is itself a link).
struct ResolvedFile {
  std::string entry;
  std::string target;
};

// `path` (relative to `cwd`, or absolute) resolved as ResolvedFile; both empty when its directory
// or, for a link, what the link leads to cannot be resolved.
ResolvedFile resolve_file(const std::string& path, const std::string& cwd = {});

// The verdict on each of `paths` (relative to `cwd`; names taken literally, never as pathspec
// magic). Tracked files are always kept. A path is judged by what it really is: through a link to
// a directory it is the file the link leads to, and inside a checked-out submodule it is judged by
// that submodule's rules. A link is kept only when both the link and what it leads to are: a
// tracked `settings.py -> .env` must not send the ignored `.env`. Nothing inside a git directory is
// ever kept (a `.git` component below the top of the work tree, or anywhere in a path outside it,
// or the repository's own git directories). A path outside the work tree of `cwd` (or any path,
// when `cwd` is in no repository) is judged by the rules of the work tree that holds it, if any,
// and is otherwise kept: no rule applies there. GitError when git cannot answer
// at all (a damaged index, a repository git refuses to read): the caller must not go on as if
// nothing were ignored.
std::vector<IgnoreVerdict> ignore_verdicts(const std::vector<std::string>& paths, const std::string& cwd,
                                           IgnoreCheckMethod method = IgnoreCheckMethod::UNTRACKED_ONLY);
// The same for files the caller has resolved already (a directory walk knows where it is), so that
// nothing is resolved again; an empty `entry` is `unjudged`.
std::vector<IgnoreVerdict> ignore_verdicts_resolved(const std::vector<ResolvedFile>& files, const std::string& cwd,
                                                    IgnoreCheckMethod method = IgnoreCheckMethod::UNTRACKED_ONLY);

// ignore_verdicts_resolved in two steps, so that git lists its index while the caller walks the
// tree: made before the walk (it finds the work tree and starts the listing), asked after it.
// GitError as there, from either step.
class IgnoreCheck {
 public:
  explicit IgnoreCheck(const std::string& cwd, IgnoreCheckMethod method = IgnoreCheckMethod::UNTRACKED_ONLY);
  ~IgnoreCheck();
  IgnoreCheck(const IgnoreCheck&) = delete;
  IgnoreCheck& operator=(const IgnoreCheck&) = delete;
  // Once only: the listing is used up.
  std::vector<IgnoreVerdict> verdicts(const std::vector<ResolvedFile>& files);

 private:
  IgnoreCheckMethod method_;
  bool in_repository_ = false;
  std::string top_;                    // links resolved
  std::vector<std::string> git_dirs_;  // this work tree's git directory and the common one
  std::unique_ptr<BackgroundGit> listing_;
};

// Reads the output of `git check-ignore -z --verbose --non-matching` for `asked`, in order: one
// entry per path answered (true: ignored), fewer when git stopped early. GitError for output
// that does not answer the paths asked.
std::vector<bool> parse_check_ignore(const std::vector<std::string>& asked, std::string_view out);

}  // namespace vorlix::git
