/*
 * Declares the command line on a CLI11 parser and fills a DevserverOptions from it. Options are
 * bound by reference to its fields, so the values held before the parse are the defaults, and the
 * struct must outlive the parser's use. DevserverHelp shapes the help text from the same
 * declarations. parse_devserver_options runs it all and turns an early end into an exit code for
 * the caller.
 */
#include "options.h"

#include <CLI/CLI.hpp>

namespace vorlix::devserver {

const char* devserver_description() {
  return "Local stand-in for the Vorlix service: serves the API on 127.0.0.1 from memory, with a "
         "deterministic evaluation derived from hashes. Not the real service.";
}

namespace {

// Values named by what they are and defaults in words, as the client's help shows them, without
// the parser's type labels and checks ("INT:INT in [0 - 65535]=8000").
class DevserverHelp : public CLI::Formatter {
 public:
  // A flag takes no value and shows none. Otherwise the type name is cut at its first colon, where
  // CLI11 appends the checks: "INT:INT in [0 - 65535]" gives <INT>, and "port", having no colon,
  // gives <port>.
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_items_expected_max() == 0) return {};
    std::string name = opt->get_type_name();
    return " <" + name.substr(0, name.find(':')) + ">";
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    const std::string shown = opt->get_default_str();
    return opt->get_description() + (shown.empty() ? "" : " (default: " + shown + ")");
  }
};

// A range check that adds nothing to the value's name in help.
CLI::Range unlabelled_range(int low, int high) {
  // Both ends are allowed: with 0 and 65535, a port of 65535 passes and 65536 is refused.
  CLI::Range range(low, high);
  range.description("");
  return range;
}

}  // namespace

void add_devserver_options(CLI::App& app, DevserverOptions& o, const std::string& version) {
  app.description(devserver_description());
  app.formatter(std::make_shared<DevserverHelp>());
  app.set_version_flag("--version", "vorlix-devserver " + version, "Show the version and exit.");
  app.set_help_flag("-h,--help", "Show this message and exit.");
  app.add_option("--port", o.port, "Port on 127.0.0.1 (0 picks a free one)")
      ->capture_default_str()
      ->check(unlabelled_range(0, 65535))
      ->type_name("port");
  app.add_option("--port-file", o.port_file, "Write the port to this file once listening")->type_name("file");
  // The fallback is only described here; the caller applies it when the list is still empty after
  // the parse, so this text must keep to the order used there.
  app.add_option("--api-key", o.keys,
                 std::string("An API key to accept (repeatable); default: the keys in ") + KEYS_VARIABLE +
                     " (comma-separated), else the development key " + DEFAULT_DEV_KEY)
      ->type_name("key");
  app.add_option("--pace-ms", o.pace_ms, "Milliseconds between the events of a stream")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber.description(""))
      ->type_name("ms");
  // Zero is refused and an hour is the most. The caller rounds the wait between two requests up to
  // whole seconds: 1500 becomes 2.
  app.add_option("--read-timeout-ms", o.read_timeout_ms,
                 "Milliseconds a connection may stay silent, within a request or between two, before it is closed")
      ->capture_default_str()
      ->check(unlabelled_range(1, 3600000))
      ->type_name("ms");
  app.add_option("--request-timeout-ms", o.request_timeout_ms,
                 "Milliseconds a request may take to arrive whole (its head and body) before the connection is closed")
      ->capture_default_str()
      ->check(unlabelled_range(1, 3600000))
      ->type_name("ms");
  app.add_flag("--no-seed", o.no_seed, "Start without the two demo projects");
  app.add_flag("--control", o.control, "Enable the control interface for tests under /_devserver/");
  app.add_flag("-q,--quiet", o.quiet, "Do not log requests");
  app.add_option("--release-version", o.release_version,
                 "The newest release of the client that GET /releases/vorlix-cli announces")
      ->capture_default_str()
      ->type_name("version");
  auto* cert_option =
      app.add_option("--tls-cert", o.tls_cert, "Serve HTTPS with this PEM certificate (chain); needs --tls-key")
          ->check(CLI::ExistingFile.description(""))
          ->type_name("file");
  auto* key_option = app.add_option("--tls-key", o.tls_key, "The PEM private key of --tls-cert")
                         ->check(CLI::ExistingFile.description(""))
                         ->type_name("file");
  // Either option alone fails the parse, so the caller need only look at the certificate to choose
  // between HTTP and HTTPS.
  cert_option->needs(key_option);
  key_option->needs(cert_option);
}

std::optional<int> parse_devserver_options(int argc, char** argv, DevserverOptions& options,
                                           const std::string& version) {
  CLI::App app("", "vorlix-devserver");
  add_devserver_options(app, options, version);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Requests for help or the version arrive as exceptions too: exit prints their text and
    // returns 0, while a real error gives a message and a nonzero code.
    return app.exit(e);
  }
  return std::nullopt;
}

}  // namespace vorlix::devserver
