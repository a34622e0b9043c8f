// `vorlix doctor` as users run it: in and outside a repository, without git, with and without a
// key, and against a stand-in service that is healthy, failing or rejecting the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/lines.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;

namespace {

// This goes into the fixture's .bashrc, so the completion check passes for SHELL=/bin/bash. A test
// that needs that check to fail for bash removes the file first.
constexpr const char* MARKER_BLOCK = "\n# vorlix shell completion\neval \"$(_VORLIX_COMPLETE=bash_source vorlix)\"\n";

class DoctorTest : public ::testing::Test {
 protected:
  DoctorTest() {
    repo.write("README", "app\n");
    repo.commit("first");
    repo.set_remote("https://example.com/team/app.git");
    vt::write_file(home / ".vorlix/config.yaml", "api_url: " + server.url() + "\n");
    vt::write_file(home / ".bashrc", MARKER_BLOCK);
  }

  // Runs the program with the fixture's home, in the repository unless cwd names another
  // directory. An entry in env with no value stands for a variable that is not set, which is how
  // tests take away the key or the URL.
  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}, const std::string& cwd = {}) {
    vt::RunOptions o;
    o.home = home.path();
    o.cwd = cwd.empty() ? repo.path() : cwd;
    o.env = vt::client_env(server);
    o.env["SHELL"] = "/bin/bash";
    o.env["VORLIX_MAX_RETRIES"] = "0";
    // Applied last so that a test's values win over the defaults above, for example
    // SHELL=/usr/bin/fish over /bin/bash.
    for (const auto& [k, v] : env) o.env[k] = v;
    return vt::run_vorlix(args, o);
  }

  // The ten labels and pass flags of a JSON report, "✓ label (detail)" each.
  static std::vector<std::string> summary(const Json& report) {
    std::vector<std::string> out;
    // A check may have no detail, as "API key valid" does when no key is set, so the member is
    // looked for before it is read. Hints are left out of the summary, so a test that cares about
    // them has to look at the report or at standard error.
    for (const auto& c : report["checks"])
      out.push_back(std::string(c["ok"].get<bool>() ? "✓ " : "✗ ") + c["check"].get<std::string>() +
                    (c.contains("detail") ? " (" + c["detail"].get<std::string>() + ")" : ""));
    return out;
  }

  int listing_requests() const {
    int n = 0;
    for (const auto& r : server.requests()) n += r["path"] == "/v1/projects" ? 1 : 0;
    return n;
  }

  // The constructor body writes this server's URL into the configuration file, so the server has
  // to be a member that already exists by then. As the first member it is also destroyed last,
  // after both directories.
  vt::DevServer server;
  vt::TempDir home;
  vt::GitRepo repo;
};

}  // namespace

TEST_F(DoctorTest, EverythingInPlace) {
  // An empty list is enough: the key counts as verified because the listing succeeds, not because
  // it holds any projects.
  server.script("GET", "/v1/projects", {Json{{"json", Json::array()}}});
  const auto r = run({"doctor"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const auto lines = vorlix::support::splitlines(r.out);
  // The version line, a blank line, ten checks, another blank line and the count make 14. The
  // libcurl and Git lines are compared only by their start, since their versions depend on the
  // machine, and the other ten lines are compared whole.
  ASSERT_EQ(lines.size(), 14u) << r.out;
  EXPECT_TRUE(vorlix::support::starts_with(lines[0], "Vorlix CLI v")) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(vorlix::support::starts_with(lines[2], "  ✓ libcurl >= 7.85.0  (")) << lines[2];
  EXPECT_TRUE(vorlix::support::starts_with(lines[3], "  ✓ Git installed  (2.")) << lines[3];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{
                "  ✓ Inside git repository", "  ✓ Remote origin configured  (example.com/team/app)",
                "  ✓ Config file exists  (" + (home / ".vorlix/config.yaml") + ")", "  ✓ Config is valid  (ok)",
                "  ✓ API key configured  (env var)", "  ✓ API reachable  (" + server.url() + ")",
                "  ✓ API key valid  (verified)", "  ✓ Shell completion installed  (ok)", "", "All 10 checks passed."}));
  // The probe asks for /health without the key; the listing carries it.
  const Json requests = server.requests();
  // Exactly two requests, in this order: one probe and one listing. An extra call by any check
  // would show up here.
  ASSERT_EQ(requests.size(), 2u) << requests.dump();
  EXPECT_EQ(requests[0]["path"], "/health");
  EXPECT_FALSE(requests[0]["headers"].contains("Authorization")) << requests[0]["headers"].dump();
  EXPECT_EQ(requests[1]["path"], "/v1/projects");
  EXPECT_EQ(requests[1]["headers"]["Authorization"], "ApiKey test-key");
}

