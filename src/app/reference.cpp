/*
 * Holds two fixed tables, one of exit statuses and one of environment variables, and turns each
 * into a help page. A request enters by topic name, is matched to a page builder, and the builder
 * walks its table, composes a term and a sentence or more per row, and leaves wrapping and columns
 * to the helpers of app/help.h. The tables are built on first use and then shared unchanged by
 * later callers. An empty command list in a row stands for the whole program, and both the page
 * text and the command test depend on that convention.
 */
#include "app/reference.h"

#include <algorithm>

#include "api/client.h"
#include "app/help.h"
#include "shell/exit_codes.h"
#include "support/text.h"

namespace vorlix::app {

namespace {

// Deliberately empty: code_list words an empty list as "every command" and applies_to accepts
// anything for it. Putting a name in here would narrow each row that uses it to that one command.
const std::vector<std::string> EVERY_COMMAND = {};
// Names are written without the leading "vorlix ", because applies_to strips that prefix from the
// command before it compares. The table rows copy these lists, so an edit here reaches each row
// that uses them.
const std::vector<std::string> STEP_COMMANDS = {"submit", "eval contribution", "eval code", "eval repo", "score-repo"};
const std::vector<std::string> SCORING_COMMANDS = {"eval code", "score-repo"};

// Words a command list for the reader: {"eval code", "score-repo"} becomes "eval code,
// score-repo", and an empty list becomes "every command" rather than a blank.
std::string code_list(const std::vector<std::string>& commands) {
  return commands.empty() ? "every command" : support::join(commands, ", ");
}

// A topic's title and its opening paragraph.
std::string topic_head(const std::string& title, const std::string& text, std::size_t width) {
  std::string out = title + "\n\n";
  // Only the paragraph is fitted to the width; the title above it goes out as given, however
  // narrow the terminal. The result ends with a single line break, so a caller that wants a blank
  // line before its list adds another.
  for (const auto& line : wrap_words(text, width)) out += line + "\n";
  return out;
}

// Builds one definition per table row, in table order, with the number as the term. The extra line
// break after the head sets the list off from the paragraph.
std::string exit_codes_topic(std::size_t width) {
  std::string out = topic_head("Exit statuses of vorlix",
                               "Every run ends with one of these; a script can tell them apart. The same table is the "
                               "EXIT STATUS section of vorlix(1).",
                               width) +
                    "\n";
  std::vector<std::pair<std::string, std::string>> items;
  // The meaning must end with its own full stop, since the next sentence is appended directly: "No
  // project found for this repository. Used by: fingerprint, index." Reserved rows skip that
  // sentence, because their empty list would otherwise read as "every command" for a status that
  // no run ends with.
  for (const auto& e : exit_status_table())
    items.emplace_back(std::to_string(e.code),
                       e.reserved ? e.meaning : e.meaning + " Used by: " + code_list(e.commands) + ".");
  return out + render_definitions(items, width);
}

std::string environment_topic(std::size_t width) {
  std::string out = topic_head("Environment variables vorlix reads",
                               "An empty variable counts as unset unless its entry says otherwise. The variables users "
                               "set are the ENVIRONMENT section of vorlix(1).",
                               width);
  // The table is walked twice, first for the users' variables and then for the rest, so each row
  // lands under exactly one heading and keeps its table order there, wherever it stands in the
  // table.
  for (const bool users : {true, false}) {
    // The heading's leading line break makes the blank line after the opening paragraph, which is
    // why topic_head's result is used here without an extra one.
    out += users ? "\nFor users:\n" : "\nFor benchmarks, tests and the program itself:\n";
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& v : environment_table()) {
      if (v.for_users != users) continue;
      std::string text = v.effect;
      // The default is a fragment without a full stop, as one is added here: "3 seconds" gives "
      // Unset: 3 seconds." HOME has an empty default and so gets no such sentence.
      if (!v.default_text.empty()) text += " Unset: " + v.default_text + ".";
      // Unlike the exit status page, an empty list adds nothing here, so a variable that concerns
      // the whole program carries no "Read by" note.
      if (!v.commands.empty()) text += " Read by: " + code_list(v.commands) + ".";
      // Variables that share a row form one term, such as "CI, GITHUB_ACTIONS, GITLAB_CI", with a
      // single description for them all.
      items.emplace_back(support::join(v.names, ", "), text);
    }
    out += render_definitions(items, width);
  }
  return out;
}

}  // namespace

