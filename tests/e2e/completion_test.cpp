// `vorlix completion` and the completion scripts: printing and installing the hook lines, the
// scripts the program prints, and Tab completion in real bash, zsh and fish sessions (in tmux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/lines.h"
#include "support/text.h"
#include "sys/process.h"
#include "test_support.h"
#include "tmux.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;
namespace support = vorlix::support;

namespace {

// The tests build the expected file contents from this line plus hook(), so it has to match what
// the program writes byte for byte. One case of StartupFilesAsFound shows that the marker text
// counts wherever it stands in a start-up file, even inside an echo.
constexpr const char* MARKER = "# vorlix shell completion";

// fish needs its own syntax and pipes the script into source; bash and zsh share one line that
// differs only in the shell's name, so hook("bash") contains _VORLIX_COMPLETE=bash_source. Any
// name other than "fish" takes the second form, so callers must pass one of the three supported
// names.
std::string hook(const std::string& shell) {
  if (shell == "fish") return "if command -q vorlix; _VORLIX_COMPLETE=fish_source vorlix | source; end";
  return "if command -v vorlix >/dev/null 2>&1; then eval \"$(_VORLIX_COMPLETE=" + shell + "_source vorlix)\"; fi";
}

// Expected on standard output ahead of the done lines, and only with --install: a plain `vorlix
// completion` falls back to zsh without a word.
constexpr const char* ZSH_FALLBACK_WARNING =
    "⚠ SHELL names no shell vorlix completes (bash, zsh or fish): installing for zsh. For another, name it: "
    "vorlix completion bash --install\n";

// `what` brings its own preposition, "installed to" or "already installed in", so that the path
// can follow it directly.
std::string done_lines(const std::string& what, const std::string& path) {
  return "✓ Completion " + what + " " + path + "\n  Restart your shell or run: source " + path + "\n";
}

// Runs the program with `home` as its home directory, so installs land in a temporary place. In
// `env` a nullopt value means the variable is unset, which differs from setting it to an empty
// text.
vt::RunResult run_in(const vt::TempDir& home, const std::vector<std::string>& args,
                     std::map<std::string, std::optional<std::string>> env = {}) {
  vt::RunOptions o;
  o.home = home.path();
  o.env = std::move(env);
  return vt::run_vorlix(args, o);
}

}  // namespace

TEST(CompletionCommand, PrintsTheHookLineAndTouchesNothing) {
  // The empty name stands for a call without a shell argument, which prints the zsh line here. The
  // named shells also get `-o json`, to prove that the output format leaves the hook line as it
  // is.
  for (const std::string shell : {"", "zsh", "bash", "fish"}) {
    SCOPED_TRACE(shell);
    vt::TempDir home;
    const auto r = run_in(home, shell.empty() ? std::vector<std::string>{"completion"}
                                              : std::vector<std::string>{"-o", "json", "completion", shell});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, hook(shell.empty() ? "zsh" : shell) + "\n");
    EXPECT_EQ(r.err, "");
    // Printing must create nothing at all under the home directory, neither a start-up file nor
    // settings of the program's own.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
  }
}

TEST(CompletionCommand, InstallingTwiceAppendsOnceAndSaysSo) {
  vt::TempDir home;
  const std::string rc = home / ".bashrc";
  vt::write_file(rc, "alias ll='ls -l'\n");
  const auto first = run_in(home, {"completion", "bash", "--install"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, done_lines("installed to", rc));
  // The user's own line stays first. Its line break is already there, so the one added before the
  // marker shows up as an empty line between the two.
  const std::string installed = "alias ll='ls -l'\n\n" + std::string(MARKER) + "\n" + hook("bash") + "\n";
  EXPECT_EQ(vt::read_file(rc), installed);

  const auto second = run_in(home, {"--ci", "completion", "bash", "--install"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, done_lines("already installed in", rc));
  // Compared with the text from the first run, so a second hook line, or even a further line
  // break, fails here.
  EXPECT_EQ(vt::read_file(rc), installed);
}

TEST(CompletionCommand, StartupFilesAsFound) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // nullopt: no file
    std::string after;
    std::string what;
  };
  const std::string block = std::string(MARKER) + "\n" + hook("zsh") + "\n";
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "\n" + block, "installed to"},
      {"last line without a line break", "export A=1", "export A=1\n" + block, "installed to"},
      {"the marker inside another line", "echo '# vorlix shell completion'\n", "echo '# vorlix shell completion'\n",
       "already installed in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempDir home;
    const std::string rc = home / ".zshrc";
    if (c.before) vt::write_file(rc, *c.before);
    // No SHELL in the test's environment: zsh, with the warning that says so.
    const auto r = run_in(home, {"completion", "--install"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ZSH_FALLBACK_WARNING + done_lines(c.what, rc));
    EXPECT_EQ(vt::read_file(rc), c.after);
  }
}