// Outside a repository both the repository check and the origin check fail, which leaves 10 - 2 =
// 8 passed.
TEST_F(DoctorTest, OutsideARepositoryEightOfTen) {
  vt::TempDir elsewhere;
  const auto r = run({"doctor"}, {}, elsewhere.path());
  // Failed checks are reported but do not change the exit status.
  EXPECT_EQ(r.exit_code, 0);
  // Failed checks go to standard error, the rest (and the summary) to standard output.
  // Each failed check says what to do, on a line of its own.
  EXPECT_EQ(r.err,
            "  ✗ Inside git repository  (optional)\n"
            "      → run vorlix inside a git working copy to submit its commits\n"
            "  ✗ Remote origin configured  (none)\n"
            "      → run vorlix inside a git working copy to submit its commits\n");
  // The line breaks on both sides make this match a whole line, not part of a longer one.
  EXPECT_NE(r.out.find("\n8/10 checks passed.\n"), std::string::npos) << r.out;
}

// The working directory is still a repository with a remote, yet without git neither can be found
// out, so one missing program fails three checks.
TEST_F(DoctorTest, WithoutGitOnThePath) {
  vt::TempDir empty_bin;
  const auto r = run({"-o", "json", "doctor"}, {{"PATH", empty_bin.path()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto checks = summary(vorlix::support::parse_json(r.out));
  ASSERT_EQ(checks.size(), 10u);
  EXPECT_EQ(checks[1], "✗ Git installed (not found)");
  EXPECT_EQ(checks[2], "✗ Inside git repository (optional)");
  EXPECT_EQ(checks[3], "✗ Remote origin configured (none)");
}

// Installed like the package installs it (bin/vorlix beside share/), the completion file each
// shell loads by itself counts as installed, with no hook in the start-up file.
TEST_F(DoctorTest, CompletionInstalledWithTheProgramCounts) {
  // With the hook still in .bashrc the bash case would pass before its completion file exists.
  std::filesystem::remove(home / ".bashrc");
  vt::TempDir prefix;
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::copy_file(vt::binary_path("vorlix"), prefix / "bin/vorlix");
  struct Case {
    std::string shell;
    std::string file;
  };
  // zsh appears twice because either of two directories under share/zsh will do. Each case has its
  // own file, so each location is proved separately.
  const std::vector<Case> cases = {
      {"/bin/bash", "share/bash-completion/completions/vorlix"},
      {"/usr/bin/zsh", "share/zsh/vendor-completions/_vorlix"},
      {"/usr/bin/zsh", "share/zsh/site-functions/_vorlix"},
      {"/usr/bin/fish", "share/fish/vendor_completions.d/vorlix.fish"},
  };
  // zsh loads such a file only with its completion system started (ZshStartsItsCompletionSystem).
  vt::write_file(home / ".zshrc", "autoload -Uz compinit && compinit\n");
  // Each case runs doctor without the file and then with it, so the file alone accounts for the
  // change from failed to passed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto before =
        summary(Json::parse(run({prefix / "bin/vorlix", "-o", "json", "doctor"}, {{"SHELL", c.shell}}).out));
    EXPECT_EQ(before.back().rfind("✗ Shell completion installed", 0), 0u) << before.back();
    vt::write_file(prefix / c.file, "# completion\n");
    const auto after =
        summary(Json::parse(run({prefix / "bin/vorlix", "-o", "json", "doctor"}, {{"SHELL", c.shell}}).out));
    EXPECT_EQ(after.back(), "✓ Shell completion installed (" + prefix / c.file + ")");
    // Both zsh cases use the same shell, so a file left by the first would make the second one's
    // "before" run pass.
    std::filesystem::remove(prefix / c.file);
  }
}

// A fresh zsh on Debian starts no completion system, so the packaged file completes nothing there
// until a start-up file calls compinit (or the hook, which calls it, is installed).
TEST_F(DoctorTest, PackagedZshCompletionCountsOnlyWhereZshStartsItsCompletionSystem) {
  std::filesystem::remove(home / ".bashrc");
  vt::TempDir prefix;
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::copy_file(vt::binary_path("vorlix"), prefix / "bin/vorlix");
  // The packaged file is there in every case, so the result depends only on whether something in
  // the home directory shows that compinit runs.
  const std::string packaged = prefix / "share/zsh/vendor-completions/_vorlix";
  vt::write_file(packaged, "#compdef vorlix\n");
  struct Case {
    std::string name;
    std::string file;  // under the home directory
    std::string text;
    bool counts;
  };
  // The cases that must not count include two where the word is present but nothing runs it: a
  // comment, and a variable whose name merely ends in it. A plain search for "compinit" would
  // accept both. In the other direction, a comment after a real call must not hide the call, and a
  // dump file counts although it is no start-up file.
  const std::vector<Case> cases = {
      {"no start-up file", "", "", false},
      {"a start-up file without compinit", ".zshrc", "setopt autocd\nzstyle ':completion:*' menu select\n", false},
      {"compinit commented out", ".zshrc", "# autoload -Uz compinit && compinit\n", false},
      {"only a variable named after it", ".zshenv", "skip_global_compinit=1\n", false},
      {"compinit in .zshrc", ".zshrc", "autoload -Uz compinit\ncompinit -i  # completion\n", true},
      {"compinit in ZDOTDIR's .zshrc", "zdot/.zshrc", "autoload -Uz compinit; compinit\n", true},
      {"the dump a framework's compinit left", ".zcompdump-host-5.9", "#files: 800\n", true},
      {"the hook of vorlix completion --install", ".zshrc",
       "# vorlix shell completion\nif command -v vorlix >/dev/null 2>&1; then eval \"$(_VORLIX_COMPLETE=zsh_source vorlix)\"; fi\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::optional<std::string>> env{{"SHELL", "/usr/bin/zsh"}};
    if (!c.file.empty()) vt::write_file(home / c.file, c.text);
    // Only this case moves zsh's start-up directory. The variable is set in a map made anew for
    // each case, so it does not reach the next one.
    if (c.file.rfind("zdot/", 0) == 0) env["ZDOTDIR"] = home / "zdot";
    const auto checks = summary(Json::parse(run({prefix / "bin/vorlix", "-o", "json", "doctor"}, env).out));
    ASSERT_FALSE(checks.empty());
    if (c.counts) {
      EXPECT_EQ(checks.back().rfind("✓ Shell completion installed", 0), 0u) << checks.back();
    } else {
      EXPECT_EQ(checks.back(), "✗ Shell completion installed (" + packaged +
                                   ", unused: zsh's completion system is not started (compinit))");
    }
    // A .zshrc left behind would let the ZDOTDIR and dump-file cases pass for the wrong reason.
    if (!c.file.empty()) std::filesystem::remove(home / c.file);
  }
  // What to do, in the report a terminal shows.
  const auto r = run({prefix / "bin/vorlix", "doctor"}, {{"SHELL", "/usr/bin/zsh"}});
  // The loop has removed its last start-up file, so the check fails again here and its hint is
  // printed to standard error.
  EXPECT_NE(r.err.find("→ run: vorlix completion --install, or add to ~/.zshrc: autoload -Uz compinit && compinit"),
            std::string::npos)
      << r.err;
}

TEST_F(DoctorTest, NoKeyAndNoShellHook) {
  std::filesystem::remove(home / ".bashrc");
  // The configuration file holds only api_url, so with the variable gone there is no key anywhere.
  const auto r = run({"doctor"}, {{"VORLIX_API_KEY", std::nullopt}, {"SHELL", "/usr/bin/fish"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "  ✗ API key configured  (not set)\n      → run: vorlix login (or set VORLIX_API_KEY)\n"
            "  ✗ API key valid\n      → configure a key first: vorlix login\n"
            "  ✗ Shell completion installed  (run: vorlix completion fish --install)\n");
  // Without a key the listing is not even tried, so the service sees no request for it.
  EXPECT_EQ(listing_requests(), 0);

  const auto json = run({"-o", "json", "doctor"}, {{"VORLIX_API_KEY", std::nullopt}});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.err, "") << "JSON mode prints nothing but the report";
  const Json report = vorlix::support::parse_json(json.out);
  EXPECT_FALSE(report["version"].get<std::string>().empty());
  // The whole object is compared, which also shows that a check with nothing to add has no detail
  // member, not an empty one.
  EXPECT_EQ(report["checks"][8],
            (Json{{"check", "API key valid"}, {"ok", false}, {"hint", "configure a key first: vorlix login"}}));
  EXPECT_EQ(report["checks"][8].begin().key(), "check") << "members in the order check, ok, detail";
}

TEST_F(DoctorTest, TheKeyIsVerifiedOnlyByASuccessfulListing) {
  // check8 is given without the service's URL, which the comparison adds. An empty check9 means
  // that the detail is the service's error, of which only the form and the 503 are checked.
  struct Case {
    std::string name;
    std::vector<Json> health;  // scripted /health answers (none: the stand-in's own)
    std::vector<Json> listing;
    std::string check8, check9;
    int listings;
  };
  // A 503 from /health means unreachable and stops the listing, while a 404 still shows that a
  // service answers, so the key is tried. Once the listing is sent, a 401 condemns the key, but a
  // 503 only leaves it unverified.
  const std::vector<Case> cases = {
      {"a 503 health probe",
       {Json{{"status", 503}}},
       {},
       "✗ API reachable",
       "✗ API key valid (not tested (service unreachable))",
       0},
      {"no health route",
       {Json{{"status", 404}}},
       {Json{{"json", Json::array()}}},
       "✓ API reachable",
       "✓ API key valid (verified)",
       1},
      {"a rejected key",
       {},
       {Json{{"status", 401}, {"json", {{"detail", "Invalid API key"}}}}},
       "✓ API reachable",
       "✗ API key valid (invalid or expired)",
       1},
      {"a listing that fails with 503",
       {},
       {Json{{"status", 503}, {"json", {{"detail", "Down for maintenance"}}}}},
       "✓ API reachable",
       "",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the request count again for this case, and fails the test if the case before left a
    // scripted answer that nobody asked for.
    server.reset();
    if (!c.health.empty()) server.script("GET", "/health", c.health);
    if (!c.listing.empty()) server.script("GET", "/v1/projects", c.listing);
    const auto r = run({"-o", "json", "doctor"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto checks = summary(vorlix::support::parse_json(r.out));
    ASSERT_EQ(checks.size(), 10u);
    EXPECT_EQ(checks[7], c.check8 + " (" + server.url() + ")");
    if (c.check9.empty()) {
      // Not verified: the failure's first line is the detail.
      EXPECT_TRUE(vorlix::support::starts_with(checks[8], "✗ API key valid (")) << checks[8];
      EXPECT_NE(checks[8].find("503"), std::string::npos) << checks[8];
      EXPECT_EQ(checks[8].find('\n'), std::string::npos) << checks[8];
    } else {
      EXPECT_EQ(checks[8], c.check9);
    }
    EXPECT_EQ(listing_requests(), c.listings);
  }
}

TEST_F(DoctorTest, ConfigurationWarningsAndTheYamlForm) {
  vt::write_file(home / ".vorlix/config.yaml", "api_url: ftp://" + server.url().substr(7) + "\ncolour: red\n");
  // The URL is taken out of the environment so that the one in the file is in force.
  const auto r = run({"-o", "yaml", "doctor"}, {{"VORLIX_API_URL", std::nullopt}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Vorlix CLI v"), std::string::npos) << "YAML mode prints the text form";
  const auto lines = vorlix::support::splitlines(r.err);
  bool found = false;
  for (const auto& line : lines) {
    if (!vorlix::support::starts_with(line, "  ✗ Config is valid  (")) continue;
    found = true;
    EXPECT_NE(line.find("colour"), std::string::npos) << line;
    // Several warnings share one line, joined by "; ", so this shows that the unknown setting was
    // not the only one reported.
    EXPECT_NE(line.find("; "), std::string::npos) << line;
  }
  // Without this the test would pass when no line matched, since the loop would then check
  // nothing.
  EXPECT_TRUE(found) << r.err;
}

// A file where the settings directory belongs, or a directory where the file belongs, is no
// configuration file: the check fails and says what to move away, and the other checks still run.
TEST_F(DoctorTest, SomethingInThePlaceOfTheConfigurationFailsTheCheckAndSaysWhatToMove) {
  struct Case {
    std::string name;
    std::function<void()> block;
    std::string detail;
  };
  const std::string dir = home / ".vorlix";
  const std::vector<Case> cases = {
      {"a file named .vorlix",
       [&] {
         // The constructor has already made .vorlix a directory, which must go before a file can
         // take its name. The second case clears away this file in the same way.
         std::filesystem::remove_all(dir);
         vt::write_file(dir, "api_url: x\n");
       },
       dir +
           " is a file, but vorlix keeps its settings in a directory of that name. Move that file away (for "
           "example: mv " +
           dir + " " + dir + ".old), then try again."},
      {"a directory named config.yaml",
       [&] {
         std::filesystem::remove_all(dir);
         std::filesystem::create_directories(dir + "/config.yaml");
       },
       dir + "/config.yaml is a directory, but vorlix keeps its settings in a file of that name. Move it away, "
             "then try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.block();
    const auto r = run({"-o", "json", "doctor"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto checks = summary(vorlix::support::parse_json(r.out));
    ASSERT_EQ(checks.size(), 10u);
    EXPECT_EQ(checks[4], "✗ Config file exists (" + c.detail + ")");
    // With no file to read there is nothing to find fault with, so only the check before this one
    // fails.
    EXPECT_EQ(checks[5], "✓ Config is valid (ok)");
    EXPECT_EQ(checks[6], "✓ API key configured (env var)");
  }
}

// A damaged file is what doctor is run for: every check still runs, and "Config is valid" says
// which file, which line and what is wrong. The key from the environment is still checked.
TEST_F(DoctorTest, ADamagedConfigurationFailsItsCheckAndTheOthersStillRun) {
  const std::string file = home / ".vorlix/config.yaml";
  vt::write_file(file, "timeout: 5\napi_key: \"abc\n");
  const auto r = run({"-o", "json", "doctor"}, {{"VORLIX_API_URL", server.url()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto checks = summary(vorlix::support::parse_json(r.out));
  ASSERT_EQ(checks.size(), 10u) << r.out;
  // The slice covers the fifth to the ninth check. The last of them fails with the parse error
  // even though a key is set and the service is reachable.
  EXPECT_EQ(
      std::vector<std::string>(checks.begin() + 4, checks.end() - 1),
      (std::vector<std::string>{"✓ Config file exists (" + file + ")",
                                "✗ Config is valid (" + file + ": line 2, column 10: a quoted value is never closed)",
                                "✓ API key configured (env var)", "✓ API reachable (" + server.url() + ")",
                                "✗ API key valid (" + file + ": line 2, column 10: a quoted value is never closed)"}));
  // Without a key in the environment none is found, and the text form ends with its count.
  const auto text = run({"doctor"}, {{"VORLIX_API_KEY", std::nullopt}});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.err.find("  ✗ API key configured  (config file unreadable)\n"), std::string::npos) << text.err;
  // The three that fail are the valid configuration, the configured key and the valid key, so 10 -
  // 3 = 7 pass.
  EXPECT_NE(text.out.find("\n7/10 checks passed.\n"), std::string::npos) << text.out;
  // Doctor only reports: the damaged file must still hold exactly what the user wrote.
  EXPECT_EQ(vt::read_file(file), "timeout: 5\napi_key: \"abc\n");
}
