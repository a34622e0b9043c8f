/*
 * Gives tests a controlled place to run programs and look at the results. A static object cleans
 * the process's environment and makes a private home before the tests run; the scoped classes then
 * each change one thing (a directory, a variable, a descriptor, a lock) and undo it in their
 * destructors. The two runners build a child environment with base_env, falling back to a
 * temporary home, and collect output and exit status: one through sys::Process, the other through
 * a pseudo-terminal it polls itself.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sys/process.h"

namespace vorlix::testing {

namespace fs = std::filesystem;

namespace {

// Whoever runs the suite (a dumb terminal, NO_COLOR, a CI job, a key of their own, a git hook's
// GIT_DIR) must not change a result. Each test program starts from the same neutral environment and a
// home of its own, which the git processes of the tests inherit; the code under test is given its
// snapshot (neutral_environment), and a test that needs something else sets it on a copy.
class NeutralEnvironment {
 public:
  NeutralEnvironment() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (name.rfind("VORLIX_", 0) == 0 || name.rfind("GIT_", 0) == 0 || name.rfind("LC_", 0) == 0 ||
          name.rfind("GITHUB_", 0) == 0 || name.rfind("GITLAB_", 0) == 0)
        names.push_back(name);
    }
    for (const char* name : {"CI", "NO_COLOR", "SHELL", "LANGUAGE", "COLUMNS", "LINES"}) names.emplace_back(name);
    // Names are gathered first and removed here because unsetenv shifts the entries of environ,
    // and removing during the walk would skip some.
    for (const auto& name : names) ::unsetenv(name.c_str());
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // mkdtemp rewrites the X's in place. If it fails, HOME is unchanged and the empty home_ keeps
    // the destructor from removing anything.
    std::string tmpl = (fs::temp_directory_path() / "vorlix-test-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) {
      home_ = tmpl;
      ::setenv("HOME", home_.c_str(), 1);
    }
    snapshot_ = support::Environment::of_process();
  }
  ~NeutralEnvironment() {
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }
  NeutralEnvironment(const NeutralEnvironment&) = delete;
  NeutralEnvironment& operator=(const NeutralEnvironment&) = delete;
  const support::Environment& snapshot() const { return snapshot_; }

 private:
  std::string home_;
  support::Environment snapshot_;
};
const NeutralEnvironment g_neutral_environment;
}  // namespace

// The snapshot is filled during static initialisation, whose order between source files is not
// fixed, so call this from running tests, not from another file's static initialiser.
support::Environment neutral_environment() { return g_neutral_environment.snapshot(); }

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vorlix-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable first (tests may have taken permissions away).
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions are added before the increment that opens the directory, so the walk can enter
    // it. Symbolic links are left out because fs::permissions would follow them to a target that
    // may lie outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied, since the pointer from getenv may not survive setenv. An unset variable leaves old_
  // without a value, distinct from an empty one, so it is unset again.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// The file is written through fd_ and read by path, so text() does not move the write position.
// Output still buffered by stdio is not in the file until flushed.
CaptureFd::CaptureFd(int fd) : fd_(fd) {
  std::string tmpl = (fs::temp_directory_path() / "vorlix-capture-XXXXXX").string();
  const int tmp = ::mkstemp(tmpl.data());
  if (tmp < 0) throw std::runtime_error("mkstemp failed");
  path_ = tmpl;
  saved_ = ::dup(fd_);
  ::dup2(tmp, fd_);
  ::close(tmp);
}

void CaptureFd::release() {
  if (saved_ >= 0) {
    ::dup2(saved_, fd_);
    ::close(saved_);
    // Makes the destructor's call do nothing after an early release; the file stays until then, so
    // text() still works.
    saved_ = -1;
  }
}

CaptureFd::~CaptureFd() {
  release();
  ::unlink(path_.c_str());
}

std::string CaptureFd::text() const { return read_file(path_); }

void write_file(const std::string& path, const std::string& content) {
  const fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

HeldLock::HeldLock(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock belongs to the open file description, so a second open of the path conflicts even within
  // this process. LOCK_NB makes a lock already held an exception instead of a wait.
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + path);
}

HeldLock::~HeldLock() { release(); }

void HeldLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor lets the lock go
  fd_ = -1;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as empty text, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string binary_path(const std::string& name) { return std::string(VORLIX_BINARY_DIR) + "/" + name; }

namespace {

std::map<std::string, std::optional<std::string>> base_env(const RunOptions& options, const std::string& home) {
  std::map<std::string, std::optional<std::string>> env;
  // Start from nothing of the caller's that could change behaviour.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    // nullopt asks for removal, so each inherited variable is dropped unless set again below;
    // options.env comes last and overrides the defaults.
    env[entry.substr(0, entry.find('='))] = std::nullopt;
  }
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
  env["HOME"] = home;
  env["LANG"] = "C.UTF-8";
  env["VORLIX_NO_UPDATE_CHECK"] = "1";
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  for (const auto& [k, v] : options.env) env[k] = v;
  return env;
}

}  // namespace

RunResult run_vorlix(const std::vector<std::string>& args, const RunOptions& options) {
  // Lives until the function returns, so the program has its home throughout; a test that inspects
  // the home afterwards must pass its own.
  std::optional<TempDir> own_home;
  std::string home = options.home;
  if (home.empty()) {
    own_home.emplace();
    home = own_home->path();
  }
  std::vector<std::string> argv;
  if (!args.empty() && !args[0].empty() && args[0][0] == '/') {
    argv = args;
  } else {
    argv.push_back(binary_path("vorlix"));
    argv.insert(argv.end(), args.begin(), args.end());
  }
  sys::ProcessOptions po;
  po.cwd = options.cwd;
  po.env = base_env(options, home);
  if (!options.stdin_data.empty()) {
    po.stdin_mode = sys::Stdin::data;
    po.stdin_data = options.stdin_data;
  }
  sys::Process p(argv, po);
  auto r = p.wait_for(options.timeout_seconds);
  if (!r) throw std::runtime_error("timed out: " + argv[0]);
  return RunResult{r->exit_code, r->signal, r->out, r->err};
}

RunResult run_in_pty(const std::vector<std::string>& argv_in, const RunOptions& options, const std::string& input,
                     const std::string& wait_for) {
  // find() locates an empty wait_for at once, so the input would be typed immediately; the failure
  // is recorded and the run continues.
  if (!input.empty() && wait_for.empty()) ADD_FAILURE() << "run_in_pty: input without the text to wait for";
  std::optional<TempDir> own_home;
  std::string home = options.home;
  if (home.empty()) {
    own_home.emplace();
    home = own_home->path();
  }
  std::vector<std::string> argv = argv_in;
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') argv.insert(argv.begin(), binary_path("vorlix"));
  auto env_map = base_env(options, home);
  if (options.env.count("TERM") == 0) env_map["TERM"] = "xterm-256color";
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env_map)
    if (v) env_strings.push_back(k + "=" + *v);
  std::vector<char*> cenv;
  // These pointers lead into env_strings and argv, which must not change before execve. Building
  // them before the fork leaves the child little to do.
  for (auto& e : env_strings) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 40;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  // Ignored signals stay ignored across execve, so the child resets two of them. _exit skips the
  // exit handlers and buffered output copied from the test process.
  if (pid == 0) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  bool typed = input.empty();
  char buf[4096];
  for (;;) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!typed && result.out.find(wait_for) != std::string::npos) {
      [[maybe_unused]] auto n = ::write(master, input.data(), input.size());
      typed = true;
    }
    // Unlike run_vorlix, this does not throw: a child killed here is reaped below, giving signal
    // SIGKILL and exit_code -1.
    if (elapsed > options.timeout_seconds) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd pfd{master, POLLIN, 0};
    // Waits at most 50 ms, so the time limit is checked even while the program is silent.
    const int r = ::poll(&pfd, 1, 50);
    if (r > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child's side is closed
      result.out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(master);
  if (!typed)
    ADD_FAILURE() << "the terminal never showed \"" << wait_for << "\", so nothing was typed:\n" << result.out;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace vorlix::testing
