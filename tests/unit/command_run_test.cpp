// Commands run inside the test process: the real command line is parsed, the command writes to
// strings, and its client talks to the scripted stand-in service. No process is started per case.
#include <gtest/gtest.h>

#include "app/cli.h"
#include "client_fixture.h"
#include "command_io.h"
#include "config/config.h"
#include "support/json.h"

namespace vt = vorlix::testing;
using namespace vorlix;
using support::Json;

namespace {

class CommandRunTest : public vt::ClientFixture {
 protected:
  struct Outcome {
    int code;
    std::string out;
    std::string err;
  };

  Outcome run(const std::vector<std::string>& args) {
    std::shared_ptr<vt::CommandIo> io;
    app::Hooks hooks;
    hooks.make_context = [&](const shell::RunSettings& settings) {
      io = std::make_shared<vt::CommandIo>(settings, [this] { return client(0); });
      return io->ctx();
    };
    const int code = app::run_cli(args, app::builtin_commands(), hooks);
    return {code, io ? io->out() : "", io ? io->err() : ""};
  }
};

Json project(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"name", name}, {"status", "active"}, {"contribution_count", 1}};
}

}  // namespace

TEST_F(CommandRunTest, AnswersAndFailuresInEachForm) {
  const std::string server_error =
      "API error 500: oops\n  Server error. The Vorlix team has been notified.\n  Try again in a few minutes.";
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    Json answer;
    int code;
    std::string out;
    std::string err;
  };
  const Json two = Json::array({project("p1", "one"), project("p2", "two")});
  const std::vector<Case> cases = {
      {{"projects", "-q"}, "GET", "/v1/projects", Json{{"json", two}}, 0, "p1\np2\n", ""},
      {{"projects", "--csv"}, "GET", "/v1/projects", Json{{"json", Json::array({project("p1", "a,b")})}}, 0,
       "id,name,status,contribution_count\np1,a;b,active,1\n", ""},
      // Into a pipe as well, text from the service cannot drive the terminal at its end, and a line
      // break inside a field does not split the record.
      {{"projects", "--csv"}, "GET", "/v1/projects",
       Json{{"json", Json::array({project("p1", "x\x1b]0;PWNED\x07\x1b[2Jy\nz\r\n,w")})}}, 0,
       "id,name,status,contribution_count\np1,x^[]0;PWNED^G^[[2Jy z ;w,active,1\n", ""},
      {{"projects", "-q"}, "GET", "/v1/projects", Json{{"json", Json::array({project("p\x1b[2J\u202e1", "n")})}}, 0,
       "p^[[2J\xEF\xBF\xBD" "1\n", ""},
      {{"-o", "json", "projects"}, "GET", "/v1/projects", Json{{"status", 500}, {"body", "oops"}}, 1,
       support::to_json_text(Json{{"error", server_error}}) + "\n", ""},
      {{"projects"}, "GET", "/v1/projects", Json{{"status", 500}, {"body", "oops"}}, 1, "", "✗ " + server_error + "\n"},
      {{"add", "https://github.com/o/r"}, "POST", "/v1/projects/from-repo",
       Json{{"status", 422}, {"json", {{"detail", "bad"}}}}, 4, "",
       "✗ Failed to add project: API error 422: bad\n  The request data is invalid. Check required fields.\n"
       "  Run: vorlix add --help   for usage details\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    server.reset();
    server.script(c.method, c.path, {c.answer});
    const Outcome o = run(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(CommandRunTest, WithoutAKeyTheCommandEndsWithTwoAndWritesNothingToOutput) {
  std::shared_ptr<vt::CommandIo> io;
  app::Hooks hooks;
  hooks.make_context = [&](const shell::RunSettings& settings) {
    io = std::make_shared<vt::CommandIo>(settings);  // the program's own factory: no key anywhere
    return io->ctx();
  };
  EXPECT_EQ(app::run_cli({"contributions"}, app::builtin_commands(), hooks), 2);
  ASSERT_TRUE(io);
  EXPECT_EQ(io->out(), "");
  EXPECT_EQ(io->err(), "✗ Not authenticated.\n  Run: vorlix login\n  Or set VORLIX_API_KEY env var\n");
  EXPECT_EQ(server.requests().size(), 0u);
}
