// Helpers shared by every test: temporary directories, environment and descriptor capture, and
// running the real binaries (optionally on a pseudo-terminal).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"

namespace vorlix::testing {

// A fresh directory removed (with its contents) at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// The neutral environment every test program starts from (no variable of vorlix, git or CI, a home
// of the program's own), as a snapshot: a test sets what it needs on a copy and hands that to the
// code it runs, leaving the process's environment alone.
support::Environment neutral_environment();

// Sets (or with nullopt removes) a variable of the process's environment for the scope, for what
// reads it there: the git processes a test starts, and the C library's locale.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Redirects a descriptor of this process (1 or 2) into a file for the scope; text() reads it.
class CaptureFd {
 public:
  explicit CaptureFd(int fd);
  ~CaptureFd();
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;
  std::string text() const;
  void release();

 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
};

// An exclusive advisory lock on `path` (made, with its directories, when missing), held by this
// process for the scope or until release(), as another process holding it would.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release();

 private:
  int fd_ = -1;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Octal permission bits of a path, e.g. 0600.
unsigned file_mode(const std::string& path);

// The build's own executables.
std::string binary_path(const std::string& name);

struct RunResult {
  int exit_code = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;
  // Set (value) or remove (nullopt) variables on top of a clean base environment: PATH, HOME
  // (given or a fresh temporary one), LANG=C.UTF-8, VORLIX_NO_UPDATE_CHECK=1; no CI variables.
  std::map<std::string, std::optional<std::string>> env;
  std::string home;
  std::string stdin_data;
  double timeout_seconds = 60;
};

// Runs `vorlix` (or another binary of the build given as the first argument's absolute path).
RunResult run_vorlix(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs a program on a pseudo-terminal: standard output and standard error both go to the terminal,
// so `out` is what a user would see (escape codes included). `input` is typed once the terminal has shown
// `wait_for`: a fixed delay types too early on a loaded machine. Not seeing it before the program ends or
// `timeout_seconds` passes fails the calling test.
RunResult run_in_pty(const std::vector<std::string>& argv, const RunOptions& options = {},
                     const std::string& input = {}, const std::string& wait_for = {});

}  // namespace vorlix::testing