TEST(CompletionCommand, WithoutAShellNameTheShellThatShellNamesIsServed) {
  struct Case {
    std::optional<std::string> shell_variable;
    std::string shell;   // the one served
    std::string target;  // relative to HOME
    std::string note;    // the line before the done lines
  };
  const std::vector<Case> cases = {
      {"/bin/bash", "bash", ".bashrc", "Installing for bash, the shell SHELL names.\n"},
      {"/usr/local/bin/zsh-5.9", "zsh", ".zshrc", "Installing for zsh, the shell SHELL names.\n"},
      {"/usr/bin/fish", "fish", ".config/fish/completions/vorlix.fish",
       "Installing for fish, the shell SHELL names.\n"},
      {"/bin/tcsh", "zsh", ".zshrc", ZSH_FALLBACK_WARNING},
      {"/home/zsh/bin/sh", "zsh", ".zshrc", ZSH_FALLBACK_WARNING},  // a directory's name is no shell's
      {std::nullopt, "zsh", ".zshrc", ZSH_FALLBACK_WARNING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell_variable.value_or("(unset)"));
    vt::TempDir home;
    const auto printed = run_in(home, {"completion"}, {{"SHELL", c.shell_variable}});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_EQ(printed.out, hook(c.shell) + "\n");
    EXPECT_EQ(printed.err, "");

    const auto installed = run_in(home, {"completion", "--install"}, {{"SHELL", c.shell_variable}});
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    const std::string target = home / c.target;
    EXPECT_EQ(installed.out, c.note + done_lines("installed to", target));
    EXPECT_NE(vt::read_file(target).find(hook(c.shell)), std::string::npos);
    // Nothing for another shell: a bash user's install no longer leaves a ~/.zshrc behind.
    for (const char* other : {".bashrc", ".zshrc"}) {
      if (c.target != other) {
        EXPECT_FALSE(std::filesystem::exists(home / other)) << other;
      }
    }
  }
}

// The hook stays in a start-up file after vorlix is removed: it must then load nothing, print
// nothing and leave the shell's status 0. Where vorlix is installed it registers the completion.
TEST(CompletionCommand, HookLinesAreSilentWithoutVorlixAndLoadItsCompletionWithIt) {
  vt::TempDir home;
  const std::string with = home / "with";
  const std::string without = home / "without";
  std::filesystem::create_directories(with);
  std::filesystem::create_directories(without);
  std::filesystem::create_symlink(vt::binary_path("vorlix"), with + "/vorlix");
  // The shells themselves stay reachable through their absolute paths.
  struct Case {
    std::string shell;
    std::vector<std::string> argv;  // the hook line is appended, then the check of the registration
    std::string check;
    std::string registered;  // what the check prints when the completion is loaded
  };
  const std::vector<Case> cases = {
      {"bash",
       {"/usr/bin/bash", "--norc", "--noprofile", "-c"},
       "complete -p vorlix 2>/dev/null || true",
       "_vorlix_completion"},
      {"zsh", {"/usr/bin/zsh", "-f", "-c"}, "print -r -- ${_comps[vorlix]}", "_vorlix"},
      {"fish", {"/usr/bin/fish", "--no-config", "-c"}, "complete -c vorlix", "__vorlix_complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    for (const bool installed : {false, true}) {
      vorlix::sys::ProcessOptions o;
      o.env = {{"PATH", (installed ? with : without) + ":/usr/bin:/bin"},
               {"HOME", home.path()},
               {"ZDOTDIR", home.path()},
               {"_VORLIX_COMPLETE", std::nullopt}};
      auto argv = c.argv;
      argv.push_back(hook(c.shell) + "\necho status=$" + (c.shell == "fish" ? "status" : "?") + "\n" + c.check);
      const auto r = vorlix::sys::run_process(argv, o);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "") << (installed ? "installed" : "removed");
      EXPECT_EQ(support::starts_with(r.out, "status=0\n"), true) << r.out;
      EXPECT_EQ(r.out.find(c.registered) != std::string::npos, installed) << r.out;
    }
  }
}

