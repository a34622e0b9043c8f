// `vorlix index`: the project's evaluation index written, printed or reported, against the
// stand-in service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;
using vorlix::support::starts_with;

namespace {

// The tests share one pattern: script the server's answers, run the program inside the repository,
// then compare output, exit code and the files left behind. The origin set here is what the lookup
// by remote goes by when no --project-id is given.
class IndexTest : public ::testing::Test {
 protected:
  IndexTest() {
    repo.commit("first");
    repo.set_remote("https://example.com/team/tool.git");
  }
  vt::RunResult run(const std::vector<std::string>& args) {
    return vt::run_against(server, args, {{"VORLIX_MAX_RETRIES", "0"}}, repo.path());
  }
  // Scripts the two answers a run needs in turn: the lookup resolves the remote to p1, and the
  // index is then fetched under that id. Call it before each run, because the reset at its start
  // clears what the last run left on the server.
  void linked_with_index(const Json& index) {
    server.reset();
    server.script("GET", "/v1/projects/by-repo", {Json{{"json", {{"id", "p1"}, {"name", "tool"}}}}});
    server.script("GET", "/v1/projects/p1/index", {Json{{"json", index}}});
  }

  vt::DevServer server;
  vt::GitRepo repo;
  // Compared byte for byte: a written file must equal it as it is, while --stdout prints it with
  // one line feed added.
  const std::string doc = "# Index\n\n| file | score |\n|---|---|\n| a.py | 86% |";  // no final line feed
};

}  // namespace

TEST_F(IndexTest, WritesTheDocumentExactlyAndSummarises) {
  // The same document one level down, under "data"; the program has to accept both shapes and give
  // the same result.
  const Json wrapped{{"data", {{"markdown", doc}, {"stats", {{"total_indexed", 12}}}}}};
  for (const Json& answer : {Json{{"markdown", doc}, {"stats", {{"total_indexed", 12}}}}, wrapped}) {
    SCOPED_TRACE(answer.dump());
    linked_with_index(answer);
    // Being longer than doc, the old content would leave its tail behind if the file were
    // overwritten without being cut off.
    repo.write("VORLIX.md", "old content that is longer than the new document, to be replaced entirely\n\n\n\n\n\n");
    const auto r = run({"index"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The answer gives only total_indexed, so the two figures it lacks are shown as 0.
    EXPECT_EQ(r.out, "Wrote VORLIX.md\n  12 files indexed, 0 current, 0 stale\n");
    EXPECT_EQ(vt::read_file(repo / "VORLIX.md"), doc);
  }
}

TEST_F(IndexTest, ALinkAtTheOutputPathIsReplacedNeverWrittenThrough) {
  vt::TempDir elsewhere;
  vt::write_file(elsewhere / ".bashrc", "alias ll='ls -l'\n");
  // Both the default name and one given with -o are tried; a single argument means the default,
  // VORLIX.md.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"index"}, {"index", "-o", "docs.md"}}) {
    SCOPED_TRACE(args.back());
    const std::string name = args.size() == 1 ? "VORLIX.md" : "docs.md";
    linked_with_index(Json{{"markdown", doc}});
    // create_symlink throws if the name is taken, while remove simply returns false when nothing
    // is there.
    std::filesystem::remove(repo / name);
    std::filesystem::create_symlink(elsewhere / ".bashrc", repo / name);
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vt::read_file(elsewhere / ".bashrc"), "alias ll='ls -l'\n");
    // read_file would follow a link, so the content alone could not tell a new file from one
    // written through the link. This check and the unchanged target settle it.
    EXPECT_FALSE(std::filesystem::is_symlink(repo / name));
    EXPECT_EQ(vt::read_file(repo / name), doc);
  }
}

namespace {

// What the non-blocking reader end of a FIFO holds once the writer has gone.
std::string drain_fifo(int fd) {
  // read returns 0 at the end of the pipe, which comes once no writer has it open, and -1 on an
  // error; both end the loop. Since the descriptor does not block, an empty pipe with a writer
  // still attached also gives -1, so call this after the writing run is over.
  std::string got;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

}  // namespace

// The counterpart to the test before: a link to a regular file is replaced, but a FIFO receives
// the document, whether named directly or through a link.
TEST_F(IndexTest, AFifoOrALinkToOneNamedWithOutputIsWrittenIntoNotReplaced) {
  vt::TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, dir / "link");
  for (const std::string& name : {fifo, dir / "link"}) {
    SCOPED_TRACE(name);
    linked_with_index(Json{{"markdown", doc}});
    // A reader is there first, so the write never waits; the document is small enough for the pipe.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening a FIFO read-only with O_NONBLOCK succeeds at once, even with no writer yet.
    ASSERT_GE(reader, 0);
    const auto r = run({"index", "-o", name});
    const std::string got = drain_fifo(reader);
    ::close(reader);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The answer has no stats, so no summary line follows.
    EXPECT_EQ(r.out, "Wrote " + name + "\n");
    EXPECT_EQ(got, doc);
    // Replacing the target by renaming a new file over it would leave a regular file here, or in
    // place of the link checked next.
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(std::filesystem::is_symlink(dir / "link"), true);
  }
}

