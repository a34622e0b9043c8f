// Writes what an installation holds besides the programs, into OUTPUT_DIR/man and
// OUTPUT_DIR/completion: the manual pages of vorlix and vorlix-devserver, from the same parser
// trees the programs build (vorlix(1) with the global options and the command list, one page per
// command, vorlix-devserver(1)), and the completion files for bash, zsh and fish, which are the
// scripts the program prints itself. Run by the build; its output is what gets installed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/reference.h"
#include "commands/completion_scripts.h"
#include "manpage.h"
#include "options.h"
#include "support/text.h"

namespace {

namespace manpage = vorlix::manpage;
using vorlix::manpage::Entry;
using vorlix::manpage::Page;
using vorlix::manpage::Section;

// What each command does, what it reads and what it sends, as its page's DESCRIPTION says it.
const std::map<std::string, std::string>& descriptions() {
  // The keys are the full words of a command as collect() builds them, such as "vorlix eval code",
  // so a renamed or moved command needs its key changed here too. A command without a key still
  // gets a page, only without this text. The values are plain text: main() passes them through
  // manpage::escape, so no roff markup belongs in them. The map is built once, on the first call.
  static const std::map<std::string, std::string> items = {
      {"vorlix login",
       "Checks the API key with the service by listing your projects, then saves it, and with --url the "
       "service address, in the configuration file. A key the service rejects is not saved; one that could not "
       "be checked is saved with a warning. Without --key it asks for the key on the terminal, without echo. "
       "It reads the key from --key, from standard input with --key -, or from the question; it sends the key "
       "in the request that lists your projects, and nothing else."},
      {"vorlix logout",
       "Removes api_key from the configuration file and keeps every other setting. It sends nothing. A key "
       "given in VORLIX_API_KEY is not touched and still applies, and logout says so."},
      {"vorlix config",
       "Shows and changes the settings of the configuration file: the service address and the time-out. "
       "It sends nothing."},
      {"vorlix config list",
       "Prints every setting with its value in force and where it comes from: a variable, the file or the "
       "default. The key shows only its last four characters. It sends nothing."},
      {"vorlix config get", "Prints the value in force of one setting. It sends nothing."},
      {"vorlix config set",
       "Saves one setting in the configuration file, changing nothing else in it, under the lock every change "
       "takes. A bad name or value ends with status 4 and changes nothing. It sends nothing."},
      {"vorlix config unset",
       "Removes one setting from the configuration file; its default applies again. It sends nothing."},
      {"vorlix status",
       "Shows this working copy's remote, branch and the project the service knows for the remote, with your "
       "five most recent contributions. It reads the remote and branch with git and sends the remote's URL to "
       "look the project up; without a remote it sends nothing."},
      {"vorlix submit",
       "Reads the commits of a range with git (message, author, dates, line counts, changed files) and sends "
       "them as contributions to the project the service knows for the origin remote, creating it from the "
       "remote when there is none. For a project in evaluation mode full, or with --full-context, each commit "
       "also carries its diff and a bundle of related files of the repository. Up to 10 commits are evaluated "
       "live and their scores stream back; longer ranges go in consecutive requests. --dry-run shows what would "
       "be sent and sends nothing."},
      {"vorlix eval",
       "Groups the evaluations: of a contribution already submitted, of files by their present content, "
       "and of a remote repository."},
      {"vorlix eval contribution",
       "Asks the service to evaluate a contribution that exists already, by its ID, and follows the evaluation "
       "as it streams back, or polls for it. It sends the ID and nothing of the working copy."},
      {"vorlix eval code",
       "Scores files and directories by their present content. It reads the targets, leaves out what git "
       "ignores, chooses files by priority within a token budget that grows with the repository, and sends the "
       "chosen contents in batches, one request each; the scores of the batches add up to one result. "
       "--dry-run shows what would be sent and sends nothing."},
      {"vorlix score-repo",
       "The older name of vorlix eval code, which it runs with the same options; it prints a deprecation "
       "note on standard error."},
      {"vorlix eval repo",
       "Asks the service to clone and evaluate a repository by its https:// URL. It sends the URL and the "
       "category, nothing of the working copy, and shows the result, or with --watch the progress as it comes."},
      {"vorlix projects",
       "Lists your projects, or creates (--create) or deletes (--delete) one. A deletion asks for confirmation "
       "on a terminal. It sends the filters, the new project's name or the ID to delete."},
      {"vorlix contributions",
       "Lists your contributions with their units, scores and age, filtered by status, project or date. It "
       "sends the filters and nothing of the working copy."},
      {"vorlix add",
       "Creates the project of a repository URL (by default this working copy's origin remote), or links the "
       "project that exists for it. A typed URL is checked before anything is sent. It sends the URL and a "
       "name derived from it."},
      {"vorlix fingerprint",
       "Counts the repository's lines and files by file extension and top-level directory, its commits and "
       "contributors, and stores these figures on the project. It reads the working tree's regular files and "
       "git's history, and sends the figures only, never file contents. --dry-run only shows them."},
      {"vorlix index",
       "Writes the project's evaluation index, as the service sends it, to VORLIX.md (or the file -o names, or "
       "standard output). It sends the remote's URL to find the project and asks for its index."},
      {"vorlix doctor",
       "Runs ten checks of the set-up and prints each as it completes: libcurl, git, the working copy and its "
       "remote, the configuration file, the API key, whether the service answers, whether it accepts the key, "
       "and shell completion. It sends a health request without the key and, when there is a key, one listing "
       "with it. It always ends with status 0."},
      {"vorlix completion",
       "Prints the line that loads vorlix's completion into bash, zsh or fish, or with --install adds it to the "
       "shell's start-up file. It sends nothing; while completing, project and contribution ids are asked of "
       "the service with a one-second time-out."},
      {"vorlix help",
       "Shows the help of vorlix, of a command, or of a topic: exit-codes or environment. It sends nothing."},
  };
  return items;
}

// The name "vorlix" stands for the whole program and takes every row of the table, reserved ones
// included. Any other command gets only the rows that are not reserved and that applies_to accepts
// for it. The order of the table is kept.
std::vector<Entry> exit_statuses(const std::string& command) {
  std::vector<Entry> items;
  for (const auto& e : vorlix::app::exit_status_table()) {
    if (command != "vorlix" && (e.reserved || !vorlix::app::applies_to(e.commands, command))) continue;
    std::string text = e.meaning;
    // Only the main page says who uses a status, and an empty command list there means every
    // command. A row listing commands a and b would end in " Used by: a, b.", and a reserved row
    // keeps its bare meaning.
    if (command == "vorlix" && !e.reserved)
      text +=
          " Used by: " + (e.commands.empty() ? std::string("every command") : vorlix::support::join(e.commands, ", ")) +
          ".";
    items.push_back({std::to_string(e.code), text});
  }
  return items;
}

// What users set: the settings of benchmarks and tests are for `vorlix help environment` only.
std::vector<Entry> environment(const std::string& command) {
  // Works like exit_statuses(): "vorlix" selects the rows for the whole program, other words only
  // those that apply to that command. Here for_users is tested first, so a variable not meant for
  // users is left out of the main page as well.
  std::vector<Entry> items;
  for (const auto& v : vorlix::app::environment_table()) {
    const bool whole_program = command == "vorlix";
    if (!v.for_users || (!whole_program && !vorlix::app::applies_to(v.commands, command))) continue;
    std::string text = v.effect;
    // The default and the readers are appended as sentences of their own, so the effect text in
    // the table has to end with its own full stop.
    if (!v.default_text.empty()) text += " Unset: " + v.default_text + ".";
    // Unlike the exit statuses, a variable with an empty command list gets no "Read by" sentence
    // at all.
    if (whole_program && !v.commands.empty()) text += " Read by: " + vorlix::support::join(v.commands, ", ") + ".";
    // Variables that share one row become a single entry, with their names joined by commas in its
    // heading.
    items.push_back({vorlix::support::join(v.names, ", "), text});
  }
  return items;
}

// The configuration file is listed on the page of every command. The additions below compare the
// full words exactly, so they appear on that one command's page and not on the main page.
std::vector<Entry> files(const std::string& command) {
  std::vector<Entry> items = {{"~/.vorlix/config.yaml",
                               "The configuration: api_key, api_url, timeout and last_update_check, read at every "
                               "run. Written atomically with mode 0600 in a directory of mode 0700, under the "
                               "lock ~/.vorlix/.config.yaml.lock."}};
  if (command == "vorlix index")
    items.push_back({"VORLIX.md", "The index this command writes, unless -o or --stdout."});
  if (command == "vorlix completion")
    items.push_back({"~/.zshrc, ~/.bashrc, ~/.config/fish/completions/vorlix.fish",
                     "Where --install adds the completion of zsh, bash or fish."});
  return items;
}

// These sections go on the main page and on each command's page, in this order. The strings are
// roff source: a request such as .PP counts only at the start of a line, so whatever stands before
// it must end with a line feed. The main page leaves out the pointer to the full status list
// because it carries that list itself.
std::vector<Section> reference_sections(const std::string& command) {
  return {
      {"EXIT STATUS", manpage::entries(exit_statuses(command)) +
                          (command == "vorlix" ? "" : ".PP\nvorlix help exit-codes lists every status.\n")},
      {"ENVIRONMENT", manpage::entries(environment(command)) +
                          ".PP\nvorlix help environment lists every variable vorlix reads, those of tests too.\n"},
      {"FILES", manpage::entries(files(command))},
  };
}

// Replaces the whole file. A stream does not create directories, so the target directory must
// exist before the call. Failure is reported and returned instead of ending the program, which
// lets main() go on and name every file that could not be written.
bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  // Closing before the test matters: text may still sit in the stream's buffer, and a full disk
  // can show up only when it is flushed. A failed open is caught by the same test, since the error
  // state it sets stays set.
  out.close();
  if (!out) std::fprintf(stderr, "vorlix-gen-install-files: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// The suffix .1 is the manual section for user commands, so name comes without it.
bool write_page(const std::string& dir, const std::string& name, const std::string& text) {
  return write_file(dir + "/man/" + name + ".1", text);
}

// Every command below `app`, depth first, with the words that reach it.
void collect(const CLI::App& app, const std::string& words, std::vector<std::pair<const CLI::App*, std::string>>& out) {
  // The empty filter asks CLI11 for all subcommands. The overload without an argument gives only
  // those met while parsing, and nothing is parsed here.
  for (const CLI::App* sub : app.get_subcommands({})) {
    // From "vorlix", the group eval gives "vorlix eval", and its subcommand code then gives
    // "vorlix eval code". This string is the key for descriptions() and for the table lookups.
    const std::string path = words + " " + sub->get_name();
    // A group is stored before its own subcommands. The pointers do not own anything, so the tree
    // has to outlive the list.
    out.emplace_back(sub, path);
    collect(*sub, path, out);
  }
}

}  // namespace

// A build step: an exception that ends it, with the runtime's report of its message, fails the build
// as it should.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  // Bad usage ends with 2, while a file that could not be written ends with 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlix-gen-install-files OUTPUT_DIR VERSION\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string version = argv[2];
  // root owns the parser tree that the pointers in commands refer to, so it must stay alive until
  // the last page is rendered.
  vorlix::app::RootCommand root = vorlix::app::build_root(vorlix::app::builtin_commands());
  std::vector<std::pair<const CLI::App*, std::string>> commands;
  collect(*root.app, "vorlix", commands);

