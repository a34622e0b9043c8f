#include "config/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "logging/log.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/json.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/urls.h"
#include "support/yaml_io.h"

namespace vorlix::config {

using logging::logger;

namespace {

std::mutex g_config_lock;

// The file, its directory or its lock could not be used: a condition of the user's machine, which
// the run reports as a known failure with where to look.
[[noreturn]] void throw_errno(const std::string& what) {
  const std::string reason = std::system_category().message(errno);
  throw support::KnownFailure(what + ": " + reason + "\n  Check the owner and permissions of " + config_dir() +
                              " and of the files in it");
}

[[noreturn]] void throw_blocked(const std::string& problem) {
  throw support::KnownFailure("Cannot save the configuration: " + problem);
}

// Creates `dir` and missing parents; only what is created here gets mode 0700.
void make_private_dirs(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      throw_errno("Cannot create " + dir);
    }
    return;
  }
  const std::string parent = support::dir_name(dir);
  if (!parent.empty() && parent != dir) make_private_dirs(parent);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("Cannot create " + dir);
  // The umask may have taken bits away; it never should have added any, but make it exact.
  ::chmod(dir.c_str(), 0700);
}

}  // namespace

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::string config_dir() { return support::join_path(support::home_directory(), ".vorlix"); }
std::string config_file() { return support::join_path(config_dir(), "config.yaml"); }

std::optional<std::string> location_problem() {
  struct stat st {};
  const std::string dir = config_dir();
  if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return dir + " is a file, but vorlix keeps its settings in a directory of that name. Move that file away "
           "(for example: mv " + dir + " " + dir + ".old), then try again.";
  const std::string path = config_file();
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return path + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file") +
           ", but vorlix keeps its settings in a file of that name. Move it away, then try again.";
  return std::nullopt;
}

Json load_config() {
  const std::string path = config_file();
  // Opening a directory "succeeds" and a FIFO blocks, so the place is checked before it is opened.
  if (const auto problem = location_problem()) {
    logger().debug("No configuration read: {}", *problem);
    return Json::object();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return Json::object();
    throw_errno("Cannot read " + path);
  }
  logger().debug("Loading config from {}", path);
  std::stringstream buf;
  buf << in.rdbuf();
  Json doc;
  try {
    doc = support::parse_yaml(buf.str());
  } catch (const support::YamlError& e) {
    throw support::YamlError(path + ": " + e.what());
  }
  if (doc.is_null()) return Json::object();
  if (!doc.is_object()) throw std::runtime_error("Config file " + path + " does not hold a mapping of keys to values");
  return doc;
}

void save_config(const Json& config) {
  const std::string dir = config_dir();
  const std::string path = config_file();
  if (const auto problem = location_problem()) throw_blocked(*problem);
  make_private_dirs(dir);
  const std::string text = config.empty() ? std::string() : support::to_yaml_text(config);
  support::replace_file(path, text, 0600, "Cannot save");
}

void update_config(const std::function<void(Json&)>& change) {
  std::lock_guard lock(g_config_lock);
  if (const auto problem = location_problem()) throw_blocked(*problem);
  // Other vorlix processes (a login in another terminal, their update checks) change the file too:
  // an advisory lock on a file beside it makes each read–change–write whole, so none undoes another.
  make_private_dirs(config_dir());
  const std::string lock_path = support::join_path(config_dir(), ".config.yaml.lock");
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) throw_errno("Cannot lock " + lock_path);
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }  // closing the descriptor releases the lock
  } unlock{lock_fd};
  while (::flock(lock_fd, LOCK_EX) != 0) {
    if (errno != EINTR) throw_errno("Cannot lock " + lock_path);
  }
  Json config = load_config();
  change(config);
  save_config(config);
}

std::optional<std::string> get_api_key() {
  if (auto env = env_value("VORLIX_API_KEY")) return env;
  const Json config = load_config();
  auto it = config.find("api_key");
  if (it == config.end() || it->is_null()) return std::nullopt;
  return support::value_text(*it);
}

std::string get_api_url() {
  if (auto env = env_value("VORLIX_API_URL")) return *env;
  const Json config = load_config();
  auto it = config.find("api_url");
  if (it != config.end() && !it->is_null()) return support::value_text(*it);
  return std::string(DEFAULT_API_URL);
}

void set_api_key(const std::string& key) {
  update_config([&](Json& c) { c["api_key"] = key; });
}

void set_api_url(const std::string& url) {
  update_config([&](Json& c) { c["api_url"] = url; });
}

std::optional<std::string> validate_api_url(const std::string& url) {
  if (!support::starts_with(url, "http://") && !support::starts_with(url, "https://"))
    return "The API URL must start with http:// or https://: " + url;
  if (!support::url_host(url)) return "The API URL names no host: " + url;
  return std::nullopt;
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
