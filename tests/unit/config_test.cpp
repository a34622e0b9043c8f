/*
 * Checks how the settings file below HOME is read, changed and saved, how its lock is shared, and
 * which API keys and addresses are accepted. A typical case writes raw text into a temporary home,
 * calls load_config, update_config or save_config, and compares the parsed members, the exact
 * bytes on disk or the file mode. The lock cases compete through threads, forked processes or a
 * second descriptor. Some cases change state of the whole process, namely the file-size limit, a
 * signal's handling or the pending signal, and must put it back before they end.
 */
#include "config/config.h"
#include "support/failure.h"
#include "support/json.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "config/lock_holder.h"

#include "support/text.h"
#include "support/yaml_io.h"
#include "sys/interrupt.h"
#include "test_support.h"

using namespace vorlix::config;
using vorlix::testing::file_exists;
using vorlix::testing::file_mode;
using vorlix::testing::HeldLock;
using vorlix::testing::read_file;
using vorlix::testing::TempDir;
using vorlix::testing::write_file;

namespace {

// Members are initialised in the order of their declaration, so home has to stand before env,
// whose HOME is taken from it.
class ConfigTest : public ::testing::Test {
 protected:
  TempDir home;
  vorlix::support::Environment env = vorlix::testing::neutral_environment().set("HOME", home.path());
  // Built from home and not from env: a test that points HOME elsewhere has to build its own path.
  std::string file() const { return home / ".vorlix/config.yaml"; }
};

}  // namespace

TEST_F(ConfigTest, AbsentOrCommentOnlyFileIsAnEmptyMap) {
  // A missing file gives an empty object, not null and not an exception, so callers can look up
  // members without a special case.
  EXPECT_EQ(load_config(env), Json::object());
  EXPECT_EQ(get_api_url(env), DEFAULT_API_URL);
  EXPECT_FALSE(get_api_key(env));
  write_file(file(), "# nothing here yet\n");
  EXPECT_EQ(load_config(env), Json::object());
}

