// The fingerprint analysis on real trees: what is counted and how, the walk's order, the cut of
// the directory records, and the git counts (which must never wait for input).
#include "commands/fingerprint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>

#include "git_repo.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::commands::analyze_repository;
using vorlix::commands::FingerprintStats;

namespace {

std::map<std::string, long long> languages(const FingerprintStats& s) {
  return {s.languages.begin(), s.languages.end()};
}

std::map<std::string, std::pair<long long, long long>> directories(const FingerprintStats& s) {
  std::map<std::string, std::pair<long long, long long>> out;
  for (const auto& d : s.top_directories) out[d.path] = {d.lines, d.files};
  return out;
}

// Subdirectory names of `dir` in the order the file system lists them.
std::vector<std::string> listing_order(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST(Fingerprint, WhatCountsAndHowLinesAreCounted) {
  vt::GitRepo repo;
  repo.write({
      {"a.py", "a\nb"},                  // no final terminator: 2 lines
      {"crlf.js", "1\r\n2\r\n3\r\n"},    // 3
      {"cr.js", "1\r2\r"},               // 2
      {"empty.py", ""},                  // a file with 0 lines
      {"Main.PY", "x\n"},                // counts under .py
      {".eslintrc.yml", "k: v\n"},       // a hidden file counts
      {"Makefile", "all:\n"},            // no extension
      {".bashrc", "x\n"},                // dots at the start are no extension
      {"notes.md", "x\n"},               // not in the set
      {"src/app/x.py", "1\n2\n3\n4\n"},  // under "src"
      {"src/build/x.py", "skipped\n"},   // skipped names at any depth
      {".github/ci.yml", "skipped\n"},
      {"node_modules/m.js", "skipped\n"},
      {"src/.cache/y.py", "skipped\n"},
  });
  // A named pipe would block a reader for ever; a link to a directory is not entered, a link to a
  // file is read through.
  ASSERT_EQ(::mkfifo((repo / "pipe.py").c_str(), 0600), 0);
  std::filesystem::create_directory_symlink(repo / "src", repo / "linked");
  std::filesystem::create_symlink(repo / "a.py", repo / "link.py");

  const FingerprintStats s = analyze_repository(repo.path());
  EXPECT_EQ(s.total_files, 8);
  EXPECT_EQ(s.total_lines, 2 + 3 + 2 + 0 + 1 + 1 + 4 + 2);
  EXPECT_EQ(languages(s), (std::map<std::string, long long>{{".py", 9}, {".js", 5}, {".yml", 1}}));
  EXPECT_EQ(directories(s), (std::map<std::string, std::pair<long long, long long>>{{".", {11, 7}}, {"src", {4, 1}}}));
  EXPECT_EQ(s.top_directories[0].path, ".");
  EXPECT_EQ(s.avg_file_size, 1) << "15 lines in 8 files, rounded down";
  EXPECT_EQ(s.total_commits, 0) << "a repository without commits";
  EXPECT_EQ(s.total_contributors, 0);
  EXPECT_TRUE(std::regex_match(s.fingerprinted_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")))
      << s.fingerprinted_at;
  const auto json = s.to_json();
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"total_lines", "total_files", "total_commits", "total_contributors",
                                            "languages", "top_directories", "avg_file_size", "fingerprinted_at"}));
}

TEST(Fingerprint, DirectoriesSortByLinesKeepWalkOrderAndStopAtTwenty) {
  vt::GitRepo repo;
  repo.write("big/x.go", "1\n2\n3\n");
  for (int i = 0; i < 21; ++i) repo.write("d" + std::to_string(i) + "/x.go", "1\n");
  std::vector<std::string> expected = {"big"};
  for (const auto& name : listing_order(repo.path()))
    if (name != "big" && name != ".git") expected.push_back(name);
  expected.resize(20);

  const FingerprintStats s = analyze_repository(repo.path());
  std::vector<std::string> paths;
  for (const auto& d : s.top_directories) paths.push_back(d.path);
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(s.total_files, 22) << "a dropped record still counts in the totals";
}

TEST(Fingerprint, GitCountsCoverTheWholeRepositoryFromASubdirectory) {
  vt::GitRepo repo;
  repo.write({{"top.py", "x\n"}, {"sub/inner/a.rs", "fn main() {}\n"}});
  repo.commit("one", "Ada", "ada@example.com");
  repo.write("sub/b.rs", "\n\n");
  repo.commit("two", "Grace", "grace@example.com");
  const FingerprintStats s = analyze_repository(repo / "sub");
  EXPECT_EQ(s.total_commits, 2);
  EXPECT_EQ(s.total_contributors, 2);
  EXPECT_EQ(s.total_files, 2);
  EXPECT_EQ(directories(s), (std::map<std::string, std::pair<long long, long long>>{{".", {2, 1}}, {"inner", {1, 1}}}));
}
