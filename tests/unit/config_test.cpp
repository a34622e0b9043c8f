#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "support/text.h"
#include "support/yaml_io.h"
#include "test_support.h"

using namespace vorlix::config;
using vorlix::testing::file_exists;
using vorlix::testing::file_mode;
using vorlix::testing::read_file;
using vorlix::testing::ScopedEnv;
using vorlix::testing::TempDir;
using vorlix::testing::write_file;

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path()};
  ScopedEnv key_env{"VORLIX_API_KEY", std::nullopt};
  ScopedEnv url_env{"VORLIX_API_URL", std::nullopt};
  std::string file() const { return home / ".vorlix/config.yaml"; }
};

}  // namespace

TEST_F(ConfigTest, AbsentOrCommentOnlyFileIsAnEmptyMap) {
  EXPECT_EQ(load_config(), Json::object());
  EXPECT_EQ(get_api_url(), DEFAULT_API_URL);
  EXPECT_FALSE(get_api_key());
  write_file(file(), "# nothing here yet\n");
  EXPECT_EQ(load_config(), Json::object());
}

TEST_F(ConfigTest, ADamagedFileStopsTheRunNamingTheFileTheLineAndWhatIsWrong) {
  struct Case {
    std::string text;
    std::string what;
  };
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
      load_config();
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const vorlix::support::YamlError& e) {
      EXPECT_EQ(std::string(e.what()), file() + c.what);
    }
  }
  // Quotes that close, escapes included, are values as written.
  write_file(file(), "api_key: \"a\\\"b\"\nname: 'it''s'\ntimeout: -9223372036854775808\n");
  const Json c = load_config();
  EXPECT_EQ(c["api_key"], "a\"b");
  EXPECT_EQ(c["name"], "it's");
  EXPECT_EQ(c["timeout"], std::numeric_limits<std::int64_t>::min());
}

TEST_F(ConfigTest, SaveCreatesPrivateDirectoryAndFileAndRoundTrips) {
  Json c = Json::object();
  c["api_key"] = "vx_123";
  c["last_update_check"] = "2026-12-15T10:00:00.123456+00:00";
  c["timeout"] = 90;
  c["custom"] = "0755";
  save_config(c);
  EXPECT_EQ(file_mode(home / ".vorlix"), 0700u);
  EXPECT_EQ(file_mode(file()), 0600u);
  EXPECT_EQ(load_config(), c);
  const std::string text = read_file(file());
  EXPECT_NE(text.find("last_update_check: \"2026-12-15T10:00:00.123456+00:00\""), std::string::npos) << text;
  EXPECT_NE(text.find("custom: \"0755\""), std::string::npos) << text;
  EXPECT_EQ(text.find('{'), std::string::npos) << "block style only: " << text;
}

TEST_F(ConfigTest, AnExistingDirectoryKeepsItsModeAndTheFileIsAlways0600) {
  std::filesystem::create_directories(home / ".vorlix");
  ::chmod((home / ".vorlix").c_str(), 0755);
  write_file(file(), "api_key: old\n");
  ::chmod(file().c_str(), 0644);
  save_config(Json{{"api_key", "new"}});
  EXPECT_EQ(file_mode(home / ".vorlix"), 0755u);
  EXPECT_EQ(file_mode(file()), 0600u);
}

TEST_F(ConfigTest, UpdateKeepsUnknownMembers) {
  write_file(file(), "api_key: old\nmy_note: keep me\nteam: {name: core}\n");
  update_config([](Json& c) { c["api_key"] = "new"; });
  const Json c = load_config();
  EXPECT_EQ(c["api_key"], "new");
  EXPECT_EQ(c["my_note"], "keep me");
  EXPECT_EQ(c["team"]["name"], "core");
}

