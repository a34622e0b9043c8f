// The real binary, as users run it.
#include <gtest/gtest.h>

#include <regex>

#include "support/display.h"
#include "support/text.h"
#include "test_support.h"

using vorlix::testing::run_vorlix;

TEST(Binary, VersionNamesTheProgram) {
  const auto r = run_vorlix({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  // Searching backwards from position 0 can match only at index 0, so this is a prefix check. What
  // follows "vorlix " is left open, so a new version number does not break the test.
  EXPECT_EQ(r.out.rfind("vorlix ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(Binary, BadOutputFormatIsAnUnexpectedErrorWithoutLevel) {
  // Other tests pass "json" in lower case, so this pins that the format name is matched by exact
  // case. As no usable format was chosen, the error is plain text on standard error and standard
  // output stays empty.
  const auto r = run_vorlix({"-o", "JSON", "doctor"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Unexpected error: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Binary, HelpListsTheGlobalOptions) {
  const auto r = run_vorlix({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* text : {"--output", "--no-color", "--verbose", "--debug", "--ci", "--version"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(Binary, EveryCommandsHelpIsWordedLikeTheRoots) {
  // The line breaks at both ends make the pattern cover a whole line, while " +" lets the column
  // of the descriptions differ between the root's help and a command's.
  const std::regex wording("\n  -h, --help +Show this message and exit\\.\n");
  const auto root = run_vorlix({"--help"});
  EXPECT_TRUE(std::regex_search(root.out, wording)) << root.out;
  const auto command = run_vorlix({"projects", "--help"});
  EXPECT_EQ(command.exit_code, 0);
  EXPECT_TRUE(std::regex_search(command.out, wording)) << command.out;
}

TEST(Binary, HelpIsAnsweredBeforeTheConfigurationIsRead) {
  vorlix::testing::TempDir home;
  // The bracket is left open, so the file is not valid YAML and a run that parsed it would meet an
  // error.
  vorlix::testing::write_file(home / ".vorlix/config.yaml", "api_key: [broken\n");
  vorlix::testing::RunOptions o;
  o.home = home.path();
  const auto r = run_vorlix({"--help"}, o);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Binary, HelpTopicsListEveryExitStatusAndEveryVariable) {
  const auto codes = run_vorlix({"help", "exit-codes"});
  EXPECT_EQ(codes.exit_code, 0) << codes.err;
  // The blank after each number keeps "1" from being found in the row of 10 or 130.
  for (const char* line : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  10 ", "\n  130 ", "\n  143 "})
    EXPECT_NE(codes.out.find(line), std::string::npos) << line << codes.out;
  EXPECT_NE(codes.out.find("Used by: fingerprint, index."), std::string::npos) << codes.out;
  const auto variables = run_vorlix({"help", "environment"});
  EXPECT_EQ(variables.exit_code, 0) << variables.err;
  for (const char* name : {"VORLIX_API_KEY", "VORLIX_TIMEOUT", "NO_COLOR", "LANG", "GITHUB_STEP_SUMMARY",
                           "VORLIX_TEST_RETRY_SECONDS", "_VORLIX_COMPLETE"})
    EXPECT_NE(variables.out.find(name), std::string::npos) << name;
  // Off a terminal, a topic is fitted to 80 columns as help is.
  for (const auto& line : vorlix::support::split(codes.out + variables.out, "\n"))
    EXPECT_LE(vorlix::support::display_width(line), 80u) << line;
  // One letter short of a real topic, close enough to draw the suggestion.
  const auto unknown = run_vorlix({"help", "exit-code"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err.rfind("Unexpected error: Unknown command: exit-code\nDid you mean 'exit-codes'?\n", 0), 0u)
      << unknown.err;
}