// The returned reference stays valid until the program's static objects are destroyed, so callers
// need not copy the table. Call it after start-up: its rows copy the command lists above, which a
// static initializer in another source file could reach before they are constructed.
const std::vector<ExitStatusEntry>& exit_status_table() {
  using namespace shell;
  // Fields go by position: code, meaning, commands, reserved. Reserved rows must write the empty
  // list to reach the flag, and applies_to returns true for that list, so a reader that picks rows
  // by command has to look at the flag as well.
  static const std::vector<ExitStatusEntry> table = {
      {EXIT_OK,
       "Done, also when there was nothing to do (no commits in the range, nothing found), and --help and "
       "--version.",
       EVERY_COMMAND},
      {EXIT_GENERAL,
       "A service request or git failed, the service rejected the key in the middle of a command, the "
       "configuration file or its lock cannot be used, an error event in a stream (in every output mode), a "
       "stream or request whose connection broke off, a usage error (a mistyped command, option or value, an "
       "invalid --jq expression), a --jq expression that fails on the output, or an unexpected error.",
       EVERY_COMMAND},
      {EXIT_AUTH,
       "No API key is configured; for login, a key the service rejects (nothing is saved).",
       {"login", "add", "contributions", "eval contribution", "eval code", "eval repo", "fingerprint", "index",
        "projects", "score-repo", "status", "submit"}},
      {EXIT_NOT_FOUND, "No project found for this repository.", {"fingerprint", "index"}},
      {EXIT_VALIDATION,
       "Invalid input, refused before anything is sent: no remote and no --project-id, an empty or malformed key, "
       "a URL or setting that is not taken, a listing filter the service does not take, a field --json does not "
       "know; also add, and submit or eval code creating the repository's project, when the service refuses or "
       "fails; projects --delete where nobody can confirm it (no terminal, or CI mode) and no --yes.",
       {"login", "config", "status", "submit", "eval contribution", "eval code", "eval repo", "score-repo",
        "fingerprint", "index", "add", "projects", "contributions"}},
      {EXIT_NETWORK, "Reserved; no run ends with it.", {}, true},
      {EXIT_SERVER, "Reserved; no run ends with it.", {}, true},
      {EXIT_DUPLICATE, "Reserved; no run ends with it.", {}, true},
      {EXIT_NOT_GIT_REPO,
       "Not inside a git work tree, or git cannot be started; add without a URL where no origin remote is found.",
       {"submit", "status", "fingerprint", "add"}},
      {EXIT_SIGINT,
       "Interrupted (Ctrl-C, a stream's interrupt too, in every output mode), or a confirmation declined "
       "(projects --delete).",
       EVERY_COMMAND},
      {EXIT_SIGTERM, "Terminated (SIGTERM).", EVERY_COMMAND},
  };
  return table;
}

