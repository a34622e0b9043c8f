// Completion answers read from a parser tree: which words come next after what was typed.
#include "app/completion.h"
#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "support/text.h"
#include "test_support.h"

using namespace vorlix;
using commands::CompletionAnswer;
using vorlix::testing::CaptureFd;

namespace {

// A tree of the program's shape: global options, a group with subcommands, a positional with
// fixed choices, options with and without choices, and a hidden command.
struct Tree {
  // The options added below bind to the strings and flags beside root by reference, so all of them
  // must stay alive as long as the tree is used; one struct gives them that shared lifetime.
  CLI::App root{"root", "vorlix"};
  std::string output, shell_name, project, category, path;
  bool verbose = false, install = false;

  Tree() {
    root.set_help_flag("-h,--help", "Show this message and exit.");
    // Only the text before the line feed counts as help when the option is offered, so "second
    // line" must not turn up in an answer.
    root.add_option("-o,--output", output, "Output format\nsecond line")
        ->check(CLI::IsMember({"table", "json", "yaml"}));
    root.add_flag("-v,--verbose", verbose, "More messages");
    CLI::App* eval = root.add_subcommand("eval", "Evaluate code, a contribution or a repository.");
    eval->add_subcommand("code", "Score files.")->add_option("PATH", path);
    eval->add_subcommand("contribution", "Evaluate a contribution.");
    eval->add_subcommand("repo", "Evaluate a repository.");
    CLI::App* completion = root.add_subcommand("completion", "Shell completion.");
    // The positional takes a single value, so after "completion bash" there is nothing left to
    // offer.
    completion->add_option("SHELL", shell_name)->check(CLI::IsMember({"bash", "zsh", "fish"}));
    completion->add_flag("--install", install, "Install it");
    CLI::App* submit = root.add_subcommand("submit", "Submit commits.");
    submit->add_option("--project-id", project, "Project");
    // The choices hang on a transform here and on a check elsewhere in the tree; completion has to
    // find them in both.
    submit->add_option("--category", category, "Category")
        ->transform(CLI::IsMember({"TECHNICAL", "DESIGN"}, CLI::ignore_case));
    // An empty group hides a subcommand in CLI11, so score-repo must be missing from the words
    // offered at the top level.
    root.add_subcommand("score-repo", "Deprecated.")->group("");
  }
};

// Keeps the order of the answer, so the comparisons made with it also check the order in which
// words are offered.
std::vector<std::string> words_of(const CompletionAnswer& a) {
  std::vector<std::string> out;
  for (const auto& c : a.words) out.push_back(c.word);
  return out;
}

}  // namespace

