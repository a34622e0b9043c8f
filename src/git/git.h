// The one gateway to the local repository: git runs as a child process and we read what it prints.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.h"
#include "support/failure.h"

namespace vorlix::sys {
class Process;
}

namespace vorlix::git {

// git ran and exited with a non-zero status ("git <args> failed: <stderr>"), or its answer cannot be
// read. A known failure: git refusing a repository is a condition of the machine. Its parts are
// fields, so that nothing reads them back out of the message. When git cannot be started at all,
// sys::SpawnError is thrown instead (callers that probe git catch both).
class GitError : public support::KnownFailure {
 public:
  // git ran with `args` and exited with `status`; `git_message` is what it wrote on standard error.
  GitError(std::vector<std::string> args, int status, std::string git_message);
  // git's answer cannot be used: `what` says whose and why ("git check-ignore: unexpected answer").
  explicit GitError(const std::string& what) : support::KnownFailure(what) {}

  const std::vector<std::string>& args() const { return args_; }
  // git's exit status; 0 when git did not fail but its answer could not be used.
  int status() const { return status_; }
  const std::string& git_message() const { return git_message_; }
  // git's reason in one line, as a user reads it: the first line git wrote, without its "fatal: "
  // or "error: ", and without the command line (which may hold what the user typed, and goes to
  // the --debug log); the message itself when git wrote nothing.
  std::string reason() const;
  // Unreported by any command: "git <subcommand> failed: <reason>", one line.
  std::string reported() const override;

 private:
  std::vector<std::string> args_;
  int status_ = 0;
  std::string git_message_;
};

// Runs `git <args>` in `cwd` (empty: the current directory) and returns its standard output,
// decoded as UTF-8 (invalid sequences replaced), with CR LF and lone CR turned into LF and leading
// and trailing whitespace removed. git gets an empty standard input and prints paths unquoted.
std::string run_git(const std::vector<std::string>& args, const std::string& cwd = {});

// Runs `git <args>` like run_git but returns standard output byte for byte (for `-z` listings and
// object contents); `input` is written to git's standard input.
std::string run_git_raw(const std::vector<std::string>& args, const std::string& cwd = {},
                        const std::string& input = {});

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

class BackgroundGit;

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

// What run_git makes of git's raw standard output: UTF-8 with invalid sequences replaced, LF line
// ends only, leading and trailing whitespace removed.
std::string decode_output(const std::string& raw);

// A path as git prints it in line-oriented output with core.quotePath=false: unchanged, unless it
// holds a control character, a double quote or a backslash; then C-quoted inside double quotes
// ("a\"b", "tab\there", octal for the other control characters). Bytes from 0x80 up stay as they are.
std::string quote_path(std::string_view path);

// One object of a commit's tree as `git cat-file --batch` gives it: its type ("blob", "tree", ...)
// and its bytes exactly as stored.
struct GitObject {
  std::string type;
  std::string data;
};
// A text as run_git returns it (UTF-8, LF line ends, trimmed), read only up to a cap: what lies
// beyond is read and dropped, never held, so a 300 MB file or patch costs its cap.
struct CappedText {
  std::string text;  // the whole text, or its first `max_code_points` when cut
  bool cut = false;  // the whole text is longer
};
// run_git's output of `git <args>`, capped at `max_code_points`.
CappedText run_git_capped(const std::vector<std::string>& args, const std::string& cwd, std::size_t max_code_points);

// An object of a commit's tree with its bytes read as text up to a cap.
struct ObjectInfo {
  std::string id;
  std::string type;
  std::size_t size = 0;
};

struct CappedObject {
  std::string type;
  CappedText content;
};

// One `git cat-file --batch -z` kept running for many look-ups (names such as "<sha>:<path>"), so
// that reading the files of many commits costs one process instead of one per commit; an answer is
// nullopt where git has no such object. GitError when git cannot answer (a git older than 2.38
// lacks the NUL-separated input this needs; the session is then of no further use).
class CatFileSession {
 public:
  explicit CatFileSession(const std::string& cwd = {});
  ~CatFileSession();
  CatFileSession(const CatFileSession&) = delete;
  CatFileSession& operator=(const CatFileSession&) = delete;
  std::vector<std::optional<GitObject>> read(const std::vector<std::string>& names);
  // The same look-ups with each object's bytes decoded as run_git decodes output and capped at
  // `max_code_points` as they arrive: never more than the cap of any object is held.
  std::vector<std::optional<CappedObject>> read_capped(const std::vector<std::string>& names,
                                                       std::size_t max_code_points);
  // What the names resolve to without reading the objects' bytes (a second git process, started on
  // first use, answers these): nullopt where git has no such object.
  std::vector<std::optional<ObjectInfo>> info(const std::vector<std::string>& names);

