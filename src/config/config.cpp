#include "config/config.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "config/lock_holder.h"
#include "logging/log.h"
#include "support/display.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/json.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/urls.h"
#include "support/yaml_io.h"
#include "sys/interrupt.h"
#include "sys/output.h"

namespace vorlix::config {

using logging::logger;

namespace {

// The file, its directory or its lock could not be used: a condition of the user's machine, which
// the run reports as a known failure with where to look.
[[noreturn]] void throw_errno(const std::string& what, const std::string& settings_dir) {
  const std::string reason = std::system_category().message(errno);
  throw support::KnownFailure(what + ": " + reason + "\n  Check the owner and permissions of " + settings_dir +
                              " and of the files in it");
}

[[noreturn]] void throw_blocked(const std::string& problem) {
  throw support::KnownFailure("Cannot save the configuration: " + problem);
}

// Creates `dir` and missing parents; only what is created here gets mode 0700.
void make_private_dirs(const std::string& dir, const std::string& settings_dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      throw_errno("Cannot create " + dir, settings_dir);
    }
    return;
  }
  const std::string parent = support::dir_name(dir);
  if (!parent.empty() && parent != dir) make_private_dirs(parent, settings_dir);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("Cannot create " + dir, settings_dir);
  // The umask may have taken bits away; it never should have added any, but make it exact.
  ::chmod(dir.c_str(), 0700);
}

// A path as one word of a shell command line, quoted only when it has to be.
std::string shell_word(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./+-,:@%") == std::string::npos;
  return plain ? path : "'" + support::replace_all(path, "'", "'\\''") + "'";
}

// The file a save replaces: the path itself, or the file its symbolic link points to, so that a
// link into a dotfiles repository stays a link and the change lands where the settings are.
std::string save_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    // Writing through it would create a file wherever the link points, outside ~/.vorlix.
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    throw_blocked(path + " is a symbolic link to " + support::neutralize_controls(to) +
                  ", which does not exist. Create that file or remove the link (rm " + shell_word(path) +
                  "), then try again.");
  }
  std::string target(real);
  std::free(real);
  return target;
}

// The lock's descriptor, open for locking only: read access is enough for flock, so a lock file
// left read-only does not stand in the way, and a link there is refused rather than followed out of
// ~/.vorlix.
int open_lock_file(const std::string& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ELOOP)
    throw_blocked(lock_path + " is a symbolic link; vorlix keeps a plain lock file there. Remove the link (rm " +
                  shell_word(lock_path) + "), then try again.");
  if (fd < 0) throw_errno("Cannot lock " + lock_path, support::dir_name(lock_path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw_blocked(lock_path +
                  " is not a regular file; vorlix keeps a plain lock file there. Move it away, then "
                  "try again.");
  }
  return fd;
}

// A wait for the lock handed to a thread of its own, blocked in flock(): the kernel wakes it the
// moment the lock is free, which polling could miss for ever against busy writers, while the
// waiting thread stays free to give up at its deadline or on a signal. What the two share outlives
// whichever ends first; a lock taken after the waiter gave up is let go at once.
struct LockRequest {
  std::mutex mutex;
  enum class State { waiting, taken, failed, abandoned } state = State::waiting;
  int fd = -1;
  int error = 0;
  int pipe[2] = {-1, -1};
  ~LockRequest() {
    if (state != State::taken && fd >= 0) ::close(fd);
    for (const int end : pipe)
      if (end >= 0) ::close(end);
  }
};

