// One temporary git repository builder shared by every git-facing test.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace vorlix::testing {

class GitRepo {
 public:
  // An empty repository on branch "main" with a test identity.
  GitRepo();
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }

  // Writes a file (creating directories) relative to the work tree.
  void write(const std::string& rel, const std::string& content) const;
  // Writes several files: {{"path", "content"}, ...}.
  void write(std::initializer_list<std::pair<std::string, std::string>> files) const;
  void remove(const std::string& rel) const;
  // Stages everything and commits; returns the new commit's full hash. Dates default to a fixed,
  // increasing sequence so histories are reproducible.
  std::string commit(const std::string& message, const std::string& author = "Ada Lovelace",
                     const std::string& email = "ada@example.com");
  // Runs git in the work tree (or `cwd` below it) and returns its trimmed output; throws on failure.
  std::string git(const std::vector<std::string>& args, const std::string& cwd = {}) const;
  void set_remote(const std::string& url) const;

 private:
  TempDir dir_;
  int commits_ = 0;
};

// A `git` in a directory of its own that fails on any argument beginning with `option_prefix`, as a
// git too old for that option does, and runs the real git otherwise. Put its directory first on
// the PATH while it is needed.
class GitRefusing {
 public:
  explicit GitRefusing(const std::string& option_prefix);
  const std::string& dir() const { return bin_.path(); }

 private:
  TempDir bin_;
};

}  // namespace vorlix::testing
