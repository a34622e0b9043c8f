// The real binary in a locale whose character set is not UTF-8 (LANG=C, as on many servers and CI
// images): the screens of a UTF-8 terminal, line for line, in ASCII.
#include <gtest/gtest.h>

#include "devserver.h"
#include "git_repo.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::split;

namespace {

std::string non_ascii_in(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return text;
  return {};
}

}  // namespace

TEST(Locale, TheMainScreensInACLocaleAreTheUtf8OnesInAscii) {
  vt::DevServer server;
  vt::GitRepo repo;
  for (const char* message : {"first", "second — with a dash", "third: café", "fourth"}) repo.commit(message);
  repo.set_remote("https://example.com/acme/widgets.git");
  ASSERT_EQ(vt::run_against(server, {"add"}, {}, repo.path()).exit_code, 0);
  struct Screen {
    std::vector<std::string> utf8_args;
    std::vector<std::string> ascii_args;  // the same screen, for what a second run would find done
  };
  const std::vector<Screen> screens = {
      {{"status"}, {"status"}},
      {{"projects"}, {"projects"}},
      {{"submit", "HEAD~2..HEAD~1"}, {"submit", "HEAD~1..HEAD"}},
      {{"contributions"}, {"contributions"}},
      {{"submit", "--dry-run", "HEAD~3..HEAD"}, {"submit", "--dry-run", "HEAD~3..HEAD"}},
      {{"doctor"}, {"doctor"}},
      {{"eval", "code", "--dry-run", "."}, {"eval", "code", "--dry-run", "."}},
      {{"--bogus"}, {"--bogus"}},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(vorlix::support::join(s.utf8_args, " "));
    const auto utf8 = vt::run_against(server, s.utf8_args, {{"LANG", "C.UTF-8"}}, repo.path());
    const auto ascii = vt::run_against(server, s.ascii_args, {{"LANG", "C"}, {"LC_ALL", "C"}}, repo.path());
    EXPECT_EQ(ascii.exit_code, utf8.exit_code) << ascii.err;
    EXPECT_EQ(non_ascii_in(ascii.out), "");
    EXPECT_EQ(non_ascii_in(ascii.err), "");
    EXPECT_EQ(split(ascii.out, "\n").size(), split(utf8.out, "\n").size()) << utf8.out << "\n" << ascii.out;
    EXPECT_EQ(split(ascii.err, "\n").size(), split(utf8.err, "\n").size()) << utf8.err << "\n" << ascii.err;
  }
}

TEST(Locale, ATerminalInACLocaleSeesNoByteBeyondAscii) {
  // The spinner, its status lines and the results, as a terminal receives them.
  vt::DevServer server;
  vt::GitRepo repo;
  repo.commit("first");
  repo.commit("second — naïve");
  repo.set_remote("https://example.com/acme/gadgets.git");
  vt::RunOptions o;
  o.cwd = repo.path();
  o.env = vt::client_env(server);
  o.env["LANG"] = "C";
  const auto r = vt::run_in_pty({vt::binary_path("vorlix"), "submit", "HEAD~1..HEAD"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("v "), std::string::npos) << r.out;
  EXPECT_EQ(non_ascii_in(r.out), "");
}