TEST(Completion, WordsFollowTheTreeAndWhatWasTyped) {
  using W = std::vector<std::string>;
  struct Case {
    // The last element is the word being completed, empty when the cursor follows a blank; those
    // before it are already complete.
    W typed;
    W expected;  // in the tree's order
    // True when the shell should offer file names; the word list is empty in those cases.
    bool files = false;
  };
  // An answer replaces the whole word: "--output=y" gives "--output=yaml", not "yaml". In "-ojson"
  // the value is part of the option's own word, so "su" is read as a command. After "--" even "-x"
  // is a value for PATH, which means files, while an unknown command gets neither words nor files.
  const std::vector<Case> cases = {
      {{""}, {"eval", "completion", "submit"}},
      {{"ev"}, {"eval"}},
      {{"eval", ""}, {"code", "contribution", "repo"}},
      {{"eval", "co"}, {"code", "contribution"}},
      {{"-o", ""}, {"table", "json", "yaml"}},
      {{"--output", "j"}, {"json"}},
      {{"--output=y"}, {"--output=yaml"}},
      {{"-v", "-o", "json", "e"}, {"eval"}},
      {{"-ojson", "-v", "su"}, {"submit"}},
      {{"--output=json", "eval", "r"}, {"repo"}},
      {{"--ver"}, {"--verbose"}},
      {{"completion", ""}, {"bash", "zsh", "fish"}},
      {{"completion", "--"}, {"--help", "--install"}},
      {{"completion", "bash", ""}, {}},
      {{"submit", "--category", ""}, {"TECHNICAL", "DESIGN"}},
      {{"submit", "--project-id", ""}, {}, true},
      {{"eval", "code", ""}, {}, true},
      {{"eval", "code", "--", "-x"}, {}, true},
      {{"nonsense", ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(support::join(c.typed, " ") + "<TAB>");
    // A new tree for each case, so that nothing one case leaves behind can reach the next.
    Tree t;
    const CompletionAnswer a = app::complete_words(t.root, c.typed, vorlix::testing::neutral_environment());
    EXPECT_EQ(words_of(a), c.expected);
    EXPECT_EQ(a.files, c.files);
  }
}

TEST(Completion, OptionsOfALevelWithTheirFirstHelpLine) {
  Tree t;
  // A lone dash is the start of short and long names alike, so the three options give six entries,
  // each name with its option's help.
  const CompletionAnswer a = app::complete_words(t.root, {"-"}, vorlix::testing::neutral_environment());
  std::vector<std::string> got;
  for (const auto& c : a.words) got.push_back(c.word + "|" + c.help);
  // Sorting makes the check independent of the order of the names. A dash sorts before letters,
  // which puts "--help" ahead of "-h".
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"--help|Show this message and exit.", "--output|Output format",
                                           "--verbose|More messages", "-h|Show this message and exit.",
                                           "-o|Output format", "-v|More messages"}));
}

TEST(Completion, EachShellGetsItsOwnLineForm) {
  CompletionAnswer a;
  a.words = {{"a:b", "Help: text"}, {"plain", ""}};
  // The first line says what kind of answer follows. The bash form has no place for help and drops
  // it.
  EXPECT_EQ(commands::format_completion_answer(a, "bash"), "words\na:b\nplain\n");
  // A colon separates word from help for zsh, so one inside the word is escaped; the one inside
  // the help stays as it is. A word without help gets no separator.
  EXPECT_EQ(commands::format_completion_answer(a, "zsh"), "words\na\\:b:Help: text\nplain\n");
  EXPECT_EQ(commands::format_completion_answer(a, "fish"), "words\na:b\tHelp: text\nplain\n");
  CompletionAnswer files;
  files.files = true;
  EXPECT_EQ(commands::format_completion_answer(files, "zsh"), "files\n");
}

TEST(Completion, TheRequestVariableDecidesWhetherAndHowToAnswer) {
  struct Case {
    std::optional<std::string> request;
    std::vector<std::string> args;
    // No value means that the run was not a completion request, and nothing is printed.
    std::optional<int> code;
    std::string out;
  };
  // An empty variable counts as unset. For bash, "--output", "=", "j" is answered with "json"
  // alone, because the part up to "=" is a separate word there. No arguments at all are completed
  // like one empty word. An unknown request ends with code 1 and an empty standard output.
  const std::vector<Case> cases = {
      {std::nullopt, {"-o", ""}, std::nullopt, ""},
      {"", {"-o", ""}, std::nullopt, ""},
      // bash splits "--output=js" at the "=".
      {"bash_complete", {"--output", "=", "j"}, 0, "words\njson\n"},
      {"bash_complete", {"--output", "="}, 0, "words\ntable\njson\nyaml\n"},
      {"fish_complete",
       {},
       0,
       "words\neval\tEvaluate code, a contribution or a repository.\ncompletion\tShell "
       "completion.\nsubmit\tSubmit commits.\n"},
      {"tcsh_source", {}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.value_or("(unset)"));
    const auto env = vorlix::testing::neutral_environment().set(commands::COMPLETE_VARIABLE, c.request);
    Tree t;
    std::optional<int> code;
    CaptureFd out(STDOUT_FILENO);
    CaptureFd err(STDERR_FILENO);
    code = app::answer_completion_request(t.root, c.args, {}, env);
    // Both captures end before the first check, since gtest prints its failure reports to standard
    // output as well.
    out.release();
    err.release();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out.text(), c.out);
    if (c.code == 1) {
      EXPECT_NE(err.text().find("_VORLIX_COMPLETE=tcsh_source is not a completion request"), std::string::npos);
    }
  }
}

