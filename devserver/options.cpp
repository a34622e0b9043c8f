#include "options.h"

#include <CLI/CLI.hpp>

namespace vorlix::devserver {

const char* devserver_description() {
  return "Local stand-in for the Vorlix service: serves the API on 127.0.0.1 from memory, with a "
         "deterministic evaluation derived from hashes. Not the real service.";
}

void add_devserver_options(CLI::App& app, DevserverOptions& o) {
  app.description(devserver_description());
  app.add_option("--port", o.port, "Port on 127.0.0.1 (0 picks a free one)")->capture_default_str()->check(CLI::Range(0, 65535));
  app.add_option("--port-file", o.port_file, "Write the port to this file once listening");
  app.add_option("--api-key", o.keys,
                 std::string("An API key to accept (repeatable); default: the keys in ") + KEYS_VARIABLE +
                     " (comma-separated), else the development key");
  app.add_option("--pace-ms", o.pace_ms, "Milliseconds between the events of a stream")->capture_default_str()->check(CLI::NonNegativeNumber);
  app.add_option("--read-timeout-ms", o.read_timeout_ms,
                 "Milliseconds a connection may stay silent, within a request or between two, before it is closed")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600000));
  app.add_option("--request-timeout-ms", o.request_timeout_ms,
                 "Milliseconds a request may take to arrive whole (its head and body) before the connection is closed")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600000));
  app.add_flag("--no-seed", o.no_seed, "Start without the two demo projects");
  app.add_flag("--control", o.control, "Enable the control interface for tests under /_devserver/");
  app.add_flag("-q,--quiet", o.quiet, "Do not log requests");
  app.add_option("--release-version", o.release_version,
                 "The newest release of the client that GET /releases/vorlix-cli announces")
      ->capture_default_str();
  auto* cert_option =
      app.add_option("--tls-cert", o.tls_cert, "Serve HTTPS with this PEM certificate (chain); needs --tls-key")
          ->check(CLI::ExistingFile);
  auto* key_option = app.add_option("--tls-key", o.tls_key, "The PEM private key of --tls-cert")->check(CLI::ExistingFile);
  cert_option->needs(key_option);
  key_option->needs(cert_option);
}

std::optional<int> parse_devserver_options(int argc, char** argv, DevserverOptions& options) {
  CLI::App app("", "vorlix-devserver");
  add_devserver_options(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return std::nullopt;
}

}  // namespace vorlix::devserver