TEST_F(ConfigTest, ADamagedFileStopsTheRunNamingTheFileTheLineAndWhatIsWrong) {
  struct Case {
    std::string text;
    // What the message says after the file's path, compared as a whole, so the line and column are
    // checked too.
    std::string what;
  };
  // An unclosed quote is reported where it opens: "api_key: " fills nine columns, so the quote is
  // at column 10. In 'ab''c the doubled quote is an escape and closes nothing. The \_ case is
  // plain ASCII in the file and turns invalid only once the escape is decoded, so the parsed
  // values need a check besides the one on the text. The last text is built with its length, 15,
  // because a plain C string would end at the first NUL.
  const std::vector<Case> cases = {
      {"api_key: [unclosed\n", ": line 2, column 1: end of sequence flow not found"},
      // Aliases expand exponentially, or into a value that contains itself.
      {"api_key: &x {*x}\n", ": line 1: anchors and aliases (& and *) are not supported"},
      {"a: &a [x, x]\nb: [*a, *a]\n", ": line 1: anchors and aliases (& and *) are not supported"},
      // A quote the end of the file cuts off would put a line feed in the key.
      {"timeout: 5\napi_key: \"abc\n", ": line 2, column 10: a quoted value is never closed"},
      {"api_key: 'ab''c\n", ": line 1, column 10: a quoted value is never closed"},
      // A save would rewrite these bytes, a value nobody asked to change.
      {"api_key: vx\nname: caf\xE9\n", ": line 2: the text is not valid UTF-8"},
      {"api_key: \"\\_\"\n", ": line 1: a value is not valid UTF-8 once read"},
      {std::string("\x1c\0\0\0api_key: x\n", 15), ": line 1: the text holds a NUL byte"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    try {
      load_config(env);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const vorlix::support::YamlError& e) {
      EXPECT_EQ(std::string(e.what()), file() + c.what);
    }
  }
  // Quotes that close, escapes included, are values as written.
  write_file(file(), "api_key: \"a\\\"b\"\nname: 'it''s'\ntimeout: -9223372036854775808\n");
  const Json c = load_config(env);
  EXPECT_EQ(c["api_key"], "a\"b");
  EXPECT_EQ(c["name"], "it's");
  // The smallest 64-bit integer has no positive counterpart, so reading the digits first and
  // negating afterwards would overflow.
  EXPECT_EQ(c["timeout"], std::numeric_limits<std::int64_t>::min());
}

TEST_F(ConfigTest, SaveCreatesPrivateDirectoryAndFileAndRoundTrips) {
  Json c = Json::object();
  c["api_key"] = "vx_123";
  c["last_update_check"] = "2026-12-15T10:00:00.123456+00:00";
  c["timeout"] = 90;
  // A string that looks like a number: written without quotes, it could come back as a number
  // instead of the text "0755".
  c["custom"] = "0755";
  save_config(env, c);
  EXPECT_EQ(file_mode(home / ".vorlix"), 0700u);
  EXPECT_EQ(file_mode(file()), 0600u);
  EXPECT_EQ(load_config(env), c);
  const std::string text = read_file(file());
  EXPECT_NE(text.find("last_update_check: \"2026-12-15T10:00:00.123456+00:00\""), std::string::npos) << text;
  EXPECT_NE(text.find("custom: \"0755\""), std::string::npos) << text;
  // A brace would mean that a mapping was written in flow style.
  EXPECT_EQ(text.find('{'), std::string::npos) << "block style only: " << text;
}

TEST_F(ConfigTest, AnExistingDirectoryKeepsItsModeAndTheFileIsAlways0600) {
  std::filesystem::create_directories(home / ".vorlix");
  ::chmod((home / ".vorlix").c_str(), 0755);
  write_file(file(), "api_key: old\n");
  ::chmod(file().c_str(), 0644);
  // The two modes are treated differently: the directory was there before and keeps its 0755,
  // while the file goes from 0644 to 0600 because it holds the key.
  save_config(env, Json{{"api_key", "new"}});
  EXPECT_EQ(file_mode(home / ".vorlix"), 0755u);
  EXPECT_EQ(file_mode(file()), 0600u);
}

TEST_F(ConfigTest, UpdateKeepsUnknownMembers) {
  write_file(file(), "api_key: old\nmy_note: keep me\nteam: {name: core}\n");
  // The callback receives the settings as loaded and edits them in place; members it does not
  // touch, known or unknown, must come out of the save unchanged.
  update_config(env, [](Json& c) { c["api_key"] = "new"; });
  const Json c = load_config(env);
  EXPECT_EQ(c["api_key"], "new");
  EXPECT_EQ(c["my_note"], "keep me");
  EXPECT_EQ(c["team"]["name"], "core");
}

// The file is the user's: a change rewrites the lines of the members that change and nothing else,
// byte for byte (comments, order, blank lines, a block scalar, `1e3`, the line ending). A text this
// editor cannot place is written whole, and still holds every member.
TEST_F(ConfigTest, AnUpdateRewritesOnlyTheMembersThatChange) {
  // Holds what parsing and writing out again would lose or alter: comments, the spelling 1e3, a
  // blank line, and a block scalar with a line that only looks like a comment.
  const std::string kept_part =
      "# vorlix settings\n"
      "timeout: 1e3   # generous\n"
      "notes: |\n"
      "  line one\n"
      "    # not a comment\n"
      "\n";
  const std::string stamp = "2026-12-15T00:00:00+00:00";
  struct Case {
    std::string name;
    std::string before;
    // Edits the parsed settings and never sees the text; which lines to rewrite follows from the
    // members whose values differ afterwards.
    std::function<void(Json&)> change;
    std::string after;
  };
  // Values are compared, not their spelling, so setting the same time stamp leaves its single
  // quotes alone. When the last line has no line feed, one is added before a new member, or the
  // two would run together on one line.
  const std::vector<Case> cases = {
      {"a changed value keeps its line's comment", kept_part + "api_key: old  # the work key\napi_url: 'http://h/#x'\n",
       [](Json& c) { c["api_key"] = "new"; }, kept_part + "api_key: new  # the work key\napi_url: 'http://h/#x'\n"},
      {"a quoted value with a # in it", "api_url: \"http://h/#x\"  # mine\n",
       [](Json& c) { c["api_url"] = "http://other"; }, "api_url: http://other  # mine\n"},
      {"an absent member is appended", kept_part + "api_key: k", [&](Json& c) { c["last_update_check"] = stamp; },
       kept_part + "api_key: k\nlast_update_check: \"" + stamp + "\"\n"},
      {"the same value leaves the file as it was", kept_part + "last_update_check: '" + stamp + "'\n",
       [&](Json& c) { c["last_update_check"] = stamp; }, kept_part + "last_update_check: '" + stamp + "'\n"},
      {"a removed member takes only its own lines",
       "# the key\napi_key: old\n\n# the address\napi_url: http://h\nteam:\n  - a\n  - b\n# end\n",
       [](Json& c) {
         // The comment above the member and the blank line below it both stay.
         c.erase("api_key");
         // The value spans several lines, so its two list items have to go along with the key.
         c.erase("team");
       },
       "# the key\n\n# the address\napi_url: http://h\n# end\n"},
      {"a multi-line value replaced", "team:\n  - a\n  - b\n# end\napi_key: k\n", [](Json& c) { c["team"] = "x"; },
       "team: x\n# end\napi_key: k\n"},
      {"an indented mapping", "  api_key: a\n  timeout: 5\n",
       [](Json& c) {
         c["timeout"] = 10;
         // A new member takes the two-space indent of its neighbours; starting at the first
         // column, it would not belong to the same mapping.
         c["api_url"] = "http://h";
       },
       "  api_key: a\n  timeout: 10\n  api_url: http://h\n"},
      {"CR LF line ends", "api_key: a\r\ntimeout: 5\r\n",
       [](Json& c) {
         c["timeout"] = 7;
         // The appended line ends in CR LF like the others, so the file does not end up with mixed
         // line ends.
         c["api_url"] = "http://h";
       },
       "api_key: a\r\ntimeout: 7\r\napi_url: http://h\r\n"},
      {"a comment-only file", "# nothing yet\n", [](Json& c) { c["api_key"] = "k"; }, "# nothing yet\napi_key: k\n"},
      {"a flow mapping is written whole", "{api_key: a, timeout: 5}\n", [](Json& c) { c["api_key"] = "b"; },
       "api_key: b\ntimeout: 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file(), c.before);
    ::chmod(file().c_str(), 0644);
    update_config(env, c.change);
    EXPECT_EQ(read_file(file()), c.after);
    // This also covers the case whose text stays the same: the mode is tightened from 0644 even
    // when no member changes.
    EXPECT_EQ(file_mode(file()), 0600u);
  }
}

TEST_F(ConfigTest, FailedSaveLeavesThePreviousFileAndNoTemporaryFile) {
  save_config(env, Json{{"api_key", "keep"}});
  const std::string before = read_file(file());
  // A file-size limit makes the write fail like a full disk does, even for root.
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ is ignored before the limit is lowered, because its default action would end the test
  // process; ignored, it lets the write fail with an error instead.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  // Only the soft limit drops, so the old value can be restored without privileges. Eight bytes
  // are too few for the 100-character key saved next.
  tiny.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &tiny);
  EXPECT_THROW(save_config(env, Json{{"api_key", std::string(100, 'x')}}), vorlix::support::KnownFailure);
  // Restored before anything else is written, as the limit applies to every file of the process.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(read_file(file()), before);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home / ".vorlix")) {
    (void)e;
    ++entries;
  }
  // The settings file is the one entry allowed, so a failed save_config may leave nothing else in
  // the directory.
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST_F(ConfigTest, ConcurrentUpdatesKeepBothMembers) {
  // Each thread changes a member of its own. If loading, changing and saving were not one step
  // under the lock, a thread could write back a copy read before the other's save and drop the
  // other's member.
  std::thread a([this] {
    for (int i = 0; i < 20; ++i)
      update_config(env, [](Json& c) { c["last_update_check"] = "2026-12-15T00:00:00+00:00"; });
  });
  std::thread b([this] {
    for (int i = 0; i < 20; ++i) update_config(env, [](Json& c) { c["api_key"] = "k"; });
  });
  a.join();
  b.join();
  const Json c = load_config(env);
  EXPECT_EQ(c["api_key"], "k");
  EXPECT_EQ(c["last_update_check"], "2026-12-15T00:00:00+00:00");
}

// Processes share no in-process lock: logins in several terminals racing update checks must not undo
// each other's saves. Each writer counts its own saves; a lost update shows as a count short.
TEST_F(ConfigTest, ManyProcessesUpdatingAtOnceLoseNothing) {
  // A member that no writer touches, to show that it survives all 200 saves.
  save_config(env, Json{{"custom_setting", "kept"}});
  constexpr int WRITERS = 8;
  constexpr int SAVES = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < WRITERS; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        for (int i = 1; i <= SAVES; ++i) {
          update_config(env, [&](Json& c) {
            // Only this child writes this member, so its last value must be exactly 25; a smaller
            // one would mean that another process saved over it with an older copy.
            c["writer_" + std::to_string(w)] = i;
            // Even writers share api_key and odd ones last_update_check, so processes also compete
            // for the same lines while adding their own.
            if (w % 2 == 0) c["api_key"] = "key-" + std::to_string(w) + "-" + std::to_string(i);
            else c["last_update_check"] = "2026-12-15T00:00:0" + std::to_string(w) + "+00:00";
          });
        }
      } catch (...) {
        // An exception must not leave the child's branch, or the child would carry on as a second
        // test run; the parent learns of it through the exit code.
        code = 1;
      }
      // Ends the child without running destructors or exit handlers, which belong to the parent:
      // the temporary home is still in use by the other writers.
      std::_Exit(code);
    }
    children.push_back(pid);
  }
  // The file is read only after every child has ended, when its contents are final.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Json c = load_config(env);
  for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(c["writer_" + std::to_string(w)], SAVES) << w;
  EXPECT_EQ(c["custom_setting"], "kept");
  // Which of the even writers saves last is not fixed, so only the common start of the value can
  // be checked.
  EXPECT_TRUE(vorlix::support::starts_with(c["api_key"].get<std::string>(), "key-"));
  EXPECT_EQ(file_mode(file()), 0600u);
}