TEST(Completion, GlobalOptionsCompleteAfterTheCommandWhereItAcceptsThem) {
  app::RootCommand root = app::build_root(app::builtin_commands());
  using W = std::vector<std::string>;
  struct Case {
    W typed;
    W expected;
    bool files = false;
  };
  // These cases run on the program's real commands, whose order differs from the small tree's:
  // "contribution" comes before "code". Where a command has an option of the same name, as index
  // has with -o, its own meaning wins over the global one and the format choices are not offered.
  const std::vector<Case> cases = {
      {{"projects", "--o"}, {"--output"}},
      {{"projects", "-o", ""}, {"table", "json", "yaml"}},
      {{"eval", "--output", "j"}, {"json"}},
      {{"eval", "code", "--no-c"}, {"--no-color"}},
      {{"eval", "-o", "json", "co"}, {"contribution", "code"}},
      {{"index", "-o", ""}, {}, true},  // index's own -o: a file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(support::join(c.typed, " ") + "<TAB>");
    const CompletionAnswer a = app::complete_words(*root.app, c.typed, vorlix::testing::neutral_environment());
    EXPECT_EQ(words_of(a), c.expected);
    EXPECT_EQ(a.files, c.files);
  }
}

// The listing filters take any value on the command line (the command checks it and names the valid
// ones, with exit 4), and completion still offers what is valid.
TEST(Completion, ListingStatusesAreOfferedThoughAnyValueParses) {
  app::RootCommand root = app::build_root(app::builtin_commands());
  using W = std::vector<std::string>;
  // A word that is already a complete status is still offered, along with the longer ones it
  // begins: "PENDING" gives three answers.
  const std::pair<W, W> cases[] = {
      {{"projects", "--status", ""}, {"draft", "active", "ready", "archived"}},
      {{"contributions", "-s", "PENDING"}, {"PENDING", "PENDING_REVIEW", "PENDING_CLAIM"}},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(support::join(typed, " ") + "<TAB>");
    const CompletionAnswer a = app::complete_words(*root.app, typed, vorlix::testing::neutral_environment());
    EXPECT_EQ(words_of(a), expected);
    EXPECT_FALSE(a.files);
  }
  // Nothing of it shows in the help, whose text is the option's own.
  const std::string help = root.app->get_subcommand("contributions")->help();
  EXPECT_EQ(help.find("offered"), std::string::npos) << help;
  EXPECT_EQ(help.find("PENDING_CLAIM"), std::string::npos) << help;
}

// --json takes a list of the command's fields: each is offered after the ones already typed.
TEST(Completion, JsonOffersTheCommandsFieldsOneAfterAnother) {
  app::RootCommand root = app::build_root(app::builtin_commands());
  using W = std::vector<std::string>;
  // Only the part after the last comma is matched, but the answer repeats everything before it, as
  // the shell replaces the whole word: "id,na" becomes "id,name", and "--json=id,su" keeps its
  // "--json=" too. With no match, as for "zz", there are no words and no fallback to files.
  const std::vector<std::pair<W, W>> cases = {
      {{"status", "--json", ""}, {"repository_url", "branch", "project", "recent_contributions"}},
      {{"status", "--json", "b"}, {"branch"}},
      {{"projects", "--json", "id,na"}, {"id,name"}},
      {{"contributions", "--json=id,su"}, {"--json=id,submitted_at"}},
      {{"status", "--json", "branch,zz"}, {}},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(support::join(typed, " ") + "<TAB>");
    const CompletionAnswer a = app::complete_words(*root.app, typed, vorlix::testing::neutral_environment());
    EXPECT_EQ(words_of(a), expected);
    EXPECT_FALSE(a.files);
  }
}