 private:
  struct Child;
  void start();
  std::string cwd_;
  std::unique_ptr<Child> child_;
  std::unique_ptr<Child> info_child_;
};

// The answers of `git cat-file --batch-check -z` for `names`. GitError for output that does not fit
// them.
std::vector<std::optional<ObjectInfo>> parse_cat_file_batch_check(const std::vector<std::string>& names,
                                                                  const std::string& out);

// Runs `git <args>` and hands its standard output to `sink` piece by piece as it arrives, so that a
// long output is never held whole. GitError when git fails (after the output was handed over).
void run_git_streamed(const std::vector<std::string>& args, const std::string& cwd,
                      const std::function<void(std::string_view)>& sink);

// run_git_streamed in two steps, so that git works while the caller does something else: git starts
// when this is made and may write up to `ahead` bytes before anything reads them (beyond that it
// waits); read() hands the output over as run_git_streamed does. Dropped unread, git is stopped.
class StartedGit {
 public:
  StartedGit(const std::vector<std::string>& args, const std::string& cwd, std::size_t ahead = 0);
  ~StartedGit();
  StartedGit(const StartedGit&) = delete;
  StartedGit& operator=(const StartedGit&) = delete;
  void read(const std::function<void(std::string_view)>& sink);

 private:
  std::vector<std::string> args_;
  std::function<void(std::string_view)> sink_;
  std::unique_ptr<sys::Process> process_;
};

// `git <args>` started at once with its standard output going to an anonymous file instead of a
// pipe, so that git runs to its end while the caller does other work (a pipe would stop it at its
// capacity, a fraction of a large log). Dropped unread, git is stopped.
class BackgroundGit {
 public:
  BackgroundGit(const std::vector<std::string>& args, const std::string& cwd);
  ~BackgroundGit();
  BackgroundGit(const BackgroundGit&) = delete;
  BackgroundGit& operator=(const BackgroundGit&) = delete;
  // Waits for git and returns what run_git would have; GitError when git failed.
  std::string output();
  // The same, byte for byte, as run_git_raw would have.
  std::string raw_output();

 private:
  std::vector<std::string> args_;
  int fd_ = -1;
  std::unique_ptr<sys::Process> process_;
};

// The objects in the output of `git cat-file --batch -z` for `names`. GitError for output that
// does not fit them.
std::vector<std::optional<GitObject>> parse_cat_file_batch(const std::vector<std::string>& names, const std::string& out);

// How many git processes this process has started (benchmarks report it).
std::size_t git_process_count();

// The normalised URL of the `origin` remote (host/owner/name), or "" when it cannot be read.
std::string get_repo_url(const std::string& cwd = {});
// Normalises a remote URL as configured (exposed for tests).
std::string normalize_remote_url(const std::string& url);

// True when git reports a work tree at `cwd`; git failing or not starting both count as no.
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
  std::string git(const std::vector<std::string>& args) const { return run_git(args, dir); }
  // A path the user typed, as the shell they typed it in would find it: from `dir` unless absolute.
  std::string path(const std::string& typed) const;
};
Repo repo_of_current_directory();

}  // namespace vorlix::git