  Page main_page{.name = "vorlix", .command = "vorlix", .version = version};
  // This text is roff source and is not passed through manpage::escape, unlike the command
  // descriptions. Hyphens of options are therefore written as \- by hand, and \fB and \fR switch
  // bold on and off.
  main_page.description =
      ".PP\nvorlix is the command-line client of the Vorlix evaluation service. Run it in a terminal or a CI "
      "job, inside a git working copy: it submits commits as contributions and shows their evaluation as it "
      "streams back, scores files by their present content, and manages projects, contributions, the API key "
      "and its own setup.\n.PP\nGlobal options go before the command name or after it, also between a "
      "group and its subcommand; a command's own option of the same name wins there (index \\-o is the file "
      "to write). Each command has its own page "
      "and its own \\fB\\-\\-help\\fR. Standard output carries the results and the lines that report "
      "them (such as Submitting N commit(s)...); warnings, errors and the log go to standard error.\n";
  main_page.before_examples = reference_sections("vorlix");
  // Only direct children of the root are named: "vorlix eval" is, "vorlix eval code" is not. The
  // page of a nested command points back to its group instead.
  for (const auto& [app, words] : commands)
    if (app->get_parent() == root.app.get()) main_page.see_also.push_back(manpage::page_name(words));
  main_page.see_also.push_back("vorlix-devserver");
  bool ok = write_page(dir, "vorlix", manpage::render(*root.app, main_page));

