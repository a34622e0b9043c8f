// The one gateway to the local repository: git runs as a child process and we read what it prints.
// The ignore check is git/ignore.h, object reading git/objects.h, the repository's facts git/repo.h.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/failure.h"

namespace vorlix::sys {

class Process;

}  // namespace vorlix::sys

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

// What run_git makes of git's raw standard output: UTF-8 with invalid sequences replaced, LF line
// ends only, leading and trailing whitespace removed.
std::string decode_output(const std::string& raw);

// A path as git prints it in line-oriented output with core.quotePath=false: unchanged, unless it
// holds a control character, a double quote or a backslash; then C-quoted inside double quotes
// ("a\"b", "tab\there", octal for the other control characters). Bytes from 0x80 up stay as they are.
std::string quote_path(std::string_view path);
// A text as run_git returns it (UTF-8, LF line ends, trimmed), read only up to a cap: what lies
// beyond is read and dropped, never held, so a 300 MB file or patch costs its cap.
struct CappedText {
  std::string text;  // the whole text, or its first `max_code_points` when cut
  bool cut = false;  // the whole text is longer
};
// run_git's output of `git <args>`, capped at `max_code_points`.
CappedText run_git_capped(const std::vector<std::string>& args, const std::string& cwd, std::size_t max_code_points);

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

// How many git processes this process has started (benchmarks report it).
std::size_t git_process_count();

}  // namespace vorlix::git