void wait_in_kernel(const std::shared_ptr<LockRequest>& request) {
  // Signals are for the threads that wait on the user's behalf.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  int error = 0;
  while (::flock(request->fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  std::lock_guard lock(request->mutex);
  if (request->state == LockRequest::State::abandoned) return;  // the destructor closes the descriptor
  request->state = error == 0 ? LockRequest::State::taken : LockRequest::State::failed;
  request->error = error;
  const char done = 1;
  [[maybe_unused]] const auto n = ::write(request->pipe[1], &done, 1);
}

// "process 4110 (vorlix, stopped)", or "another process" when the system does not say.
std::string lock_holder_text(const std::optional<detail::LockHolder>& holder) {
  if (!holder) return "another process";
  std::vector<std::string> about;
  if (!holder->name.empty()) about.push_back(holder->name);
  if (holder->stopped) about.emplace_back("stopped");
  return "process " + std::to_string(holder->pid) + (about.empty() ? "" : " (" + support::join(about, ", ") + ")");
}

std::string lock_busy_message(const std::string& lock_path, int fd, std::chrono::milliseconds patience) {
  const auto holder = detail::lock_holder(fd);
  std::string way_out = "Let that process finish or end it, then try again.";
  if (holder && holder->stopped) {
    // A stopped process takes no signal but KILL until it is resumed.
    way_out = "Resume that process (fg in its terminal) or end it (kill -KILL " + std::to_string(holder->pid) +
              "), then try again.";
  } else if (holder) {
    way_out = "Let that process finish or end it (kill " + std::to_string(holder->pid) + "), then try again.";
  }
  return "Cannot save the configuration: " + lock_path + " is held by " + lock_holder_text(holder) +
         ", which did not let go within " + support::format_quantity(static_cast<double>(patience.count()) / 1000) +
         " s.\n  " + way_out;
}

// The descriptor holding the exclusive lock on `lock_path`; LockBusy once `options.patience` is over.
int take_lock(const std::string& lock_path, const LockOptions& options) {
  const int fd = open_lock_file(lock_path);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (errno != EWOULDBLOCK && errno != EINTR) {
    const int error = errno;
    ::close(fd);
    errno = error;
    throw_errno("Cannot lock " + lock_path, support::dir_name(lock_path));
  }
  auto request = std::make_shared<LockRequest>();
  request->fd = fd;
  if (::pipe2(request->pipe, O_CLOEXEC) != 0) throw_errno("Cannot lock " + lock_path, support::dir_name(lock_path));
  std::thread(wait_in_kernel, request).detach();

  const bool command = options.who == LockWait::command;
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  const auto deadline = started + options.patience;
  // A lock held for a moment (another run's update check) is no news; a longer wait is.
  const auto notice_at = started + std::chrono::milliseconds(300);
  bool noticed = false;
  struct EndNotice {
    const bool& shown;
    ~EndNotice() {
      if (shown) sys::status_line_message_end();
    }
  } end_notice{noticed};
  const auto give_up = [&] {
    std::lock_guard lock(request->mutex);
    if (request->state == LockRequest::State::waiting) request->state = LockRequest::State::abandoned;
  };
  for (;;) {
    {
      std::lock_guard lock(request->mutex);
      if (request->state == LockRequest::State::taken) return request->fd;
      if (request->state == LockRequest::State::failed) {
        errno = request->error;
        throw_errno("Cannot lock " + lock_path, support::dir_name(lock_path));
      }
    }
    const auto now = clock::now();
    if (command && sys::pending() != sys::PendingSignal::none) {
      give_up();
      sys::throw_if_pending();
    }
    if (now >= deadline) {
      give_up();
      {
        // Taken in the very last moment: keep it.
        std::lock_guard lock(request->mutex);
        if (request->state == LockRequest::State::taken) return request->fd;
      }
      throw LockBusy(lock_busy_message(lock_path, request->fd, options.patience));
    }
    if (command && !noticed && now >= notice_at && options.show_wait) {
      noticed = true;
      sys::status_line_message(STDERR_FILENO, "Waiting for " + lock_path + ", held by " +
                                                  lock_holder_text(detail::lock_holder(request->fd)) + " …");
    }
    const auto until = now < notice_at ? std::min(deadline, notice_at) : deadline;
    const auto left = std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1);
    pollfd fds[2] = {{request->pipe[0], POLLIN, 0}, {command ? sys::wake_fd() : -1, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(left));
  }
}

}  // namespace

DamagedConfig::DamagedConfig(std::string path, std::string reason)
    : support::YamlError(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason)) {}

std::string DamagedConfig::advice() const {
  std::string where = "Correct it in " + path_;
  if (support::starts_with(reason_, "line ")) {
    const std::string number = reason_.substr(5, reason_.find_first_not_of("0123456789", 5) - 5);
    if (!number.empty()) where = "Correct line " + number + " of " + path_;
  }
  return path_ + " cannot be read: " + reason_ + ".\n  " + where +
         ", or move the file aside and start afresh:\n    mv " + shell_word(path_) + " " +
         shell_word(path_ + ".damaged");
}

std::string config_dir(const support::Environment& env) {
  return support::join_path(support::home_directory(env), ".vorlix");
}
std::string config_file(const support::Environment& env) { return support::join_path(config_dir(env), "config.yaml"); }
std::string lock_file(const support::Environment& env) {
  return support::join_path(config_dir(env), ".config.yaml.lock");
}

std::optional<std::string> location_problem(const support::Environment& env) {
  struct stat st {};
  const std::string dir = config_dir(env);
  if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return dir +
           " is a file, but vorlix keeps its settings in a directory of that name. Move that file away "
           "(for example: mv " +
           dir + " " + dir + ".old), then try again.";
  const std::string path = config_file(env);
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return path + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file") +
           ", but vorlix keeps its settings in a file of that name. Move it away, then try again.";
  return std::nullopt;
}

void check_location(const support::Environment& env) {
  if (const auto problem = location_problem(env)) throw_blocked(*problem);
}