TEST_F(ConfigTest, EnvironmentWinsAndEmptyCountsAsUnset) {
  write_file(file(), "api_key: from-file\napi_url: http://file.example\n");
  EXPECT_EQ(get_api_key(env), "from-file");
  EXPECT_EQ(get_api_url(env), "http://file.example");
  {
    // A copy, so the variables set here do not reach the checks after this block, which need env
    // without them.
    auto set = env;
    set.set("VORLIX_API_KEY", "from-env").set("VORLIX_API_URL", "https://env.example");
    EXPECT_EQ(get_api_key(set), "from-env");
    EXPECT_EQ(get_api_url(set), "https://env.example");
  }
  env.set("VORLIX_API_KEY", "").set("VORLIX_API_URL", "");
  EXPECT_EQ(get_api_key(env), "from-file");
  EXPECT_EQ(get_api_url(env), "http://file.example");
  // With the variables empty and no address in the file, the built-in default is the last resort.
  write_file(file(), "other: 1\n");
  EXPECT_EQ(get_api_url(env), DEFAULT_API_URL);
}

// A suggestion needs a known key that is close enough, and upper and lower case count as
// different: "API_KEY" gets none, although only its case differs from api_key.
TEST(ValidateConfig, UnknownKeysGetTheClosestKnownKey) {
  struct Case {
    const char* key;
    const char* warning;
  } cases[] = {
      {"api-key", "Unknown config key: 'api-key' (did you mean 'api_key'?)"},
      {"api", "Unknown config key: 'api' (did you mean 'api_url'?)"},  // tie with api_key: last in code order
      {"url", "Unknown config key: 'url' (did you mean 'api_url'?)"},
      {"time_out", "Unknown config key: 'time_out' (did you mean 'timeout'?)"},
      {"API_KEY", "Unknown config key: 'API_KEY'"},
      {"token", "Unknown config key: 'token'"},
  };
  for (const auto& c : cases) {
    Json m = {{c.key, "x"}};
    EXPECT_EQ(validate_config(m), std::vector<std::string>{c.warning}) << c.key;
  }
  EXPECT_TRUE(validate_config(Json{{"api_key", "k"}, {"timeout", 5}, {"last_update_check", "x"}}).empty());
}

