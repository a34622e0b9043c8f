// What a user sees on a terminal beyond a command's own results: a dumb terminal gets plain text,
// a wait for a service that does not answer is shown while it lasts and leaves no trace, and on a
// narrow terminal (a split pane, in tmux) transient lines leave nothing behind and frames stay whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "devserver.h"
#include "git_repo.h"
#include "support/display.h"
#include "support/text.h"
#include "sys/process.h"
#include "test_support.h"
#include "tmux.h"

namespace vt = vorlix::testing;
namespace support = vorlix::support;

TEST(Terminal, ADumbTerminalGetsNoEscapeCodes) {
  vt::DevServer server(vt::DevServerOptions{.seed = true});
  const auto r = vt::run_on_dumb_terminal(server, {"projects"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("vorlix-demo"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

TEST(Terminal, AWaitBeforeARetryShowsOnTheTerminalAndLeavesNothingBehind) {
  const std::string url = "http://127.0.0.1:" + std::to_string(vt::unused_port());
  // The attempt to come, of all there are; this machine refuses at once, so the wait is short.
  const std::string shown = "Cannot reach " + url + " — retrying in 0.1 s (attempt 2 of 2)";
  vt::RunOptions o;
  o.env = {{"VORLIX_API_KEY", "k"}, {"VORLIX_API_URL", url}, {"VORLIX_MAX_RETRIES", "1"}};
  // Not in CI mode, and not in a pipe; -v still tells the retry as a log line.
  auto quiet_runs = [&](bool ci) {
    vt::RunOptions quiet = o;
    if (ci) quiet.env["CI"] = "true";
    return std::async(std::launch::async, [quiet, ci] {
      return ci ? vt::run_in_pty({"projects"}, quiet) : vt::run_vorlix({"-v", "projects"}, quiet);
    });
  };
  auto in_ci = quiet_runs(true);
  auto piped = quiet_runs(false);
  const auto r = vt::run_in_pty({"projects"}, o);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  const auto at = r.out.find(shown);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Erased before the failure is written, which then starts at the beginning of the line.
  const auto erased = r.out.find("\r\x1b[2K", at);
  EXPECT_NE(erased, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("✗ Cannot connect to " + url), std::string::npos) << r.out;
  EXPECT_LT(erased, r.out.find("✗ Cannot connect to " + url)) << r.out;

  for (const bool ci : {true, false}) {
    const auto q = (ci ? in_ci : piped).get();
    const std::string all = q.out + q.err;
    EXPECT_EQ(all.find("retrying in"), std::string::npos) << all;
    if (!ci) {
      EXPECT_NE(q.err.find("Retrying GET /v1/projects (connection failed, attempt 2/2"), std::string::npos) << q.err;
    }
  }
}

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// The variables of a pane: a home of its own, then the test's.
Env pane_env(const vt::TempDir& home, const Env& env) {
  Env all = {{"HOME", home.path()}, {"LANG", "C.UTF-8"}, {"VORLIX_NO_UPDATE_CHECK", "1"}};
  for (const auto& [k, v] : env) all[k] = v;
  return all;
}

// One command run in a tmux pane of a given width, as in a split pane; its screen is read once it ended.
class Pane {
 public:
  Pane(int columns, const std::vector<std::string>& args, const Env& env, const std::string& cwd)
      : tmux_(pane_env(home_, env)) {
    std::string command = "'" + vt::binary_path("vorlix") + "'";
    for (const auto& a : args) command += " '" + a + "'";
    // The shell stays after the command, so that its screen can be read, and says when it ended.
    command += "; echo \"[exit $?]\"; tmux wait-for -S ended; exec sleep 600";
    tmux_.start(columns, 60, cwd, {"sh", "-c", command});
  }

  // Waits (at most 60 s) until the command ended; true when it did.
  bool wait_for_end() { return tmux_.wait_for_signal("ended", std::chrono::seconds(60)); }
  void resize(int columns) { tmux_.resize(columns); }
  std::string screen(bool joined = false) { return tmux_.screen(joined); }

 private:
  vt::TempDir home_;
  vt::TmuxSession tmux_;
};

std::vector<std::string> rows_of(const std::string& screen) {
  std::vector<std::string> rows;
  for (auto& row : support::split(screen, "\n"))
    if (!support::strip(row).empty()) rows.push_back(support::rstrip(row));
  return rows;
}

// Every framed box on the screen is whole: its rows start and end on the frame and are equally wide.
void expect_whole_frames(const std::string& screen) {
  const auto rows = rows_of(screen);
  int boxes = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!support::starts_with(rows[i], "╭")) continue;
    ++boxes;
    const std::size_t width = support::display_width(rows[i]);
    EXPECT_TRUE(support::ends_with(rows[i], "╮")) << screen;
    std::size_t j = i + 1;
    for (; j < rows.size() && !support::starts_with(rows[j], "╰"); ++j) {
      EXPECT_TRUE(support::starts_with(rows[j], "│") && support::ends_with(rows[j], "│")) << rows[j] << "\n" << screen;
      EXPECT_EQ(support::display_width(rows[j]), width) << rows[j] << "\n" << screen;
    }
    ASSERT_LT(j, rows.size()) << screen;
    EXPECT_EQ(support::display_width(rows[j]), width) << screen;
  }
  EXPECT_GT(boxes, 0) << screen;
}

// Nothing transient is left on the final screen: no spinner frame, no "evaluating" or retry line.
void expect_no_transient_left(const std::string& screen) {
  for (const char* left :
       {"evaluating", "Cannot reach", "retrying", "Preparing", "⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"})
    EXPECT_FALSE(support::contains(screen, left)) << left << " left on the screen:\n" << screen;
}

}  // namespace

class NarrowTerminal : public ::testing::TestWithParam<int> {
 protected:
  NarrowTerminal() {
    repo.write("README.md", "# tool\n");
    repo.commit("Start the tool");
    for (int i = 0; i < 3; ++i) {
      repo.write("src/part" + std::to_string(i) + ".py", "value = " + std::to_string(i) + "\n");
      repo.commit("Add part " + std::to_string(i) + " of the tool, with a message long enough to wrap");
    }
    repo.set_remote("https://example.com/acme-corporation/a-tool-with-a-rather-long-repository-name.git");
  }
  // The stand-in the panes talk to; events `pace_ms` apart, where a test must see what shows while
  // the service is slow.
  vt::DevServer& serve(int pace_ms = 0) {
    server_ = std::make_unique<vt::DevServer>(vt::DevServerOptions{.pace_ms = pace_ms, .seed = true});
    return *server_;
  }
  Pane run(const std::vector<std::string>& args, Env env = {}) {
    if (server_) {
      for (const auto& [k, v] : vt::client_env(*server_)) env.emplace(k, v);
    }
    return Pane(GetParam(), args, env, repo.path());
  }

  vt::GitRepo repo;

 private:
  std::unique_ptr<vt::DevServer> server_;
};

TEST_P(NarrowTerminal, SpinnersAndProgressLeaveNothingBehind) {
  serve(150);
  auto pane = run({"submit", "HEAD~3..HEAD", "--full-context"});
  ASSERT_TRUE(pane.wait_for_end()) << pane.screen();
  const std::string screen = pane.screen();
  EXPECT_TRUE(support::contains(screen, "[exit 0]")) << screen;
  EXPECT_TRUE(support::contains(screen, "3 commit(s) evaluated")) << screen;
  expect_no_transient_left(screen);
}

TEST_P(NarrowTerminal, TheRetryLineLeavesNothingBehind) {
  auto pane = run({"projects"}, {{"VORLIX_API_KEY", vt::DevServer::API_KEY},
                                 {"VORLIX_API_URL", "http://127.0.0.1:" + std::to_string(vt::unused_port())},
                                 {"VORLIX_MAX_RETRIES", "1"},
                                 {"VORLIX_TEST_RETRY_SECONDS", "0.05"}});
  ASSERT_TRUE(pane.wait_for_end()) << pane.screen();
  const std::string screen = pane.screen();
  EXPECT_TRUE(support::contains(screen, "[exit 1]")) << screen;
  EXPECT_TRUE(support::contains(screen, "Cannot connect to")) << screen;
  expect_no_transient_left(screen);
}

// Panels and tables fit the pane: no row wraps (the screen joined is the screen as shown), and frames
// stay whole.
TEST_P(NarrowTerminal, PanelsAndTablesFitThePane) {
  const vt::DevServer& server = serve();
  ASSERT_EQ(vt::run_against(server, {"submit", "HEAD~3..HEAD"}, {}, repo.path()).exit_code, 0);
  std::vector<std::vector<std::string>> commands = {{"status"}, {"login", "--key", "test-key", "--url", server.url()}};
  // Ids are never cut: at 40 columns an id of 36 characters leaves no room for the other columns.
  if (GetParam() >= 80) commands.push_back({"projects"}), commands.push_back({"contributions"});
  for (const auto& args : commands) {
    auto pane = run(args);
    ASSERT_TRUE(pane.wait_for_end()) << pane.screen();
    const std::string screen = pane.screen();
    EXPECT_TRUE(support::contains(screen, "[exit 0]")) << screen;
    EXPECT_EQ(rows_of(pane.screen(true)).size(), rows_of(screen).size()) << args[0] << " wraps:\n" << screen;
    if (args[0] == "status" || args[0] == "login") expect_whole_frames(screen);
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, NarrowTerminal, ::testing::Values(40, 80));
