// The stand-in's command line as data bound to one struct, so that its manual page is generated
// from the same parser tree that `vorlix-devserver --help` prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vorlix::devserver {

inline constexpr const char* KEYS_VARIABLE = "VORLIX_DEVSERVER_API_KEYS";
// The development key the stand-in accepts when it is given none (the README shows it).
inline constexpr const char* DEFAULT_DEV_KEY = "vorlix-dev-key";

struct DevserverOptions {
  int port = 8000;
  std::string port_file;
  std::vector<std::string> keys;
  int pace_ms = 350;
  bool no_seed = false;
  bool control = false;
  bool quiet = false;
  std::string release_version;
  std::string tls_cert;  // HTTPS with this certificate and key; plain HTTP when empty
  std::string tls_key;
  // How long a connection may stay silent, in the middle of a request or between two. A client on
  // the loopback sends a request at once; one that stops half-way or goes idle is let go quickly.
  int read_timeout_ms = 2000;
  // How long one request may take to arrive whole, however steadily it trickles in.
  int request_timeout_ms = 10000;
};

// The parser of `vorlix-devserver`, its values going to `options`; --version prints `version`.
void add_devserver_options(CLI::App& app, DevserverOptions& options, const std::string& version);
// Parses the program's arguments into `options`. When the run ends there (--help, --version, a
// usage error), what the parser printed is out and the exit status is returned.
std::optional<int> parse_devserver_options(int argc, char** argv, DevserverOptions& options,
                                           const std::string& version);
// Its one-paragraph description.
const char* devserver_description();

}  // namespace vorlix::devserver