TEST(ValidateConfig, AnApiUrlNeedsHttpOrHttpsAndAHost) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:8766", std::nullopt},
      {"https://vorlix.example.com/api/", std::nullopt},
      {"http://[::1]:8000", std::nullopt},
      {"127.0.0.1:8766", "must start with http:// or https://"},
      {"localhost", "must start with http:// or https://"},
      {"ftp://host", "must start with http:// or https://"},
      {"http://", "names no host after the scheme"},
      {"https://:8000/x", "names no host after the scheme"},
  };
  for (const auto& [url, problem] : cases) EXPECT_EQ(validate_api_url(url), problem) << url;
}

TEST(ValidateConfig, ApiUrlScheme) {
  const std::string warn = "api_url should start with http:// or https://";
  EXPECT_EQ(validate_config(Json{{"api_url", "ftp://x"}}), std::vector<std::string>{warn});
  EXPECT_EQ(validate_config(Json{{"api_url", "HTTPS://x"}}), std::vector<std::string>{warn});
  EXPECT_TRUE(validate_config(Json{{"api_url", "https://x"}}).empty());
  // The scheme is checked for strings only; a number or null gives no warning here.
  EXPECT_TRUE(validate_config(Json{{"api_url", 8000}}).empty());
  EXPECT_TRUE(validate_config(Json{{"api_url", nullptr}}).empty());
  // Unknown keys come first, in the file's order, then the scheme.
  Json m = Json::object();
  // Inserted out of alphabetical order on purpose: "zz" has to be reported before "aa", and the
  // scheme warning last although api_url stands between them.
  m["zz"] = 1;
  m["api_url"] = "x";
  m["aa"] = 2;
  EXPECT_EQ(validate_config(m),
            (std::vector<std::string>{"Unknown config key: 'zz'", "Unknown config key: 'aa'", warn}));
}

