// The local stand-in service for a test: started on a free port with its control interface on,
// scripted per method and path, and its log of received requests read back. Every network test
// goes through it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "test_support.h"

namespace vorlix::sys {
class Process;
}

namespace vorlix::testing {

using support::Json;

struct DevServerOptions {
  std::vector<std::string> api_keys = {"test-key"};
  int pace_ms = 0;
  bool seed = false;       // the two demo projects
  bool control = true;     // the control interface (script, requests, reset)
  std::string tls_cert{};  // PEM files: serve HTTPS (the URL is then "https://127.0.0.1:<port>")
  std::string tls_key{};
  int read_timeout_ms = 0;     // 0: the stand-in's own
  int request_timeout_ms = 0;  // 0: the stand-in's own
};

class DevServer {
 public:
  static constexpr const char* API_KEY = "test-key";

  explicit DevServer(const DevServerOptions& options = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with a certificate)
  const std::string& url() const { return url_; }

  // Queues scripted answers (objects as the stand-in's control interface reads them: status,
  // headers, json or body, delay_ms, hang, events, end) for one method and path as sent.
  // An answer nothing asked for is a check that never ran: a test that leaves one fails when the
  // server is reset or stops, unless it said it would with leaves_unused.
  void script(const std::string& method, const std::string& path, const std::vector<Json>& answers);
  // Until the next reset, answers scripted for this method and path may be left unused, for the
  // reason given (a run that must stop before it asks for them).
  void leaves_unused(const std::string& method, const std::string& path, const std::string& reason);
  // Every request received so far: [{"method", "path", "query", "headers", "body", "peer_port"}, …].
  Json requests() const;
  // Scripts, log and state back to the start; waits and hanging answers end. Fails the test for
  // the scripted answers left unused.
  void reset();
  // Ends the server now (SIGTERM, then waits).
  void stop();

 private:
  Json control(const std::string& method, const std::string& path, const Json& body) const;
  // A test failure for each method and path whose scripted answers were not all asked for.
  void check_scripts_used();

  // Requests to the loopback server never go through a proxy the environment may name.
  ScopedEnv no_proxy_{"no_proxy", "127.0.0.1,localhost"};
  TempDir dir_;
  std::unique_ptr<sys::Process> process_;
  int port_ = 0;
  std::string url_;
  bool control_ = true;
  bool scripted_ = false;  // since the start or the last reset
  std::map<std::pair<std::string, std::string>, std::string> may_leave_unused_;
};

// A loopback port on which nothing listens at the moment of the call.
int unused_port();

// Environment entries for run_vorlix that point the binary at `server` with its key.
std::map<std::string, std::optional<std::string>> client_env(const DevServer& server);

// Runs vorlix in `cwd` against `server`, with `env` set (or removed) on top of client_env.
RunResult run_against(const DevServer& server, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env = {}, const std::string& cwd = {});

// Runs vorlix against `server` on a pseudo-terminal whose TERM is dumb: a table laid out as a
// terminal gets it, with no escape codes to spell out in the expected text.
RunResult run_on_dumb_terminal(const DevServer& server, const std::vector<std::string>& args);

// Scripted stream events ({"event", "data"}) as `-o json` prints them: one object per event, its
// type first under `event`, then the data members.
std::string events_as_json_lines(const std::vector<Json>& events);

}  // namespace vorlix::testing
