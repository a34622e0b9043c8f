// The real binary, as users run it.
#include <gtest/gtest.h>

#include <regex>


#include "test_support.h"

using vorlix::testing::run_vorlix;

TEST(Binary, VersionNamesTheProgram) {
  const auto r = run_vorlix({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("vorlix ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(Binary, BadOutputFormatIsAnUnexpectedErrorWithoutLevel) {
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
  const std::regex wording("\n  -h, --help +Show this message and exit\\.\n");
  const auto root = run_vorlix({"--help"});
  EXPECT_TRUE(std::regex_search(root.out, wording)) << root.out;
  const auto command = run_vorlix({"projects", "--help"});
  EXPECT_EQ(command.exit_code, 0);
  EXPECT_TRUE(std::regex_search(command.out, wording)) << command.out;
}

TEST(Binary, HelpIsAnsweredBeforeTheConfigurationIsRead) {
  vorlix::testing::TempDir home;
  vorlix::testing::write_file(home / ".vorlix/config.yaml", "api_key: [broken\n");
  vorlix::testing::RunOptions o;
  o.home = home.path();
  const auto r = run_vorlix({"--help"}, o);
  EXPECT_EQ(r.exit_code, 0);
}