// The lock as another vorlix process holds it (vorlix::testing::HeldLock): a descriptor of its own, so this
// process's waits conflict with it as another process's would.
TEST_F(ConfigTest, AHeldLockIsWaitedForAsLongAsAskedThenNamedWithItsHolder) {
  write_file(file(), "api_key: kept\n");
  HeldLock held(lock_file(env));
  const auto started = std::chrono::steady_clock::now();
  LockOptions lock;
  // Appears in the message in seconds: 300 ms is reported as "within 0.3 s".
  lock.patience = std::chrono::milliseconds(300);
  try {
    update_config(
        env, [](Json& c) { c["api_key"] = "lost"; }, lock);
    ADD_FAILURE() << "saved past a held lock";
  } catch (const LockBusy& e) {
    const std::string message = e.what();
    // The lock is held by this very process through another descriptor, so the process named as
    // holder is the test's own.
    EXPECT_NE(message.find(lock_file(env) + " is held by process " + std::to_string(::getpid())), std::string::npos)
        << message;
    EXPECT_NE(message.find("within 0.3 s"), std::string::npos) << message;
  }
  // Giving up early would be wrong as well: the full patience must have passed before the
  // exception.
  EXPECT_GE(std::chrono::steady_clock::now() - started, lock.patience);
  EXPECT_EQ(read_file(file()), "api_key: kept\n");
  // Once it is let go, the next change goes through: the waiter that gave up holds nothing.
  held.release();
  // Would fail if the attempt that timed out had left a lock or an open request behind.
  update_config(env, [](Json& c) { c["api_key"] = "new"; });
  EXPECT_EQ(load_config(env)["api_key"], "new");
}

TEST_F(ConfigTest, AnInterruptEndsTheWaitForTheLockAtOnceAndTheBackgroundWaitIgnoresIt) {
  HeldLock held(lock_file(env));
  // Each signal has an exception type of its own, and exactly the matching one must be thrown.
  for (const auto which : {vorlix::sys::PendingSignal::interrupt, vorlix::sys::PendingSignal::terminate}) {
    std::thread signal([which] {
      // The delay lets the main thread get into its wait for the lock first, so the signal arrives
      // during the wait and not before it.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      vorlix::sys::raise_pending(which);
    });
    const auto started = std::chrono::steady_clock::now();
    bool interrupted = false, terminated = false;
    try {
      update_config(env, [](Json& c) { c["api_key"] = "x"; });
    } catch (const vorlix::sys::Interrupted&) {
      interrupted = true;
    } catch (const vorlix::sys::Terminated&) {
      terminated = true;
    }
    // Joined before the checks; destroying a thread that is still joinable would end the program.
    signal.join();
    EXPECT_EQ(interrupted, which == vorlix::sys::PendingSignal::interrupt);
    EXPECT_EQ(terminated, which == vorlix::sys::PendingSignal::terminate);
    // The signal comes after about 0.2 s, so this limit leaves ample room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  }
  // The update check's thread never takes the signal meant for the command.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.release();
  });
  // Pending before the wait even begins, while the lock stays held for another 300 ms: the
  // background update has to sit through both.
  vorlix::sys::raise_pending(vorlix::sys::PendingSignal::interrupt);
  update_config(env, [](Json& c) { c["last_update_check"] = "2026-12-15T00:00:00+00:00"; }, {LockWait::background});
  release.join();
  // Ignoring the signal must not consume it, since the command in the foreground still has to see
  // it.
  EXPECT_EQ(vorlix::sys::pending(), vorlix::sys::PendingSignal::interrupt);
  // The pending signal belongs to the whole process and would cut short the next foreground wait.
  vorlix::sys::clear_pending();
  EXPECT_EQ(load_config(env)["last_update_check"], "2026-12-15T00:00:00+00:00");
}