const std::vector<VariableEntry>& environment_table() {
  // Fields go by position: names, default, effect, for_users, commands. Default and effect are
  // both strings, so swapping them still compiles and only garbles the help. A row that stops
  // after the effect is for users and for every command; one that limits its commands must spell
  // out for_users first. The retry default is formatted from the client's constant, so the help
  // follows a change there.
  static const std::vector<VariableEntry> table = {
      {{"VORLIX_API_KEY"}, "api_key of the configuration file", "The API key, over the configuration file."},
      {{"VORLIX_API_URL"},
       "api_url of the configuration file, else http://localhost:8000",
       "The service address, over the configuration file."},
      {{"VORLIX_TIMEOUT"},
       "the configuration's timeout, else 60",
       "Seconds each step of a request may wait: connecting, sending, each wait for answer data. A value that is "
       "not a positive number stops the command."},
      {{"VORLIX_MAX_RETRIES"},
       std::to_string(api::DEFAULT_MAX_RETRIES),
       "How many times a request is sent again after a refused connection, a time-out or an answer 429, 500, 502, "
       "503 or 504."},
      {{"VORLIX_UPDATE_URL"},
       "the service's own /releases/vorlix-cli",
       "Where the daily update check asks for the newest release."},
      {{"VORLIX_NO_UPDATE_CHECK"},
       "the check runs at most once a day",
       "Any non-empty value turns the update check off."},
      {{"CI", "GITHUB_ACTIONS", "GITLAB_CI"},
       "CI mode only with --ci",
       "Any non-empty value (false and 0 too) turns CI mode on, as --ci does: no colour, no spinners, no questions, "
       "no update check."},
      {{"NO_COLOR"}, "colours on a terminal", "No colour and no other escape code, unless empty, 0, false, no or off."},
      {{"TERM"}, "a terminal takes escape codes", "The value dumb means no colours, no spinners and no status lines."},
      {{"LC_ALL", "LC_CTYPE", "LANG"},
       "the C locale, which is not UTF-8",
       "The locale; when its character set is not UTF-8, marks, frames and dashes are drawn in ASCII and other "
       "characters beyond ASCII as escapes."},
      {{"SSL_CERT_FILE", "SSL_CERT_DIR"},
       "the system's certificate authorities",
       "A PEM file, or a hashed directory, of the certificate authorities HTTPS requests trust instead."},
      {{"CURL_CA_BUNDLE"},
       "the system's certificate authorities",
       "A PEM file of certificate authorities, as curl's tool reads it; SSL_CERT_FILE wins over it."},
      {{"http_proxy", "https_proxy", "no_proxy"},
       "no proxy",
       "Proxies for requests to the service, as libcurl reads them (also HTTPS_PROXY, ALL_PROXY, NO_PROXY)."},
      {{"HOME"}, "", "Where the configuration directory ~/.vorlix and the shell start-up files are."},
      {{"SHELL"},
       "zsh",
       "The shell vorlix completion serves when none is named (bash, zsh or fish), and whose completion doctor "
       "checks.",
       true,
       {"completion", "doctor"}},
      {{"ZDOTDIR"},
       "the home directory",
       "Where zsh's start-up files are: doctor reads them to tell whether zsh starts its completion system.",
       true,
       {"doctor"}},
      {{"GITHUB_STEP_SUMMARY"},
       "no summary",
       "A file the command appends a Markdown summary of its result to (GitHub Actions sets it for each step).",
       true,
       STEP_COMMANDS},
      {{"VORLIX_IMPORT_COUNT"},
       "one git grep for all file names",
       "With the value per-stem, the file sampler counts imports one file name at a time; with whole-file, it "
       "reads every file git would search itself (both slower; for comparison only).",
       false,
       SCORING_COMMANDS},
      {{"VORLIX_CALLER_SEARCH"},
       "one search for all changed files",
       "With the value per-stem, the files that use a changed file are found with one git grep per file name "
       "(slower; for comparison only).",
       false,
       {"submit"}},
      {{"VORLIX_COMMIT_READING"},
       "one git process for the whole range",
       "With the value per-commit, each commit's figures and diff are read with git processes of its own "
       "(slower; for comparison only).",
       false,
       {"submit"}},
      {{"VORLIX_IGNORE_CHECK"},
       "git is asked about untracked files only",
       "With the value every-path, git is asked whether it ignores each scanned file, tracked ones too (slower; "
       "for comparison only).",
       false,
       SCORING_COMMANDS},
      {{"VORLIX_SCAN"},
       "each directory is read from its open descriptor",
       "With the value by-path, every scanned file is reached by its whole path and its place in the tree found "
       "again for the ignore check (slower; for comparison only).",
       false,
       SCORING_COMMANDS},
      {{"VORLIX_TEST_POLL_SECONDS"},
       "3 seconds",
       "For tests only: a shorter wait between two polls.",
       false,
       {"eval contribution"}},
      {{"VORLIX_TEST_RETRY_SECONDS"},
       "the wait the service or the back-off asks for",
       "For tests only: the longest a wait before a retry lasts (it can only shorten the wait).",
       false},
      {{"_VORLIX_COMPLETE"},
       "a normal run",
       "Set by the shell completion scripts to ask for completions; not for users.",
       false},
  };
  return table;
}

bool applies_to(const std::vector<std::string>& commands, const std::string& command) {
  if (commands.empty()) return true;
  // The prefix counts only at the very start, and its blank is part of it: "vorlix eval code"
  // becomes "eval code", while plain "vorlix" stays whole and so matches only lists that are empty
  // or name it.
  const std::string words = command.rfind("vorlix ", 0) == 0 ? command.substr(7) : command;
  // Whole names are compared, so "eval" does not match an entry for "eval code".
  return std::find(commands.begin(), commands.end(), words) != commands.end();
}

// These names must stay in step with the comparisons in help_topic: one added only here would be
// listed and then answered with nullopt.
std::vector<std::string> help_topic_names() { return {"exit-codes", "environment"}; }

// Names are compared exactly, case included, and the page is composed afresh for the given width
// on each call.
std::optional<std::string> help_topic(const std::string& name, std::size_t width) {
  if (name == "exit-codes") return exit_codes_topic(width);
  if (name == "environment") return environment_topic(width);
  return std::nullopt;
}

}  // namespace vorlix::app