TEST_F(IndexTest, AWriteErrorOnADeviceNamedWithOutputFailsAndKeepsTheDevice) {
  vt::TempDir dir;
  const std::string full = dir / "full";
  // The device that is always full, made here: a device of the system is never touched.
  if (::mknod(full.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device here";
  linked_with_index(Json{{"markdown", doc}});
  // The device can be opened and fails only when data is written, so the error has to be noticed
  // at the write and not just at the open.
  const auto r = run({"index", "-o", full});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Cannot write " + full), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Wrote"), std::string::npos) << r.out;
  EXPECT_EQ(std::filesystem::status(full).type(), std::filesystem::file_type::character);
}

TEST_F(IndexTest, TheCommandsOwnOutputOptionIsAPathTheGlobalOneAFormat) {
  const Json answer{{"markdown", doc}, {"stats", Json::object()}};
  linked_with_index(answer);
  // The command does not create the missing directory. The same arguments succeed below once docs
  // exists.
  const auto missing_dir = run({"index", "-o", "docs/INDEX.md"});
  EXPECT_EQ(missing_dir.exit_code, 1);
  EXPECT_EQ(missing_dir.err, "✗ Cannot write docs/INDEX.md: No such file or directory\n");
  EXPECT_EQ(missing_dir.out, "");

  linked_with_index(answer);
  std::filesystem::create_directory(repo / "docs");
  const auto written = run({"index", "-o", "docs/INDEX.md"});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.out, "Wrote docs/INDEX.md\n") << "empty stats: no summary line";
  EXPECT_EQ(vt::read_file(repo / "docs/INDEX.md"), doc);

  linked_with_index(answer);
  const auto json = run({"-o", "json", "index", "--stdout"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  // With JSON output, --stdout prints the whole answer, stats included, and not just the markdown.
  EXPECT_EQ(json.out, vorlix::support::to_json_text(answer) + "\n");

  linked_with_index(answer);
  // --stdout takes precedence over the path: the document is printed and ignored.md is not
  // created.
  const auto printed = run({"index", "--stdout", "-o", "ignored.md"});
  EXPECT_EQ(printed.out, doc + "\n");
  EXPECT_FALSE(vt::file_exists(repo / "VORLIX.md"));
  EXPECT_FALSE(vt::file_exists(repo / "ignored.md"));
}

TEST_F(IndexTest, NothingToWriteAndFailures) {
  // The scripts also state how many requests a run may make, as their number is compared with the
  // server's log. An empty out_start or err_start checks nothing, because every text starts with
  // the empty string.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Json>> scripts;  // GET path → answer
    int exit_code;
    std::string out_start;
    std::string err_start;
  };
  const Json not_found{{"status", 404}, {"json", {{"detail", "nothing"}}}};
  const Json failing{{"status", 500}, {"json", {{"detail", "boom"}}}};
  const Json linked{{"json", {{"id", "p1"}}}};
  // In the first case markdown is empty at the top level and null under "data"; both count as no
  // document, which is not an error. In the last, the id "p 2" has to reach the path as p%202.
  const std::vector<Case> cases = {
      {"no document yet",
       {"index"},
       {{"/v1/projects/by-repo", linked},
        {"/v1/projects/p1/index", Json{{"json", {{"markdown", ""}, {"data", {{"markdown", nullptr}}}}}}}},
       0,
       "No index data available. Run `vorlix eval code` first.\n",
       ""},
      {"no project",
       {"index"},
       {{"/v1/projects/by-repo", not_found}},
       3,
       "",
       "✗ No project found for example.com/team/tool.\n  Run: vorlix add\n"},
      {"no project, JSON",
       {"-o", "json", "index"},
       {{"/v1/projects/by-repo", not_found}},
       3,
       "{\n  \"error\": \"No project found for example.com/team/tool\"\n}\n",
       ""},
      {"the lookup fails", {"index"}, {{"/v1/projects/by-repo", failing}}, 1, "", "✗ API error 500: boom\n"},
      {"the index fails",
       {"index", "--project-id", "p 2"},
       {{"/v1/projects/p%202/index", not_found}},
       1,
       "",
       "✗ Failed to fetch project index: API error 404: nothing\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    for (const auto& [path, answer] : c.scripts) server.script("GET", path, {answer});
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(starts_with(r.out, c.out_start)) << r.out;
    EXPECT_TRUE(starts_with(r.err, c.err_start)) << r.err;
    // One request in the "no project" cases shows that no index is asked for after a failed
    // lookup; one in the last case shows that --project-id skips the lookup.
    EXPECT_EQ(server.requests().size(), c.scripts.size());
    EXPECT_FALSE(vt::file_exists(repo / "VORLIX.md"));
  }
  // Kept for the end, because the cases above need the origin.
  repo.git({"remote", "remove", "origin"});
  const auto no_remote = run({"index"});
  EXPECT_EQ(no_remote.exit_code, 4);
  EXPECT_TRUE(starts_with(no_remote.err, "✗ No remote URL and no --project-id specified.\n")) << no_remote.err;
}

// Nothing is scripted here, so the server's own answers are used. The summary line appears
// although its figures are 0, unlike with the empty stats object above.
TEST_F(IndexTest, AProjectAddedToTheStandInHasAnIndex) {
  ASSERT_EQ(run({"add"}).exit_code, 0);
  const auto r = run({"index"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote VORLIX.md\n  0 files indexed, 0 current, 0 stale\n");
  EXPECT_TRUE(starts_with(vt::read_file(repo / "VORLIX.md"), "# tool\n")) << vt::read_file(repo / "VORLIX.md");
}
