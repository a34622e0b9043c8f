// Objects of the repository read through `git cat-file`, many with one process.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/git.h"

namespace vorlix::git {

// One object of a commit's tree as `git cat-file --batch` gives it: its type ("blob", "tree", ...)
// and its bytes exactly as stored.
struct GitObject {
  std::string type;
  std::string data;
};

// An object of a commit's tree with its bytes read as text up to a cap.
struct ObjectInfo {
  std::string id;
  std::string type;
  std::size_t size = 0;
};

struct CappedObject {
  std::string type;
  CappedText content;
};

// One `git cat-file --batch -z` kept running for many look-ups (names such as "<sha>:<path>"), so
// that reading the files of many commits costs one process instead of one per commit; an answer is
// nullopt where git has no such object. GitError when git cannot answer (a git older than 2.38
// lacks the NUL-separated input this needs; the session is then of no further use).
class CatFileSession {
 public:
  explicit CatFileSession(const std::string& cwd = {});
  ~CatFileSession();
  CatFileSession(const CatFileSession&) = delete;
  CatFileSession& operator=(const CatFileSession&) = delete;
  std::vector<std::optional<GitObject>> read(const std::vector<std::string>& names);
  // The same look-ups with each object's bytes decoded as run_git decodes output and capped at
  // `max_code_points` as they arrive: never more than the cap of any object is held.
  std::vector<std::optional<CappedObject>> read_capped(const std::vector<std::string>& names,
                                                       std::size_t max_code_points);
  // What the names resolve to without reading the objects' bytes (a second git process, started on
  // first use, answers these): nullopt where git has no such object.
  std::vector<std::optional<ObjectInfo>> info(const std::vector<std::string>& names);

 private:
  struct Child;
  void start();
  std::string cwd_;
  std::unique_ptr<Child> child_;
  std::unique_ptr<Child> info_child_;
};

// The answers of `git cat-file --batch-check -z` for `names`. GitError for output that does not fit
// them.
std::vector<std::optional<ObjectInfo>> parse_cat_file_batch_check(const std::vector<std::string>& names,
                                                                  const std::string& out);

// The objects in the output of `git cat-file --batch -z` for `names`. GitError for output that
// does not fit them.
std::vector<std::optional<GitObject>> parse_cat_file_batch(const std::vector<std::string>& names,
                                                           const std::string& out);

}  // namespace vorlix::git