  for (const auto& [app, words] : commands) {
    Page page{.name = manpage::page_name(words), .command = words, .version = version};
    // A command that descriptions() does not know is not an error; its description is just left
    // unset.
    if (const auto it = descriptions().find(words); it != descriptions().end())
      page.description = ".PP\n" + manpage::escape(it->second) + "\n";
    page.before_examples = reference_sections(words);
    page.see_also.push_back("vorlix");
    // For a nested command the last word is cut off to find its group: "vorlix eval code" becomes
    // "vorlix eval". There is always a space to find, since collect() puts "vorlix " before every
    // name.
    if (app->get_parent() != root.app.get())
      page.see_also.push_back(manpage::page_name(words.substr(0, words.rfind(' '))));
    // The write stands before && ok on purpose. The other way round, one failure would
    // short-circuit the rest, and the remaining pages would be neither written nor reported.
    ok = write_page(dir, page.name, manpage::render(*app, page)) && ok;
  }

  // The parser is filled by add_devserver_options only so that its options can be rendered; no
  // command line is parsed with it.
  CLI::App devserver("", "vorlix-devserver");
  vorlix::devserver::DevserverOptions options;
  vorlix::devserver::add_devserver_options(devserver, options, version);
  Page devserver_page{.name = "vorlix-devserver",
                      .command = "vorlix-devserver",
                      .version = version,
                      .summary = "local stand-in for the Vorlix evaluation service"};
  // The variable's name and the development key come from the constants, so this section follows a
  // change of either.
  devserver_page.before_examples = {
      {"ENVIRONMENT",
       manpage::entries({{vorlix::devserver::KEYS_VARIABLE,
                          std::string("API keys to accept, comma-separated, when no --api-key is given; else only "
                                      "the development key ") +
                              vorlix::devserver::DEFAULT_DEV_KEY + "."}})},
      {"NOTES",
       ".PP\nThe stand-in evaluates nothing: its scores are derived from hashes of what it is sent. It "
       "is meant for trying the client offline and for tests, never as the evaluation service.\n"},
  };
  // The address and the key are literal text here, so a change of the constants does not reach
  // these lines and has to be made by hand.
  devserver_page.examples = {
      "vorlix-devserver &                                   # listen on 127.0.0.1:8000",
      "export VORLIX_API_URL=http://127.0.0.1:8000",
      "export VORLIX_API_KEY=vorlix-dev-key",
      "vorlix projects",
  };
  devserver_page.see_also = {"vorlix"};
  ok = write_page(dir, "vorlix-devserver", manpage::render(devserver, devserver_page)) && ok;

  // The variables of the one table, for the checks of the README and the pages (not installed).
  std::string names;
  // Each name gets a line of its own, a tab and then users or other, so a row of the table with
  // two names gives two lines. The flag is the same for_users that environment() uses to choose
  // what the pages show.
  for (const auto& v : vorlix::app::environment_table())
    for (const auto& name : v.names) names += name + (v.for_users ? "\tusers\n" : "\tother\n");
  ok = write_file(dir + "/environment.tsv", names) && ok;

  // bash-completion and fish load these on the first completion of `vorlix`; zsh autoloads _vorlix.
  using vorlix::commands::completion_script;
  // The completion directory must exist already, like man. These files are written even when a
  // page failed, because the call again comes before && ok.
  ok = write_file(dir + "/completion/vorlix.bash", completion_script("bash")) && ok;
  ok = write_file(dir + "/completion/_vorlix", completion_script("zsh")) && ok;
  ok = write_file(dir + "/completion/vorlix.fish", completion_script("fish")) && ok;
  // One failed write is enough for status 1, which makes the build step fail; files already
  // written stay in place.
  return ok ? 0 : 1;
}