namespace {

// The file as it stands: its text (none when there is no file) and its mapping.
struct ConfigFile {
  std::optional<std::string> text;
  Json config = Json::object();
};

ConfigFile read_config_file(const support::Environment& env) {
  const std::string path = config_file(env);
  // Opening a directory "succeeds" and a FIFO blocks, so the place is checked before it is opened.
  if (const auto problem = location_problem(env)) {
    logger().debug("No configuration read: {}", *problem);
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    throw_errno("Cannot read " + path, support::dir_name(path));
  }
  logger().debug("Loading config from {}", path);
  std::stringstream buf;
  buf << in.rdbuf();
  ConfigFile file;
  file.text = buf.str();
  Json doc;
  try {
    doc = support::parse_yaml(*file.text);
  } catch (const support::YamlError& e) {
    throw DamagedConfig(path, e.what());
  }
  if (doc.is_null()) return file;
  if (!doc.is_object()) throw DamagedConfig(path, "the file does not hold a mapping of keys to values");
  file.config = std::move(doc);
  return file;
}

void write_config_text(const support::Environment& env, const std::string& text) {
  check_location(env);
  make_private_dirs(config_dir(env), config_dir(env));
  try {
    support::replace_file(save_target(config_file(env)), text, 0600, "Cannot save");
  } catch (const std::system_error& e) {
    // A full disk or a read-only home is the user's to mend; the file was left as it was.
    throw support::KnownFailure(std::string(e.what()) + "\n  The file was left as it was.");
  }
}

std::string whole_text(const Json& config) { return config.empty() ? std::string() : support::to_yaml_text(config); }

}  // namespace

Json load_config(const support::Environment& env) { return read_config_file(env).config; }

void save_config(const support::Environment& env, const Json& config) { write_config_text(env, whole_text(config)); }

void update_config(const support::Environment& env, const std::function<void(Json&)>& change, const LockOptions& lock) {
  check_location(env);
  // Other vorlix processes (a login in another terminal, their update checks) and this one's update
  // check change the file too: an advisory lock on a file beside it makes each read–change–write
  // whole, so none undoes another.
  make_private_dirs(config_dir(env), config_dir(env));
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }  // closing the descriptor releases the lock
  } unlock{take_lock(lock_file(env), lock)};
  const ConfigFile file = read_config_file(env);
  Json config = file.config;
  change(config);
  // The file is the user's as much as ours: their comments, order and way of writing a value stay,
  // and only the members that changed are rewritten. A text that cannot be edited so is written
  // whole, as this writer puts it.
  const auto edited = file.text ? support::edit_yaml_mapping(*file.text, config) : std::nullopt;
  write_config_text(env, edited ? *edited : whole_text(config));
}

std::optional<std::string> get_api_key(const support::Environment& env) {
  if (auto key = env.value("VORLIX_API_KEY")) return key;
  const Json config = load_config(env);
  auto it = config.find("api_key");
  if (it == config.end() || it->is_null()) return std::nullopt;
  return support::value_text(*it);
}

std::string get_api_url(const support::Environment& env) {
  if (auto url = env.value("VORLIX_API_URL")) return *url;
  const Json config = load_config(env);
  auto it = config.find("api_url");
  if (it != config.end() && !it->is_null()) return support::value_text(*it);
  return std::string(DEFAULT_API_URL);
}

std::optional<std::string> validate_api_url(std::string_view url) {
  const std::string text(url);
  if (!support::starts_with(text, "http://") && !support::starts_with(text, "https://"))
    return "must start with http:// or https://";
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return "holds a blank or a control character";
  }
  if (!support::url_host(text)) return "names no host after the scheme";
  return std::nullopt;
}

namespace {

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

}  // namespace

std::optional<std::string> api_key_problem(std::string_view key) {
  if (key.empty()) return "is empty";
  if (key.size() > MAX_API_KEY_BYTES) return "is longer than " + std::to_string(MAX_API_KEY_BYTES) + " bytes";
  // Tab included: no key holds one, and a pasted key that does was not pasted whole.
  if (has_control_character(key)) return "holds a control character";
  return std::nullopt;
}

KeyInput api_key_from_input(std::string_view input) {
  KeyInput result{support::strip(input.substr(0, input.find('\n'))), std::nullopt};
  result.problem = api_key_problem(result.key);
  if (result.problem) result.key.clear();
  return result;
}

std::vector<std::string> validate_config(const Json& config) {
  std::vector<std::string> warnings;
  if (!config.is_object()) return warnings;
  for (auto it = config.begin(); it != config.end(); ++it) {
    const std::string& key = it.key();
    bool known = false;
    for (auto k : KNOWN_CONFIG_KEYS) known = known || key == k;
    if (known) continue;
    std::string warning = "Unknown config key: '" + key + "'";
    // The closest known key with a ratio of at least 0.5; on a tie, the last in character-code order.
    double best = 0.0;
    std::string match;
    for (auto k : KNOWN_CONFIG_KEYS) {
      const double r = support::gestalt_ratio(k, key);
      if (r < 0.5) continue;
      if (match.empty() || r > best || (r == best && std::string(k) > match)) {
        best = r;
        match = std::string(k);
      }
    }
    if (!match.empty()) warning += " (did you mean '" + match + "'?)";
    warnings.push_back(warning);
  }
  auto url = config.find("api_url");
  if (url != config.end() && url->is_string()) {
    const auto& v = url->get_ref<const std::string&>();
    if (!support::starts_with(v, "http://") && !support::starts_with(v, "https://"))
      warnings.emplace_back("api_url should start with http:// or https://");
  }
  return warnings;
}

}  // namespace vorlix::config