TEST_F(ConfigTest, TheLockFileIsNeverALinkAndMayBeReadOnly) {
  TempDir outside;
  std::filesystem::create_directories(home / ".vorlix");
  const std::string target = outside / "lock";
  ::symlink(target.c_str(), lock_file(env).c_str());
  // The link's target does not exist, so opening the lock file with creation while following links
  // would create it there. The update has to fail before any settings are written.
  EXPECT_THROW(update_config(env, [](Json& c) { c["api_key"] = "x"; }), std::runtime_error);
  EXPECT_FALSE(file_exists(target)) << "a file was created outside ~/.vorlix";
  EXPECT_FALSE(file_exists(file()));
  // A lock file left read-only (a restored backup) still locks: locking needs no write access.
  std::filesystem::remove(lock_file(env));
  write_file(lock_file(env), "");
  ::chmod(lock_file(env).c_str(), 0400);
  // flock works on a descriptor opened for reading, so mode 0400 is enough to take the lock.
  update_config(env, [](Json& c) { c["api_key"] = "x"; });
  EXPECT_EQ(load_config(env)["api_key"], "x");
}

TEST_F(ConfigTest, ASavedLinkIsWrittenThroughAndALinkToNothingIsRefused) {
  TempDir dotfiles;
  const std::string target = dotfiles / "vorlix.yaml";
  write_file(target, "api_key: secret\ntimeout: 30\n");
  std::filesystem::create_directories(home / ".vorlix");
  ASSERT_EQ(::symlink(target.c_str(), file().c_str()), 0);
  // Removing a secret is the case that matters: putting a new file in place of the link would
  // leave the key readable in the linked file.
  update_config(env, [](Json& c) { c.erase("api_key"); });
  EXPECT_TRUE(std::filesystem::is_symlink(file())) << "the link was replaced";
  EXPECT_EQ(read_file(target), "timeout: 30\n") << "the key stayed where it is stored";
  // The mode is set on the file the link leads to, where the key is stored.
  EXPECT_EQ(file_mode(target), 0600u);

  // The link remains and now leads to nothing, which is the state the second half needs.
  std::filesystem::remove(target);
  try {
    update_config(env, [](Json& c) { c["api_key"] = "k"; });
    ADD_FAILURE() << "saved through a link to nothing";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is a symbolic link to " + target + ", which does not exist"),
              std::string::npos)
        << e.what();
  }
  // The refusal must neither create the target nor, as the next check shows, touch the link.
  EXPECT_FALSE(file_exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
}

TEST(LockHolder, TheGrantedFlockOfTheFileNamesItsProcess) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 77 08:01:999 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 4110 fe:00:10961234 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 4111 fe:00:10961234 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 12 fe:00:555 0 EOF\n";
  // The device numbers in the text are hexadecimal, so "fe:00" is 0xfe and 0. Process 4111 is
  // listed for the same file, but its "->" marks it as still waiting; the holder is 4110.
  EXPECT_EQ(vorlix::config::detail::lock_holder_pid(locks, 0xfe, 0, 10961234), 4110);
  EXPECT_EQ(vorlix::config::detail::lock_holder_pid(locks, 0xfe, 0, 555), 12);
  EXPECT_FALSE(vorlix::config::detail::lock_holder_pid(locks, 8, 1, 999)) << "a POSIX lock is not the flock";
  EXPECT_FALSE(vorlix::config::detail::lock_holder_pid(locks, 0xfe, 1, 555)) << "another device";
  // A process number of -1 names nobody, so there is no holder to report.
  EXPECT_FALSE(vorlix::config::detail::lock_holder_pid("1: FLOCK ADVISORY WRITE -1 fe:00:555 0 EOF\n", 0xfe, 0, 555));
  // Lines with too few fields are skipped instead of being read past their end.
  EXPECT_FALSE(vorlix::config::detail::lock_holder_pid("garbage\n1: FLOCK\n", 0xfe, 0, 555));
}