TEST(CompletionCommand, TheFishFileIsAlwaysWrittenAnew) {
  vt::TempDir home;
  const std::string file = home / ".config/fish/completions/vorlix.fish";
  // Both rounds share one home. In the first nothing is written beforehand, so the install has to
  // create the directories as well. The second starts from a file that already has the marker,
  // which in .bashrc would count as installed, but here the old text must be replaced.
  for (const char* before : {"", "# vorlix shell completion\nsomething older\n"}) {
    if (*before) vt::write_file(file, before);
    const auto r = run_in(home, {"completion", "fish", "--install"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, done_lines("installed to", file));
    // Unlike the start-up files, this one belongs to the completion alone, so it starts with the
    // marker and has no line break before it.
    EXPECT_EQ(vt::read_file(file), std::string(MARKER) + "\n" + hook("fish") + "\n");
  }
}

TEST(CompletionCommand, FailuresEndWithOne) {
  vt::TempDir home;
  const auto unknown = run_in(home, {"completion", "tcsh"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("Unexpected error: "), std::string::npos) << unknown.err;
  // A start-up file or directory that cannot be written is the user's to mend: a known failure
  // that gives the line to add by hand, in every output mode.
  std::filesystem::create_directory(home / ".bashrc");
  vt::write_file(home / ".config", "a file where fish's directory would go");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"completion", "bash", "--install"},
       "✗ Cannot write " + (home / ".bashrc") + ": Is a directory\n  Or add this line to it yourself: " + hook("bash") +
           "\n"},
      {{"-o", "json", "completion", "bash", "--install"}, ""},
      {{"completion", "fish", "--install"},
       "✗ Cannot create " + (home / ".config/fish/completions") + ": Not a directory\n  Or add this line to " +
           (home / ".config/fish/completions/vorlix.fish") + " yourself: " + hook("fish") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(support::join(c.args, " "));
    const auto r = run_in(home, c.args);
    EXPECT_EQ(r.exit_code, 1);
    if (c.err.empty()) {
      EXPECT_TRUE(support::starts_with(support::parse_json(r.out).value("error", ""), "Cannot write ")) << r.out;
    } else {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(CompletionScripts, EachSourceRequestPrintsAScriptItsShellAccepts) {
  vt::TempDir home;
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    // A command after it is not run: the request is answered first.
    const auto r = run_in(home, {"projects"}, {{"_VORLIX_COMPLETE", shell + "_source"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The printed script calls the program again for each completion, with "_complete" in place of
    // "_source" in the variable.
    EXPECT_NE(r.out.find("_VORLIX_COMPLETE=" + shell + "_complete vorlix"), std::string::npos) << r.out;
    vt::write_file(home / "script", r.out);
    // With -n the shell only parses the script and runs nothing of it, so this catches syntax
    // errors without loading the completion.
    const auto syntax = vorlix::sys::run_process({shell, "-n", home / "script"});
    EXPECT_EQ(syntax.exit_code, 0) << syntax.err;
  }
}

TEST(CompletionScripts, TheProtocolAnswersFromTheRealTree) {
  vt::TempDir home;
  // The arguments are the words typed after `vorlix`, the last one being the word to complete. An
  // empty last word asks for every value, here the formats that -o accepts. The answer is the line
  // "words", then one candidate per line.
  const auto r = run_in(home, {"-o", ""}, {{"_VORLIX_COMPLETE", "bash_complete"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "words\ntable\njson\nyaml\n");
  // The option before the word is passed over, and "comp" matches only one command. The zsh form
  // adds a description after a colon, while the bash form above gives bare words.
  const auto commands = run_in(home, {"--ci", "comp"}, {{"_VORLIX_COMPLETE", "zsh_complete"}});
  EXPECT_EQ(commands.out, "words\ncompletion:Generate or install shell completion script.\n");
}

TEST(CompletionScripts, DomainValuesComeFromTheServiceQuicklyOrNotAtAll) {
  vt::DevServer server(vt::DevServerOptions{.seed = true});
  const auto complete = [&](const std::vector<std::string>& words,
                            std::map<std::string, std::optional<std::string>> env = {}) {
    env["_VORLIX_COMPLETE"] = "fish_complete";
    return vt::run_against(server, words, env);
  };
  const auto ids = [&](const char* command, const char* described_by) {
    std::vector<std::string> lines;
    const auto r = vt::run_against(server, {"-o", "json", command});
    for (const auto& item : vorlix::support::parse_json(r.out))
      lines.push_back(item["id"].get<std::string>() + "\t" + item[described_by].get<std::string>());
    return lines;
  };
  const auto contributions = ids("contributions", "title");
  ASSERT_FALSE(contributions.empty());
  const auto eval = complete({"eval", ""});
  EXPECT_EQ(eval.exit_code, 0) << eval.err;
  for (const auto& line : contributions) EXPECT_NE(eval.out.find("\n" + line + "\n"), std::string::npos) << eval.out;
  EXPECT_NE(eval.out.find("\ncode\t"), std::string::npos) << "the subcommands stay:\n" << eval.out;

  const auto projects = ids("projects", "name");
  const auto project = projects.front().substr(0, projects.front().find('\t'));
  const auto by_prefix = complete({"submit", "--project-id", project.substr(0, 6)});
  EXPECT_EQ(by_prefix.out, "words\n" + projects.front() + "\n");

  // What a hostile service sends never reaches the terminal or the command line as it was sent.
  server.script(
      "GET", "/v1/projects",
      {Json{{"json", Json::array({Json{{"id", "p1\x1b[2J"}, {"name", "wipes the screen"}},
                                  Json{{"id", "p3$(touch x)"}, {"name", "runs when entered"}},
                                  Json{{"id", "p2"}, {"name", "title\x1b]0;owned\x07\tand a tab\nsecond"}}})}}});
  const auto hostile = complete({"projects", "--delete", ""});
  EXPECT_EQ(hostile.out.find('\x1b'), std::string::npos) << hostile.out;
  EXPECT_EQ(hostile.out.find("p1"), std::string::npos) << hostile.out;
  EXPECT_EQ(hostile.out.find("p3"), std::string::npos) << hostile.out;
  EXPECT_TRUE(vorlix::support::starts_with(hostile.out, "words\np2\ttitle")) << hostile.out;
  EXPECT_EQ(vorlix::support::splitlines(hostile.out).size(), 2u) << hostile.out;

  // A service that does not answer, or no key: nothing offered, nothing printed, no long wait.
  server.script("GET", "/v1/projects", {Json{{"hang", true}}});
  const auto start = std::chrono::steady_clock::now();
  const auto hanging = complete({"projects", "--delete", ""});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  const auto no_key = complete({"projects", "--delete", ""}, {{"VORLIX_API_KEY", std::nullopt}});
  for (const auto& r : {hanging, no_key}) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "words\n");
    EXPECT_EQ(r.err, "");
  }
  server.reset();
}

TEST(CompletionScripts, RevisionsOfAHostileRepositoryAreOfferedOnlyAsPlainWords) {
  vt::GitRepo repo;
  repo.commit("first");
  repo.git({"tag", "v2"});
  // A valid tag name that bash would put on the command line to run at Enter.
  repo.git({"tag", "v$(touch${IFS}owned)"});
  vt::RunOptions o;
  o.cwd = repo.path();
  o.env = {{"_VORLIX_COMPLETE", "bash_complete"}};
  const auto r = vt::run_vorlix({"submit", "v"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "words\nv2\n");
  // Only the part after ".." is completed, but the candidate repeats "HEAD..", because it stands
  // for the whole word on the line.
  const auto range = vt::run_vorlix({"submit", "HEAD..v"}, o);
  EXPECT_EQ(range.out, "words\nHEAD..v2\n");
}

// ---------------------------------------------------------------------------------------------
// Real shells in tmux, completing against the real program reached as `vorlix` on the PATH.

namespace {

// The variables of a shell session: the program on the PATH, the home's start-up files, no CI.
vt::TmuxSession::Env shell_env(const std::string& shell, const vt::TempDir& home,
                               const std::map<std::string, std::optional<std::string>>& extra_env) {
  const std::string bin = home / "bin";
  std::filesystem::create_directories(bin);
  // Creating the link throws when it already exists, so each home can be used for one session
  // only.
  std::filesystem::create_symlink(vt::binary_path("vorlix"), bin + "/vorlix");
  const char* path = std::getenv("PATH");
  // The home's own bin comes first, so `vorlix` means the program under test. The two XDG
  // variables are unset because fish would otherwise look for its configuration and completions
  // outside this home.
  vt::TmuxSession::Env env = {{"HOME", home.path()},
                              {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
                              {"ZDOTDIR", home.path()},
                              {"XDG_CONFIG_HOME", std::nullopt},
                              {"XDG_DATA_HOME", std::nullopt},
                              {"SHELL", "/bin/" + shell},
                              {"LANG", "C.UTF-8"},
                              {"CI", std::nullopt},
                              {"GITHUB_ACTIONS", std::nullopt},
                              {"GITLAB_CI", std::nullopt},
                              {"_VORLIX_COMPLETE", std::nullopt}};
  // Applied last, so a value from the caller replaces one set above.
  for (const auto& [k, v] : extra_env) env[k] = v;
  return env;
}

class ShellSession {
 public:
  ShellSession(const std::string& shell, const vt::TempDir& home, const std::string& cwd,
               const std::map<std::string, std::optional<std::string>>& extra_env)
      : tmux_(shell_env(shell, home, extra_env)) {
    std::string command = shell + " -i";
    // bash gets its start-up file by name, while zsh finds its own through ZDOTDIR and fish
    // through HOME.
    if (shell == "bash") command = "bash --rcfile " + (home / ".bashrc") + " -i";
    tmux_.start(160, 40, cwd, {command});
  }

  void keys(const std::vector<std::string>& keys) { tmux_.keys(keys); }
  void type(const std::string& text) { tmux_.type(text); }
  std::string screen() { return tmux_.screen(); }

  // Waits (at most 10 s) until the screen satisfies `ok`; the screen as last seen.
  std::pair<bool, std::string> wait_for(const std::function<bool(const std::string&)>& ok) {
    return tmux_.wait_for(ok, std::chrono::seconds(10));
  }

  // An empty screen with a fresh prompt. A Ctrl-C that lands while the shell still runs a completion
  // (one that asks the service takes a moment) or shows its list can be swallowed, so the line is
  // also emptied, and the whole is tried again.
  bool fresh_prompt() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      keys({"C-c"});
      // Whatever is left on the line goes, so that only "clear" runs.
      keys({"C-e", "C-u"});
      type("clear");
      keys({"Enter"});
      if (wait_for([](const std::string& s) {
            return support::strip(s).rfind("READY", 0) == 0 && support::splitlines(support::strip(s)).size() == 1;
          }).first)
        return true;
    }
    return false;
  }

 private:
  vt::TmuxSession tmux_;
};

// A plain search for each word in any order, since the three shells lay out their lists
// differently.
bool has_all(const std::string& screen, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (screen.find(w) == std::string::npos) return false;
  return true;
}

void prove_completion(const std::string& shell, const std::string& rc) {
  vt::TempDir home;
  vt::write_file(shell == "fish" ? home / ".config/fish/config.fish" : home / rc,
                 shell == "bash"  ? "PS1='READY$ '\nbind 'set show-all-if-ambiguous on'\nbind 'set bell-style none'\n"
                 : shell == "zsh" ? "PROMPT='READY%% '\nunsetopt beep\n"
                                    "autoload -Uz compinit && compinit -u -d \"$HOME/.zcompdump\"\n"
                                  : "set -g fish_greeting ''\nfunction fish_prompt; echo -n 'READY> '; end\n");
  // Installed the way users install it.
  vt::RunOptions o;
  o.home = home.path();
  const auto install = vt::run_vorlix({vt::binary_path("vorlix"), "completion", shell, "--install"}, o);
  ASSERT_EQ(install.exit_code, 0) << install.err;

  // The domain's values: a repository with a branch and a tag, and a service with two projects.
  vt::GitRepo repo;
  repo.commit("first");
  repo.git({"branch", "feature-x"});
  repo.git({"tag", "v1.0"});
  vt::DevServer server(vt::DevServerOptions{.seed = true});
  const auto projects_json = vt::run_against(server, {"-o", "json", "projects"});
  ASSERT_EQ(projects_json.exit_code, 0) << projects_json.err;
  std::vector<std::string> project_ids, project_names;
  for (const auto& p : vorlix::support::parse_json(projects_json.out)) {
    project_ids.push_back(p["id"].get<std::string>());
    project_names.push_back(p["name"].get<std::string>());
  }
  ASSERT_EQ(project_ids.size(), 2u);

  ShellSession session(shell, home, repo.path(), vt::client_env(server));
  ASSERT_TRUE(session.wait_for([](const std::string& s) { return s.find("READY") != std::string::npos; }).first)
      << session.screen();

  // A unique command completes in place (and the word ends, so what follows is a new word).
  ASSERT_TRUE(session.fresh_prompt()) << session.screen();
  session.type("vorlix ev");
  session.keys({"Tab"});
  session.type("X");
  auto [completed, screen] =
      session.wait_for([](const std::string& s) { return s.find("vorlix eval X") != std::string::npos; });
  EXPECT_TRUE(completed) << screen;

  struct Listing {
    std::string typed;
    std::vector<std::string> words;
  };
  std::vector<std::string> described = project_ids;
  if (shell != "bash") described.insert(described.end(), project_names.begin(), project_names.end());
  for (const Listing& l :
       {Listing{"vorlix eval ", {"code", "contribution", "repo"}}, Listing{"vorlix -o ", {"table", "json", "yaml"}},
        Listing{"vorlix projects --delete ", described},
        Listing{"vorlix submit ", {"HEAD", "feature-x", "v1.0", "HEAD~1.."}}}) {
    ASSERT_TRUE(session.fresh_prompt()) << session.screen();
    session.type(l.typed);
    session.keys({"Tab"});
    auto [listed, seen] = session.wait_for([&](const std::string& s) { return has_all(s, l.words); });
    EXPECT_TRUE(listed) << l.typed << "<TAB> gave:\n" << seen;
  }

  // A unique branch completes in place.
  ASSERT_TRUE(session.fresh_prompt()) << session.screen();
  session.type("vorlix submit feat");
  session.keys({"Tab"});
  session.type("X");
  auto [branch, branch_screen] =
      session.wait_for([](const std::string& s) { return s.find("vorlix submit feature-x X") != std::string::npos; });
  EXPECT_TRUE(branch) << branch_screen;
}

}  // namespace

TEST(ShellCompletion, Bash) { prove_completion("bash", ".bashrc"); }
TEST(ShellCompletion, Zsh) { prove_completion("zsh", ".zshrc"); }
// fish takes no file name, because prove_completion() uses config.fish for it and ignores this
// argument.
TEST(ShellCompletion, Fish) { prove_completion("fish", ""); }
