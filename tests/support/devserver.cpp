#include "devserver.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "net/http.h"
#include "support/text.h"
#include "sys/process.h"

namespace vorlix::testing {

DevServer::DevServer(const DevServerOptions& options) {
  // The test process talks to the stand-in itself (its control interface, the tests' own requests),
  // as the program does after its first request has loaded libcurl. Only such processes load it.
  net::init_library();
  // The child picks its own port (--port 0) and reports it through this file, so tests running
  // side by side need not agree on numbers.
  const std::string port_file = dir_ / "port";
  std::vector<std::string> argv = {binary_path("devserver/vorlix-devserver"),
                                   "--port",
                                   "0",
                                   "--port-file",
                                   port_file,
                                   "--quiet",
                                   "--pace-ms",
                                   std::to_string(options.pace_ms)};
  control_ = options.control;
  if (options.control) argv.push_back("--control");
  if (!options.seed) argv.push_back("--no-seed");
  if (options.read_timeout_ms > 0)
    argv.insert(argv.end(), {"--read-timeout-ms", std::to_string(options.read_timeout_ms)});
  if (options.request_timeout_ms > 0)
    argv.insert(argv.end(), {"--request-timeout-ms", std::to_string(options.request_timeout_ms)});
  if (!options.tls_cert.empty())
    argv.insert(argv.end(), {"--tls-cert", options.tls_cert, "--tls-key", options.tls_key});
  for (const auto& key : options.api_keys) {
    argv.push_back("--api-key");
    argv.push_back(key);
  }
  sys::ProcessOptions po;
  // An entry without a value stands for removal, so keys set in the developer's shell do not join
  // those in options.api_keys.
  po.env["VORLIX_DEVSERVER_API_KEYS"] = std::nullopt;
  process_ = std::make_unique<sys::Process>(argv, po);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The file's appearance is the sign that the child is up: polled every 5 ms, given up after 20
  // seconds.
  while (!file_exists(port_file)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("vorlix-devserver did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  port_ = std::stoi(read_file(port_file));
  url_ = (options.tls_cert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_);
}

// An exception leaving a destructor would end the whole test program, so a failed stop is recorded
// as a test failure instead.
DevServer::~DevServer() {
  try {
    stop();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "The stand-in did not stop: " << e.what();
  }
}

// The scripts are checked first because the check needs a living server. Dropping process_ at the
// end makes a second call return at once, as when the destructor follows an explicit stop().
void DevServer::stop() {
  if (!process_) return;
  check_scripts_used();
  process_->send_signal(SIGTERM);
  process_->wait_for(10);
  process_.reset();
}

// Opens a session for each call, with a neutral environment so the test's own settings play no
// part. A null body sends none, and any status but 200 throws with the answer's text.
Json DevServer::control(const std::string& method, const std::string& path, const Json& body) const {
  net::Session session(10, neutral_environment());
  net::Request request;
  request.method = method;
  request.url = url_ + path;
  if (!body.is_null()) request.body = body.dump();
  // Without a type libcurl calls the body a form, which the server caps at 8 KiB.
  request.headers.emplace_back("Content-Type", "application/json");
  const net::Response response = session.perform(request);
  if (response.status != 200)
    throw std::runtime_error("control " + path + " answered " + std::to_string(response.status) + ": " + response.body);
  return support::parse_json(response.body);
}

void DevServer::script(const std::string& method, const std::string& path, const std::vector<Json>& answers) {
  control("POST", "/_devserver/script", Json{{"method", method}, {"path", path}, {"answers", answers}});
  scripted_ = true;
}

void DevServer::leaves_unused(const std::string& method, const std::string& path, const std::string& reason) {
  if (reason.empty()) throw std::invalid_argument("leaves_unused needs the reason the answers go unused");
  // The method is upper-cased to match the key looked up in check_scripts_used(): "get" here
  // excuses an entry reported as "GET". A second call for the same pair replaces the reason.
  may_leave_unused_[{support::ascii_upper(method), path}] = reason;
}

void DevServer::check_scripts_used() {
  // Without scripts there is nothing to ask (nor, on HTTPS, an authority the test process trusts).
  if (!control_ || !process_ || !scripted_) return;
  Json left;
  try {
    // A failed query is reported, not thrown, so stop() still goes on to end the child.
    left = control("GET", "/_devserver/script", nullptr);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "Cannot ask the stand-in for the scripted answers left unused: " << e.what();
    return;
  }
  for (const auto& entry : left) {
    const std::pair<std::string, std::string> key{entry["method"], entry["path"]};
    if (may_leave_unused_.count(key) == 0)
      ADD_FAILURE() << entry["left"] << " scripted answer(s) for " << key.first << " " << key.second
                    << " never asked for: the check they were scripted for did not happen";
  }
}

Json DevServer::requests() const { return control("GET", "/_devserver/requests", nullptr); }

void DevServer::reset() {
  // Must come before the reset, which discards the leftover answers this looks for, and before the
  // excuses are cleared.
  check_scripts_used();
  scripted_ = false;
  may_leave_unused_.clear();
  control("POST", "/_devserver/reset", Json::object());
}

int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then tells which one it took.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::map<std::string, std::optional<std::string>> client_env(const DevServer& server) {
  return {{"VORLIX_API_URL", server.url()}, {"VORLIX_API_KEY", std::string(DevServer::API_KEY)}};
}

RunResult run_against(const DevServer& server, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd) {
  RunOptions o;
  o.cwd = cwd;
  o.env = client_env(server);
  // Applied after client_env, so a caller's entry wins: passing VORLIX_API_KEY replaces the
  // server's key.
  for (const auto& [k, v] : env) o.env[k] = v;
  return run_vorlix(args, o);
}

RunResult run_on_dumb_terminal(const DevServer& server, const std::vector<std::string>& args) {
  RunOptions o;
  o.env = client_env(server);
  o.env["TERM"] = "dumb";
  return run_in_pty(args, o);
}

std::string events_as_json_lines(const std::vector<Json>& events) {
  std::string out;
  for (const auto& e : events) {
    Json object{{"event", e["event"]}};
    // Lifts the data members to the top level: event "done" with data {"n": 1} becomes one object
    // holding event "done" and n 1.
    for (const auto& [k, v] : e["data"].items()) object[k] = v;
    out += support::to_json_text(object) + "\n";
  }
  return out;
}

}  // namespace vorlix::testing
