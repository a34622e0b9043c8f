// Related-file discovery: for one changed file, the files it imports, its tests, the package file of
// its directory and the files that refer to it. Plain text patterns and naming conventions, no
// parsers; only Python and JavaScript/TypeScript files have relatives. Every finder returns paths
// relative to `cwd` (empty: the current directory), tests them against the working tree as it is on
// disk, and never fails: anything it cannot find is simply not listed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/environment.h"

namespace vorlix::context {

inline const std::set<std::string> PYTHON_EXTS = {".py"};
inline const std::set<std::string> JS_EXTS = {".js", ".ts", ".jsx", ".tsx"};
inline const std::set<std::string> CODE_EXTS = {".py", ".js", ".ts", ".jsx", ".tsx"};

// The finders the bundles of this layer use, and its tests reach.
namespace detail {

// The lower-cased extension of the last component (".py" alone has none).
std::string ext(const std::string& path);

// Import targets named in `content`, the text of `file_path`, in line order.
std::vector<std::string> extract_imports(const std::string& content, const std::string& file_path,
                                         const std::string& cwd = {});
std::optional<std::string> resolve_python_import(const std::string& module_path, const std::string& source_file,
                                                 const std::string& cwd = {});

// Existing test files by naming convention (extension compared as written), repeats included.
std::vector<std::string> find_test_files(const std::string& file_path, const std::string& cwd = {});
// The existing package file of the file's directory (__init__.py, or the first index.* script).
std::vector<std::string> find_sibling_files(const std::string& file_path, const std::string& cwd = {});

}  // namespace detail

// What the caller searches of one run found. The working tree does not change during a run, so
// every commit that touches a module of the same name asks git once.
struct CallerSearches {
  // git's answer by search (nullopt: git failed, which it also does when nothing matches).
  std::map<std::string, std::optional<std::string>> outputs;
  // By search: the files that can match, found for many searches with one git process.
  std::map<std::string, std::vector<std::string>> candidates;
};

// How the caller searches of a run are answered. Both start with one fixed-string `git grep` per
// language family, which prints every line that any of the searches can match. SINGLE_PASS (the
// default) runs each search's expression on those lines in this process, with the C library's
// matcher that git uses, and so gives git's answer without asking again. PER_STEM asks
// `git grep -E` once per search, over the files the first pass found (the original method, kept so
// that benchmarks and identity tests can compare the two). VORLIX_CALLER_SEARCH=per-stem selects
// it (a developer setting).
enum class CallerSearchMethod { SINGLE_PASS, PER_STEM };
CallerSearchMethod caller_search_method_from(const support::Environment& env);

namespace detail {

// narrow_caller_searches in two steps, so that git greps while the caller does something else:
// the greps start when this is made, and finish() reads their answers into `searches` (which must
// outlive this). Dropped unfinished, the greps are stopped and nothing is answered.
class StartedCallerSearches {
 public:
  StartedCallerSearches(const std::vector<std::string>& file_paths, const std::string& cwd, CallerSearches& searches,
                        CallerSearchMethod method);
  ~StartedCallerSearches();
  StartedCallerSearches(const StartedCallerSearches&) = delete;
  StartedCallerSearches& operator=(const StartedCallerSearches&) = delete;
  void finish();

 private:
  struct Family;
  std::string cwd_;
  CallerSearches& searches_;
  bool single_pass_;
  std::vector<std::unique_ptr<Family>> families_;
};

// Prepares the caller searches of all `file_paths` with one `git grep` per language family: with
// SINGLE_PASS their answers, with PER_STEM the files each search then reads alone.
void narrow_caller_searches(const std::vector<std::string>& file_paths, const std::string& cwd,
                            CallerSearches& searches, CallerSearchMethod method = CallerSearchMethod::SINGLE_PASS);

// Up to 10 tracked files whose text refers to the file's stem, found with `git grep`; never the
// file itself. With `searches`, a search already answered there is not run again.
std::vector<std::string> find_callers(const std::string& file_path, const std::string& cwd = {},
                                      CallerSearches* searches = nullptr);

}  // namespace detail

}  // namespace vorlix::context