TEST(ApiKeyInput, TheFirstLineTrimmedAndNothingThatCannotBeAKey) {
  // Exactly as long as allowed: accepted as it stands, refused with a single byte more.
  const std::string longest(MAX_API_KEY_BYTES, 'k');
  struct Case {
    std::string input;
    std::string key;
    std::optional<std::string> problem;
  } cases[] = {
      {"  vx_key \r\nsecond line\n", "vx_key", std::nullopt},
      {"vx_key", "vx_key", std::nullopt},
      {longest + "\n", longest, std::nullopt},
      {"", "", "is empty"},
      {" \t\n", "", "is empty"},
      {longest + "k", "", "is longer than 4096 bytes"},
      {std::string(3 * MAX_API_KEY_BYTES, '\0'), "", "is longer than 4096 bytes"},
      {"ab\x1b[31mc\n", "", "holds a control character"},
      {std::string("ab\0c", 4), "", "holds a control character"},
      {"ab\tc", "", "holds a control character"},
      {"ab\x7f", "", "holds a control character"},
  };
  for (const auto& c : cases) {
    const auto got = api_key_from_input(c.input);
    // Some inputs are longer than 4096 bytes, so a failure prints only their first 20.
    EXPECT_EQ(got.key, c.key) << c.input.substr(0, 20);
    EXPECT_EQ(got.problem, c.problem) << c.input.substr(0, 20);
  }
}

TEST(ValidateApiUrl, ASchemeAHostAndNoBlanks) {
  for (const char* good : {"http://localhost:8000", "https://vorlix.example.com/api", "http://[::1]:8000"})
    EXPECT_FALSE(validate_api_url(good)) << good;
  // A line feed inside an address could start a header line of its own in an HTTP request, so
  // blanks and control characters are refused even after a valid scheme and host.
  const std::pair<const char*, const char*> bad[] = {
      {"localhost:8000", "must start with http:// or https://"},
      {"HTTPS://x", "must start with http:// or https://"},
      {"ftp://x", "must start with http:// or https://"},
      {"", "must start with http:// or https://"},
      {"https://", "names no host after the scheme"},
      {"http:///path", "names no host after the scheme"},
      {"http://a b", "holds a blank or a control character"},
      {"http://a\nHost: b", "holds a blank or a control character"},
  };
  for (const auto& [url, problem] : bad) EXPECT_EQ(validate_api_url(url), problem) << url;
}

TEST_F(ConfigTest, ADamagedFileSaysWhereAndHowToGetOut) {
  write_file(file(), "timeout: 5\napi_key: \"abc\n");
  try {
    load_config(env);
    ADD_FAILURE() << "read a damaged file";
  } catch (const DamagedConfig& e) {
    // The advice repeats the position, names the line to correct and ends with a command to paste,
    // whose paths stand unquoted because they hold nothing special to the shell.
    EXPECT_EQ(e.advice(), file() +
                              " cannot be read: line 2, column 10: a quoted value is never closed.\n"
                              "  Correct line 2 of " +
                              file() +
                              ", or move the file aside and start afresh:\n"
                              "    mv " +
                              file() + " " + file() + ".damaged");
  }
  // An update reads the file before changing it, so the damage stops it before anything is
  // written.
  EXPECT_THROW(update_config(env, [](Json& c) { c["api_key"] = "k"; }), DamagedConfig);
  EXPECT_EQ(read_file(file()), "timeout: 5\napi_key: \"abc\n") << "a damaged file is never overwritten";
  // Not a mapping: no line to name. A home with a blank is quoted for the shell.
  TempDir spaced;
  const std::string odd_home = spaced / "my home";
  std::filesystem::create_directories(odd_home + "/.vorlix");
  // From here on file() still names the old home, so the checks use odd_file.
  env.set("HOME", odd_home);
  const std::string odd_file = odd_home + "/.vorlix/config.yaml";
  // Valid YAML, but a list: the parser finds no fault in it, so the advice has no line or column
  // to give.
  write_file(odd_file, "- a\n- b\n");
  try {
    load_config(env);
    ADD_FAILURE() << "read a list as the settings";
  } catch (const DamagedConfig& e) {
    EXPECT_EQ(e.advice(), odd_file +
                              " cannot be read: the file does not hold a mapping of keys to values.\n"
                              "  Correct it in " +
                              odd_file +
                              ", or move the file aside and start afresh:\n"
                              "    mv '" +
                              odd_file + "' '" + odd_file + ".damaged'");
  }
}
