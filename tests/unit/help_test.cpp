// Help as the program's real command tree renders it, at the widths users' terminals have.
#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/help.h"
#include "support/display.h"
#include "support/text.h"

namespace {

using vorlix::support::display_width;
using vorlix::support::split;

// Walks the real command tree and checks the text render_help gives for its commands, so a command
// added to builtin_commands meets the width and label checks with no change here. every_command
// pairs each CLI::App with the full path a user types, and the tests pass both to render_help with
// a width. The App pointers are borrowed from the RootCommand, so each test keeps its root alive
// while it uses them. The last test calls wrap_words directly, without a tree.
struct Reached {
  const CLI::App* app;
  std::string path;
};

// Parents come before their subcommands, depth first, so "vorlix eval" precedes "vorlix eval
// code".
std::vector<Reached> every_command(const vorlix::app::RootCommand& root) {
  std::vector<Reached> out = {{root.app.get(), "vorlix"}};
  // A std::function, since the lambda calls itself by name and an auto variable cannot be used in
  // its own initializer.
  std::function<void(const CLI::App&, const std::string&)> walk = [&](const CLI::App& app, const std::string& path) {
    // The empty filter makes CLI11 return every subcommand; without an argument it returns only
    // those parsed from a command line, and nothing is parsed here.
    for (const CLI::App* sub : app.get_subcommands({})) {
      out.push_back({sub, path + " " + sub->get_name()});
      walk(*sub, path + " " + sub->get_name());
    }
  };
  walk(*root.app, "vorlix");
  return out;
}

TEST(Help, FitsTheWidthAndShowsNoParserLabels) {
  const auto root = vorlix::app::build_root(vorlix::app::builtin_commands());
  for (const auto& [app, path] : every_command(root)) {
    for (const std::size_t width : {40u, 80u}) {
      const std::string help = vorlix::app::render_help(*app, path, width);
      // Matched as substrings of the whole help, case included, so a description with "CONTEXT" in
      // it fails as well.
      for (const char* label : {"TEXT", "INT", ":{", "{false}", "=HEAD", "REQUIRED", "Positionals", "SUBCOMMAND"})
        EXPECT_EQ(help.find(label), std::string::npos) << path << " at " << width << " shows " << label << "\n" << help;
      for (const auto& line : split(help, "\n")) {
        if (display_width(line) <= width) continue;
        // Only a command to type, or a word too long for any line, may run past a narrow terminal:
        // broken, neither could be copied.
        const std::string text = vorlix::support::strip(line);
        // "vorlix submit" and "git log | vorlix submit" count as commands. A line with a trailing
        // " # " remark does not, nor does one that starts with "Usage:", so those must fit.
        const bool command = text.find(" # ") == std::string::npos && text.find('#') != 0 &&
                             (text.rfind("vorlix ", 0) == 0 || text.find("| vorlix ") != std::string::npos);
        // The "# " of a remark line is skipped first, so "# " followed by one long word still
        // counts as one word.
        const bool one_word = text.substr(text.rfind("# ", 0) == 0 ? 2 : 0).find(' ') == std::string::npos;
        // At 80 columns the first condition is false, so any line that is too long fails there.
        EXPECT_TRUE(width < 80 && (command || one_word)) << path << " at " << width << ": " << line;
      }
    }
  }
}

TEST(Help, NamesValuesChoicesAndDefaultsInWords) {
  const auto root = vorlix::app::build_root(vorlix::app::builtin_commands());
  const auto help_of = [&](const std::string& path) {
    for (const auto& [app, p] : every_command(root))
      if (p == path) return vorlix::app::render_help(*app, p, 1000);  // one line per item
    // Not FAIL(), which returns without a value and would not compile in a lambda that returns a
    // string.
    ADD_FAILURE() << path;
    return std::string();
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vorlix", "-o, --output <format>"},
      {"vorlix", "Output format (default: table); one of table, json or yaml"},
      {"vorlix submit", "Usage: vorlix submit [options] [<commit-range>]"},
      {"vorlix submit", "(default: HEAD)"},
      {"vorlix eval code", "Usage: vorlix eval code [options] <targets>..."},
      {"vorlix eval code", "-r, --[no-]recursive"},
      {"vorlix eval code",
       "one of TECHNICAL, RESEARCH, DESIGN, MARKETING, BUSINESS or STEWARDSHIP (default: TECHNICAL)"},
      {"vorlix eval contribution", "--[no-]wait"},
      {"vorlix eval contribution", "(default: wait)"},
      {"vorlix contributions", "-n, --limit <n>"},
      {"vorlix completion", "<shell>"},
      {"vorlix projects", "--json [<fields>]"},
      {"vorlix projects", "comma-separated (alone: list them); any of id, name, status"},
      {"vorlix projects", "--jq <expr>"},
  };
  for (const auto& [path, text] : cases) EXPECT_NE(help_of(path).find(text), std::string::npos) << path << ": " << text;
}

TEST(Help, EveryArgumentIsDescribedAndEveryCommandThatSendsHasExamples) {
  const auto root = vorlix::app::build_root(vorlix::app::builtin_commands());
  // Kept by hand and compared with the paths from every_command, so a new command is checked for
  // examples only once its full path is added.
  const std::vector<std::string> sending = {"vorlix",
                                            "vorlix login",
                                            "vorlix status",
                                            "vorlix submit",
                                            "vorlix eval contribution",
                                            "vorlix eval code",
                                            "vorlix eval repo",
                                            "vorlix projects",
                                            "vorlix contributions",
                                            "vorlix add",
                                            "vorlix score-repo",
                                            "vorlix fingerprint",
                                            "vorlix index",
                                            "vorlix doctor"};
  for (const auto& [app, path] : every_command(root)) {
    for (const CLI::Option* option : app->get_options()) {
      // Options given only by flag are passed over; just positional arguments must have a
      // description.
      if (option->get_positional()) {
        EXPECT_FALSE(vorlix::app::option_help(*option).empty()) << path << " " << option->get_name();
      }
    }
    const std::string help = vorlix::app::render_help(*app, path, 80);
    if (std::find(sending.begin(), sending.end(), path) != sending.end()) {
      EXPECT_NE(help.find("\nExamples:\n"), std::string::npos) << path << "\n" << help;
    }
  }
}

TEST(Help, TheTopLevelGroupsCommandsAndListsTheDeprecatedLast) {
  const auto root = vorlix::app::build_root(vorlix::app::builtin_commands());
  const std::string help = vorlix::app::render_help(*root.app, "vorlix", 80);
  std::size_t last = 0;
  for (const char* heading : {"\nEvaluate:\n", "\nProjects and account:\n", "\nSet-up:\n", "\nDeprecated:\n"}) {
    const std::size_t at = help.find(heading);
    // Must stop the test: npos is the largest size_t, so a missing heading would pass the order
    // check below and then fail the next heading instead.
    ASSERT_NE(at, std::string::npos) << heading << help;
    EXPECT_GT(at, last) << heading;
    last = at;
  }
  const std::size_t deprecated = help.find("\nDeprecated:\n");
  // A missing entry gives npos and passes here too; the loop below is what proves that it is
  // listed.
  EXPECT_GT(help.find("  score-repo "), deprecated);
  EXPECT_NE(help.find("use 'eval code'", deprecated), std::string::npos);
  EXPECT_LT(help.find("  submit "), deprecated);
  // Every command is listed once, under one heading.
  for (const CLI::App* sub : root.app->get_subcommands({})) {
    // The line feed, indent and closing blank match a whole name at the start of an entry, not a
    // mention in a description or the start of a longer name.
    const std::string entry = "\n  " + sub->get_name() + " ";
    const auto first = help.find(entry);
    EXPECT_NE(first, std::string::npos) << sub->get_name();
    // If the first search failed, first + 1 wraps to 0 and this search finds nothing either, so
    // only the check above reports it.
    EXPECT_EQ(help.find(entry, first + 1), std::string::npos) << sub->get_name();
  }
}

TEST(Help, WrapsAtBlanksAndKeepsALongWordWhole) {
  using vorlix::app::wrap_words;
  // "one two" takes 7 columns and " three" would make 13; "three four" would take 10, one too
  // many.
  EXPECT_EQ(wrap_words("one two three four", 9), (std::vector<std::string>{"one two", "three", "four"}));
  EXPECT_EQ(wrap_words("a https://example.com/a/very/long/path b", 10),
            (std::vector<std::string>{"a", "https://example.com/a/very/long/path", "b"}));
  // Continued lines count from their indent; the first from where it starts.
  EXPECT_EQ(wrap_words("aaa bbb ccc", 10, 6, 2), (std::vector<std::string>{"aaa", "bbb ccc"}));
  // Empty text gives one empty line, not an empty list.
  EXPECT_EQ(wrap_words("", 10), (std::vector<std::string>{""}));
}

}  // namespace