TEST_F(ConfigTest, FailedSaveLeavesThePreviousFileAndNoTemporaryFile) {
  save_config(Json{{"api_key", "keep"}});
  const std::string before = read_file(file());
  // A file-size limit makes the write fail like a full disk does, even for root.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &tiny);
  EXPECT_THROW(save_config(Json{{"api_key", std::string(100, 'x')}}), std::system_error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(read_file(file()), before);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home / ".vorlix")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST_F(ConfigTest, ConcurrentUpdatesKeepBothMembers) {
  std::thread a([] {
    for (int i = 0; i < 20; ++i) update_config([](Json& c) { c["last_update_check"] = "2026-12-15T00:00:00+00:00"; });
  });
  std::thread b([] {
    for (int i = 0; i < 20; ++i) update_config([](Json& c) { c["api_key"] = "k"; });
  });
  a.join();
  b.join();
  const Json c = load_config();
  EXPECT_EQ(c["api_key"], "k");
  EXPECT_EQ(c["last_update_check"], "2026-12-15T00:00:00+00:00");
}

// Processes share no in-process lock: logins in several terminals racing update checks must not undo
// each other's saves. Each writer counts its own saves; a lost update shows as a count short.
TEST_F(ConfigTest, ManyProcessesUpdatingAtOnceLoseNothing) {
  save_config(Json{{"custom_setting", "kept"}});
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
          update_config([&](Json& c) {
            c["writer_" + std::to_string(w)] = i;
            if (w % 2 == 0) c["api_key"] = "key-" + std::to_string(w) + "-" + std::to_string(i);
            else c["last_update_check"] = "2026-12-15T00:00:0" + std::to_string(w) + "+00:00";
          });
        }
      } catch (...) {
        code = 1;
      }
      std::_Exit(code);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Json c = load_config();
  for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(c["writer_" + std::to_string(w)], SAVES) << w;
  EXPECT_EQ(c["custom_setting"], "kept");
  EXPECT_TRUE(vorlix::support::starts_with(c["api_key"].get<std::string>(), "key-"));
  EXPECT_EQ(file_mode(file()), 0600u);
}

TEST_F(ConfigTest, EnvironmentWinsAndEmptyCountsAsUnset) {
  write_file(file(), "api_key: from-file\napi_url: http://file.example\n");
  EXPECT_EQ(get_api_key(), "from-file");
  EXPECT_EQ(get_api_url(), "http://file.example");
  {
    ScopedEnv k("VORLIX_API_KEY", "from-env");
    ScopedEnv u("VORLIX_API_URL", "https://env.example");
    EXPECT_EQ(get_api_key(), "from-env");
    EXPECT_EQ(get_api_url(), "https://env.example");
  }
  ScopedEnv k("VORLIX_API_KEY", "");
  ScopedEnv u("VORLIX_API_URL", "");
  EXPECT_EQ(get_api_key(), "from-file");
  EXPECT_EQ(get_api_url(), "http://file.example");
  write_file(file(), "other: 1\n");
  EXPECT_EQ(get_api_url(), DEFAULT_API_URL);
}

TEST_F(ConfigTest, SettersGoThroughUpdate) {
  write_file(file(), "keep: 1\n");
  set_api_key("abc");
  set_api_url("https://x.example");
  const Json c = load_config();
  EXPECT_EQ(c["keep"], 1);
  EXPECT_EQ(c["api_key"], "abc");
  EXPECT_EQ(c["api_url"], "https://x.example");
}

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
      {"127.0.0.1:8766", "The API URL must start with http:// or https://: 127.0.0.1:8766"},
      {"localhost", "The API URL must start with http:// or https://: localhost"},
      {"ftp://host", "The API URL must start with http:// or https://: ftp://host"},
      {"http://", "The API URL names no host: http://"},
      {"https://:8000/x", "The API URL names no host: https://:8000/x"},
  };
  for (const auto& [url, problem] : cases) EXPECT_EQ(validate_api_url(url), problem) << url;
}

TEST(ValidateConfig, ApiUrlScheme) {
  const std::string warn = "api_url should start with http:// or https://";
  EXPECT_EQ(validate_config(Json{{"api_url", "ftp://x"}}), std::vector<std::string>{warn});
  EXPECT_EQ(validate_config(Json{{"api_url", "HTTPS://x"}}), std::vector<std::string>{warn});
  EXPECT_TRUE(validate_config(Json{{"api_url", "https://x"}}).empty());
  EXPECT_TRUE(validate_config(Json{{"api_url", 8000}}).empty());
  EXPECT_TRUE(validate_config(Json{{"api_url", nullptr}}).empty());
  // Unknown keys come first, in the file's order, then the scheme.
  Json m = Json::object();
  m["zz"] = 1;
  m["api_url"] = "x";
  m["aa"] = 2;
  EXPECT_EQ(validate_config(m),
            (std::vector<std::string>{"Unknown config key: 'zz'", "Unknown config key: 'aa'", warn}));
}
