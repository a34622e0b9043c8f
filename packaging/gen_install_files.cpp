// Writes what an installation holds besides the programs, into OUTPUT_DIR/man and
// OUTPUT_DIR/completion: the manual pages of vorlix and vorlix-devserver, from the same parser
// trees the programs build (vorlix(1) with the global options and the command list, one page per
// command, vorlix-devserver(1)), and the completion files for bash, zsh and fish, which are the
// scripts the program prints itself. Run by the build; its output is what gets installed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/client.h"
#include "app/cli.h"
#include "commands/completion_scripts.h"
#include "commands/step_summary.h"
#include "manpage.h"
#include "options.h"
#include "shell/exit_codes.h"
#include "update/update_check.h"

namespace {

using vorlix::manpage::Entry;
using vorlix::manpage::Page;
using vorlix::manpage::Section;

// Every variable the program reads. A test compares this list with the sources.
const std::vector<Entry>& environment() {
  static const std::vector<Entry> items = {
      {"VORLIX_API_KEY", "The API key; overrides api_key of the configuration file. Empty counts as unset."},
      {"VORLIX_API_URL", "The service address; overrides api_url of the configuration file."},
      {"VORLIX_TIMEOUT", "Seconds each step of a request may wait (connecting, sending, each wait for answer data); "
                         "else the configuration's timeout, else 60."},
      {"VORLIX_MAX_RETRIES", "How many times a request is sent again after a refused connection, a time-out or "
                             "an answer 429, 500, 502, 503 or 504; default " +
                                 std::to_string(vorlix::api::DEFAULT_MAX_RETRIES) + "."},
      {"NO_COLOR", "Turns colours off unless empty, 0, false, no or off."},
      {"CI, GITHUB_ACTIONS, GITLAB_CI", "Any non-empty value turns CI mode on (as --ci does) and the update check off."},
      {"VORLIX_NO_UPDATE_CHECK", "Any non-empty value turns the daily update check off."},
      {vorlix::update::UPDATE_URL_VARIABLE, "Where the update check asks for the newest release; by default the "
                                            "service's own /releases/vorlix-cli."},
      {"SSL_CERT_FILE", "A PEM file of certificate authorities that HTTPS requests trust instead of the system's."},
      {"CURL_CA_BUNDLE", "A PEM file of certificate authorities, as curl's tool reads it; SSL_CERT_FILE wins over it."},
      {"SSL_CERT_DIR", "A hashed directory of certificate authorities that HTTPS requests trust instead of the "
                       "system's."},
      {"TERM", "The value dumb means no colours, no spinners and no status lines."},
      {"HOME", "Where the configuration directory ~/.vorlix and the shell start-up files are."},
      {"SHELL", "The shell that vorlix completion serves when none is named (bash, zsh or fish; else zsh), and "
                "whose completion doctor checks."},
      {"ZDOTDIR", "Where zsh's start-up files are, else the home directory: doctor reads them to tell whether zsh "
                  "starts its completion system."},
      {vorlix::commands::STEP_SUMMARY_VARIABLE,
       "A file that submit, eval code, eval contribution and eval repo append a Markdown summary of their result "
       "to (GitHub Actions sets it for each step)."},
      {"_VORLIX_COMPLETE", "Set by the shell completion scripts to ask vorlix for completions; not for users."},
      {"VORLIX_IMPORT_COUNT", "With the value per-stem, the file sampler counts imports one file name at a time; "
                              "with whole-file, it reads every file git would search itself (both slower; for "
                              "comparison only)."},
      {"VORLIX_CALLER_SEARCH", "With the value per-stem, submit finds the files that use a changed file with one "
                               "git grep per file name (slower; for comparison only)."},
      {"VORLIX_COMMIT_READING", "With the value per-commit, submit reads each commit's figures and diff with "
                                "git processes of its own (slower; for comparison only)."},
      {"VORLIX_IGNORE_CHECK", "With the value every-path, eval code asks git whether it ignores each scanned file, "
                              "tracked ones too (slower; for comparison only)."},
      {"VORLIX_SCAN", "With the value by-path, eval code reaches every scanned file by its whole path and "
                      "finds its place in the tree again for the ignore check (slower; for comparison only)."},
      {"VORLIX_TEST_POLL_SECONDS", "For tests only: a shorter wait between two polls of eval contribution."},
      {"VORLIX_TEST_RETRY_SECONDS", "For tests only: the longest a wait before a retry lasts (it can only "
                                    "shorten the wait)."},
      {"http_proxy, https_proxy, no_proxy", "Proxies for requests to the service, as curl reads them "
                                            "(also HTTPS_PROXY, ALL_PROXY, NO_PROXY)."},
  };
  return items;
}

std::vector<Entry> exit_statuses() {
  using namespace vorlix::shell;
  const auto n = [](int code) { return std::to_string(code); };
  return {
      {n(EXIT_OK), "Done (also: nothing to do, --help, --version)."},
      {n(EXIT_GENERAL), "A service request or git failed, or an unexpected error (usage errors included)."},
      {n(EXIT_AUTH), "No API key configured."},
      {n(EXIT_NOT_FOUND), "No project found for this repository."},
      {n(EXIT_VALIDATION), "Invalid input (for example no remote and no --project-id)."},
      {n(EXIT_NOT_GIT_REPO), "Not inside a git work tree."},
      {n(EXIT_SIGINT), "Interrupted (Ctrl-C), or a confirmation declined."},
      {n(EXIT_SIGTERM), "Terminated (SIGTERM)."},
  };
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "vorlix-gen-install-files: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

bool write_page(const std::string& dir, const std::string& name, const std::string& text) {
  return write_file(dir + "/man/" + name + ".1", text);
}

// Every command below `app`, depth first, with the words that reach it.
void collect(const CLI::App& app, const std::string& words, std::vector<std::pair<const CLI::App*, std::string>>& out) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    const std::string path = words + " " + sub->get_name();
    out.emplace_back(sub, path);
    collect(*sub, path, out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlix-gen-install-files OUTPUT_DIR VERSION\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string version = argv[2];
  namespace manpage = vorlix::manpage;

  vorlix::app::RootCommand root = vorlix::app::build_root(vorlix::app::builtin_commands());
  std::vector<std::pair<const CLI::App*, std::string>> commands;
  collect(*root.app, "vorlix", commands);

  Page main_page{.name = "vorlix", .command = "vorlix", .version = version};
  main_page.description =
      ".PP\nvorlix is the command-line client of the Vorlix evaluation service. Run it in a terminal or a CI "
      "job, inside a git working copy: it submits commits as contributions and shows their evaluation as it "
      "streams back, scores files by their present content, and manages projects, contributions, the API key "
      "and its own setup.\n.PP\nGlobal options go before the command name or after it, also between a "
      "group and its subcommand; a command's own option of the same name wins there (index \\-o is the file "
      "to write). Each command has its own page "
      "and its own \\fB\\-\\-help\\fR. Standard output carries the results and the lines that report "
      "them (such as Submitting N commit(s)...); warnings, errors and the log go to standard error.\n";
  main_page.before_examples = {
      {"ENVIRONMENT", manpage::entries(environment())},
      {"FILES", manpage::entries({{"~/.vorlix/config.yaml",
                                   "The configuration: api_key, api_url, timeout and last_update_check. Written "
                                   "atomically with mode 0600 in a directory of mode 0700."}})},
      {"EXIT STATUS", manpage::entries(exit_statuses()) + ".PP\n5, 6 and 7 are reserved.\n"},
  };
  main_page.examples = {
      "vorlix login                  # save your API key (asked without echo)",
      "vorlix status                 # this working copy's project and your recent contributions",
      "vorlix submit HEAD~3..HEAD    # submit the commits since HEAD~3 and watch them being evaluated",
      "vorlix -o json contributions  # your contributions as JSON",
      "vorlix doctor                 # check the setup",
  };
  for (const auto& [app, words] : commands)
    if (app->get_parent() == root.app.get()) main_page.see_also.push_back(manpage::page_name(words));
  main_page.see_also.push_back("vorlix-devserver");
  bool ok = write_page(dir, "vorlix", manpage::render(*root.app, main_page));

  for (const auto& [app, words] : commands) {
    Page page{.name = manpage::page_name(words), .command = words, .version = version};
    page.see_also.push_back("vorlix");
    if (app->get_parent() != root.app.get())
      page.see_also.push_back(manpage::page_name(words.substr(0, words.rfind(' '))));
    ok = write_page(dir, page.name, manpage::render(*app, page)) && ok;
  }

  CLI::App devserver("", "vorlix-devserver");
  vorlix::devserver::DevserverOptions options;
  vorlix::devserver::add_devserver_options(devserver, options, version);
  Page devserver_page{.name = "vorlix-devserver", .command = "vorlix-devserver", .version = version,
                      .summary = "local stand-in for the Vorlix evaluation service"};
  devserver_page.before_examples = {
      {"ENVIRONMENT",
       manpage::entries({{vorlix::devserver::KEYS_VARIABLE,
                          std::string("API keys to accept, comma-separated, when no --api-key is given; else only "
                                      "the development key ") +
                              vorlix::devserver::DEFAULT_DEV_KEY + "."}})},
      {"NOTES", ".PP\nThe stand-in evaluates nothing: its scores are derived from hashes of what it is sent. It "
                "is meant for trying the client offline and for tests, never as the evaluation service.\n"},
  };
  devserver_page.examples = {
      "vorlix-devserver &                                   # listen on 127.0.0.1:8000",
      "VORLIX_API_URL=http://127.0.0.1:8000 VORLIX_API_KEY=vorlix-dev-key vorlix projects",
  };
  devserver_page.see_also = {"vorlix"};
  ok = write_page(dir, "vorlix-devserver", manpage::render(devserver, devserver_page)) && ok;

  // bash-completion and fish load these on the first completion of `vorlix`; zsh autoloads _vorlix.
  using vorlix::commands::completion_script;
  ok = write_file(dir + "/completion/vorlix.bash", completion_script("bash")) && ok;
  ok = write_file(dir + "/completion/_vorlix", completion_script("zsh")) && ok;
  ok = write_file(dir + "/completion/vorlix.fish", completion_script("fish")) && ok;
  return ok ? 0 : 1;
}
