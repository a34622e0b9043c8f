#include "context/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include "git/git.h"
#include "git/grep.h"
#include "support/lines.h"
#include "support/paths.h"
#include "support/posix_regex.h"
#include "support/regex.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorlix::context {

namespace {

constexpr std::size_t MAX_CALLERS = 10;
// Beyond this many files a narrowed search would not pay for its long argument list.
constexpr std::size_t MAX_NARROWED_FILES = 1000;

struct NameParts {
  std::string name;  // the last component without its extension
  std::string ext;   // as written, "" when there is none
};

// The extension starts at the last dot of the last component, provided something other than a
// dot stands before it: ".py" and "..py" are names, not extensions.
NameParts split_name(const std::string& path) {
  const std::string base = support::base_name(path);
  const auto dot = base.rfind('.');
  if (dot == std::string::npos || base.find_first_not_of('.') >= dot) return {base, ""};
  return {base.substr(0, dot), base.substr(dot)};
}

// A candidate counts when it names a regular file (links followed) under the root as it is now.
bool exists_in_tree(const std::string& candidate, const std::string& cwd) {
  struct stat st {};
  return ::stat(support::join_path(cwd, candidate).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when no character of `text` has a meaning of its own in an extended regular expression (a
// line break would split it into several).
bool is_literal_in_ere(const std::string& text) {
  return text.find_first_of(".[]()*+?{}|^$\\\n\r") == std::string::npos;
}

// A path that git had to quote, or whose bytes were not UTF-8, cannot be given back to git as it
// was printed.
bool can_name_again(const std::string& path) {
  return !support::starts_with(path, "\"") && !support::contains(path, "\xEF\xBF\xBD");
}

std::string dots_to_slashes(std::string module) {
  for (char& c : module)
    if (c == '.') c = '/';
  return module;
}

// The import readers of one language each, and the script resolver, which only this unit calls.
std::vector<std::string> extract_imports_python(const std::string& content, const std::string& file_path,
                                                const std::string& cwd);
std::vector<std::string> extract_imports_js(const std::string& content, const std::string& file_path,
                                            const std::string& cwd);
std::optional<std::string> resolve_js_import(const std::string& rel_path, const std::string& source_dir,
                                             const std::string& cwd);

}  // namespace

std::string detail::ext(const std::string& path) { return support::to_lower(split_name(path).ext); }

std::vector<std::string> detail::extract_imports(const std::string& content, const std::string& file_path,
                                                 const std::string& cwd) {
  const std::string ext = detail::ext(file_path);
  if (PYTHON_EXTS.count(ext)) return extract_imports_python(content, file_path, cwd);
  if (JS_EXTS.count(ext)) return extract_imports_js(content, file_path, cwd);
  return {};
}

namespace {

std::vector<std::string> extract_imports_python(const std::string& content, const std::string& file_path,
                                                const std::string& cwd) {
  static const support::Regex from_import(R"(^from\s+(\.{0,3}[\w.]*)\s+import)");
  static const support::Regex plain_import(R"(^import\s+([\w.]+))");
  std::vector<std::string> found;
  for (const auto& raw : support::splitlines(content)) {
    // Both patterns begin with their keyword: a line without either cannot match (most lines).
    if (raw.find("from") == std::string::npos && raw.find("import") == std::string::npos) continue;
    const std::string line = support::strip(raw);
    // A "from" line that does not resolve is not tried again as an "import" line.
    auto m = from_import.search(line);
    if (!m) m = plain_import.search(line);
    if (!m) continue;
    if (auto path = detail::resolve_python_import((*m)[1], file_path, cwd)) found.push_back(std::move(*path));
  }
  return found;
}

std::vector<std::string> extract_imports_js(const std::string& content, const std::string& file_path,
                                            const std::string& cwd) {
  static const support::Regex import_from(R"re((?:import|export)\s+.*?from\s+['"](\.{1,2}/[^'"]+)['"])re");
  static const support::Regex require_call(R"re(require\(\s*['"](\.{1,2}/[^'"]+)['"]\s*\))re");
  const std::string source_dir = support::dir_name(file_path);
  std::vector<std::string> found;
  for (const auto& line : support::splitlines(content)) {
    for (const auto* pattern : {&import_from, &require_call}) {
      if (auto m = pattern->search(line)) {
        if (auto path = resolve_js_import((*m)[1], source_dir, cwd)) found.push_back(std::move(*path));
      }
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> detail::resolve_python_import(const std::string& module_path, const std::string& source_file,
                                                         const std::string& cwd) {
  if (module_path.empty()) return std::nullopt;
  if (module_path[0] == '.') {
    const std::size_t dots = module_path.find_first_not_of('.') == std::string::npos
                                 ? module_path.size()
                                 : module_path.find_first_not_of('.');
    const std::string rest = dots_to_slashes(module_path.substr(dots));
    // One dot is the source's own package; each further dot climbs one level, never above the top.
    std::string base = support::dir_name(source_file);
    for (std::size_t i = 1; i < dots; ++i) base = support::dir_name(base);
    const std::string module_file = support::normalize_path(rest.empty() ? support::join_path(base, "__init__.py")
                                                                         : support::join_path(base, rest + ".py"));
    if (exists_in_tree(module_file, cwd)) return module_file;
    const std::string package =
        support::normalize_path(support::join_path(support::join_path(base, rest), "__init__.py"));
    if (exists_in_tree(package, cwd)) return package;
    return std::nullopt;
  }
  // Absolute modules are looked up from the root only.
  const std::string as_path = dots_to_slashes(module_path);
  if (exists_in_tree(as_path + ".py", cwd)) return as_path + ".py";
  if (exists_in_tree(as_path + "/__init__.py", cwd)) return as_path + "/__init__.py";
  return std::nullopt;
}

namespace {

std::optional<std::string> resolve_js_import(const std::string& rel_path, const std::string& source_dir,
                                             const std::string& cwd) {
  const std::string base = support::normalize_path(support::join_path(source_dir, rel_path));
  std::vector<std::string> candidates = {base};
  for (const char* ext : {".ts", ".tsx", ".js", ".jsx"}) candidates.push_back(base + ext);
  for (const char* index : {"index.ts", "index.tsx", "index.js", "index.jsx"})
    candidates.push_back(support::join_path(base, index));
  for (const auto& c : candidates)
    if (exists_in_tree(c, cwd)) return c;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> detail::find_test_files(const std::string& file_path, const std::string& cwd) {
  const std::string dir = support::dir_name(file_path);
  const std::string base = support::base_name(file_path);
  const auto [name, ext] = split_name(file_path);
  std::vector<std::string> candidates;
  if (ext == ".py") {  // as written: "Foo.PY" has no tests by convention
    const std::string test_base = "test_" + base;
    candidates = {support::join_path(dir, test_base), support::join_path(support::join_path(dir, "tests"), test_base),
                  support::join_path("tests", test_base),
                  support::join_path(support::join_path("tests", dir), test_base)};
  } else if (JS_EXTS.count(ext)) {
    const std::string tests_dir = support::join_path(dir, "__tests__");
    candidates = {support::join_path(dir, name + ".test" + ext), support::join_path(dir, name + ".spec" + ext),
                  support::join_path(tests_dir, name + ".test" + ext),
                  support::join_path(tests_dir, name + ".spec" + ext)};
  }
  std::vector<std::string> found;
  for (const auto& c : candidates) {
    const std::string path = support::normalize_path(c);
    if (exists_in_tree(path, cwd)) found.push_back(path);
  }
  return found;
}

std::vector<std::string> detail::find_sibling_files(const std::string& file_path, const std::string& cwd) {
  const std::string ext = detail::ext(file_path);
  std::vector<std::string> candidates;
  if (PYTHON_EXTS.count(ext)) {
    candidates = {"__init__.py"};
  } else if (JS_EXTS.count(ext)) {
    candidates = {"index.ts", "index.tsx", "index.js", "index.jsx"};
  }
  const std::string dir = support::dir_name(file_path);
  for (const auto& c : candidates) {
    const std::string path = support::normalize_path(support::join_path(dir, c));
    if (exists_in_tree(path, cwd)) return {path};
  }
  return {};
}

namespace {

// A caller search: the expression git runs, where, and the words every line it matches holds
// literally with the stem (when no character of the stem is special in the expression).
struct CallerSearch {
  std::string stem;
  std::string expression;
  std::vector<std::string> pathspecs;
  std::vector<std::string> words;         // `git grep` arguments requiring the stem and the family's words
  std::vector<std::string> family_words;  // the same without the stem, for many stems at once
};

std::optional<CallerSearch> caller_search(const std::string& file_path) {
  const std::string ext = detail::ext(file_path);
  CallerSearch s;
  s.stem = split_name(file_path).name;
  // The stem is a file name, never a pattern: it goes into the expression escaped (a name like
  // "()+++++" would otherwise cost exponential time).
  const std::string literal = support::escape_ere(s.stem);
  if (PYTHON_EXTS.count(ext)) {
    s.expression = "from.*" + literal + R"(\s+import|import.*)" + literal;
    s.pathspecs = {"*.py"};
    s.family_words = {"-e", "import"};
  } else if (JS_EXTS.count(ext)) {
    s.expression = R"(from\s+['"].*)" + literal + R"(['"]|require\(['"].*)" + literal + R"(['"])";
    s.pathspecs = {"*.ts", "*.tsx", "*.js", "*.jsx"};
    s.family_words = {"(", "-e", "from", "-e", "require(", ")"};
  } else {
    return std::nullopt;
  }
  s.words = {"-e", s.stem, "--and"};
  s.words.insert(s.words.end(), s.family_words.begin(), s.family_words.end());
  return s;
}

// The names of the files whose text a caller expression matches, in git's order; nullopt when git
// fails, which is also what it does when nothing matches. Every line the expression matches holds
// the stem literally (when no character of it is special), and with it "import" (Python) or "from"
// or "require(" (scripts). A fixed-string search for those, many times faster than the expression,
// finds the few files that can match (unless `known` already lists them); the expression then
// reads those alone.
std::optional<std::string> search_callers(const CallerSearch& search, const std::vector<std::string>* known,
                                          const std::string& cwd) {
  std::vector<std::string> pathspecs = search.pathspecs;
  auto grep = [&](std::vector<std::string> args) {
    args.push_back("--");
    args.insert(args.end(), pathspecs.begin(), pathspecs.end());
    return git::run_git(args, cwd);
  };
  try {
    if (is_literal_in_ere(search.stem)) {
      std::vector<std::string> files;
      if (known) {
        if (known->empty()) return std::nullopt;  // git would find nothing either
        files = *known;
      } else {
        std::vector<std::string> args = {"grep", "--no-color", "--no-full-name", "-l", "-F"};
        args.insert(args.end(), search.words.begin(), search.words.end());
        files = support::split(grep(args), "\n");
      }
      if (files.size() <= MAX_NARROWED_FILES && std::all_of(files.begin(), files.end(), can_name_again)) {
        // git lists matches in its own order, whatever the order of the pathspecs.
        pathspecs.clear();
        for (const auto& f : files) pathspecs.push_back(":(literal)" + f);
      }
    }
    return grep({"grep", "--no-color", "--no-full-name", "-l", "-E", search.expression});
  } catch (const git::GitError&) {
    return std::nullopt;
  }
}

}  // namespace

CallerSearchMethod caller_search_method_from(const support::Environment& env) {
  return env.raw("VORLIX_CALLER_SEARCH") == std::optional<std::string>("per-stem") ? CallerSearchMethod::PER_STEM
                                                                                   : CallerSearchMethod::SINGLE_PASS;
}

namespace {

// git splits a pattern at its line breaks into patterns of their own; such a stem is left to git.
bool has_line_break(const std::string& text) { return text.find_first_of("\n\r") != std::string::npos; }

// One search answered in this process: git's expression, compiled as git compiles it, run on every
// line the fixed-string pass printed that holds the stem; the names it matches in, as `git grep -l`
// would print them.
struct LocalAnswer {
  const CallerSearch* search;
  std::optional<support::PosixEre> expression;
  std::string printed;
  std::string last_name;
  bool any = false;
};

}  // namespace

namespace {
// What git may print ahead of its reader: the lines of a whole fixed-string pass, as a rule, so that
// it finishes while the caller does other work.
constexpr std::size_t GREP_AHEAD = std::size_t{4} << 20;
}  // namespace

struct detail::StartedCallerSearches::Family {
  std::vector<CallerSearch> list;
  std::unique_ptr<git::StartedGit> grep;
};

detail::StartedCallerSearches::StartedCallerSearches(const std::vector<std::string>& file_paths, const std::string& cwd,
                                                     CallerSearches& searches, CallerSearchMethod method)
    : cwd_(cwd), searches_(searches), single_pass_(method == CallerSearchMethod::SINGLE_PASS) {
  // Searches by family (the same words and pathspecs), each stem once.
  std::map<std::vector<std::string>, std::vector<CallerSearch>> families;
  std::set<std::string> seen;
  for (const auto& path : file_paths) {
    auto search = caller_search(path);
    if (!search) continue;
    // Every line a search matches holds its stem literally: the stem enters the expression escaped.
    // Only a line break splits it, and the original narrowing also leaves out stems whose characters
    // would have been special in an unescaped expression.
    const bool usable = single_pass_ ? !has_line_break(search->stem) : is_literal_in_ere(search->stem);
    const std::string key = search->expression + '\0' + cwd;
    if (!usable || searches.candidates.count(search->expression) || searches.outputs.count(key) ||
        !seen.insert(search->expression).second)
      continue;
    families[search->family_words].push_back(std::move(*search));
  }
  for (auto& [family_words, list] : families) {
    // Lines holding the family's words and any of the stems, each printed after its file's name
    // and a NUL (-z: names as they are); -a prints the lines of binary files too.
    std::vector<std::string> args = {"grep", "-F", "-z", "-a", "--no-color", "--no-line-number", "--no-column"};
    args.insert(args.end(), family_words.begin(), family_words.end());
    args.insert(args.end(), {"--and", "("});
    for (const auto& search : list) args.insert(args.end(), {"-e", search.stem});
    args.insert(args.end(), {")", "--"});
    args.insert(args.end(), list.front().pathspecs.begin(), list.front().pathspecs.end());
    auto family = std::make_unique<Family>();
    family->list = std::move(list);
    family->grep = std::make_unique<git::StartedGit>(args, cwd, GREP_AHEAD);
    families_.push_back(std::move(family));
  }
}

detail::StartedCallerSearches::~StartedCallerSearches() = default;

void detail::StartedCallerSearches::finish() {
  std::vector<std::unique_ptr<Family>> families = std::move(families_);
  for (auto& family : families) {
    const auto& list = family->list;
    // git matches in the character-type locale of the environment; so do we.
    const support::ScopedEnvCtypeLocale locale;
    std::vector<LocalAnswer> answers;
    std::map<std::string, std::set<std::string>> files;  // PER_STEM: the names by stem
    if (single_pass_) {
      for (const auto& s : list) answers.push_back({&s, support::PosixEre::compile(s.expression), {}, {}, false});
    } else {
      for (const auto& s : list) files[s.stem];
    }
    const auto record = [&](std::string_view name, std::string_view line) {
      if (!single_pass_) {
        for (auto& [stem, names] : files)
          if (line.find(stem) != std::string_view::npos) names.emplace(name);
        return;
      }
      for (auto& a : answers) {
        if (!a.expression || (a.any && a.last_name == name) || line.find(a.search->stem) == std::string_view::npos ||
            !a.expression->search(line))
          continue;
        a.printed += git::quote_path(name) + '\n';
        a.last_name = name;
        a.any = true;
      }
    };
    try {
      const std::unique_ptr<git::StartedGit> grep = std::move(family->grep);
      // Nothing found means no search can find anything.
      git::read_grep_records(*grep, record);
    } catch (const git::GitError&) {
      continue;  // each search of the family runs alone
    }
    if (single_pass_) {
      // What `git grep -l -E` prints, read as run_git reads it; nothing found is git failing.
      for (const auto& a : answers)
        searches_.outputs[a.search->expression + '\0' + cwd_] =
            a.any ? std::optional<std::string>(git::decode_output(a.printed)) : std::nullopt;
      continue;
    }
    for (const auto& s : list) {
      // A name git would quote, or that is not UTF-8, is kept as git would print it: the search
      // then reads every file, as the narrowing of a single search does.
      std::vector<std::string> listed;
      for (const auto& n : files[s.stem])
        listed.push_back(support::is_valid_utf8(n) ? git::quote_path(n) : support::sanitize_utf8(n));
      searches_.candidates[s.expression] = std::move(listed);
    }
  }
}

void detail::narrow_caller_searches(const std::vector<std::string>& file_paths, const std::string& cwd,
                                    CallerSearches& searches, CallerSearchMethod method) {
  StartedCallerSearches(file_paths, cwd, searches, method).finish();
}

std::vector<std::string> detail::find_callers(const std::string& file_path, const std::string& cwd,
                                              CallerSearches* searches) {
  const auto search = caller_search(file_path);
  if (!search) return {};
  std::optional<std::string> output;
  if (searches) {
    const std::string key = search->expression + '\0' + cwd;
    const auto known = searches->outputs.find(key);
    if (known != searches->outputs.end()) {
      output = known->second;
    } else {
      const auto narrowed = searches->candidates.find(search->expression);
      output = searches->outputs[key] =
          search_callers(*search, narrowed == searches->candidates.end() ? nullptr : &narrowed->second, cwd);
    }
  } else {
    output = search_callers(*search, nullptr, cwd);
  }
  if (!output) return {};
  const std::string self = support::normalize_path(file_path);
  std::vector<std::string> callers;
  for (const auto& raw : support::split(*output, "\n")) {
    const std::string path = support::strip(raw);
    if (path.empty() || support::normalize_path(path) == self) continue;
    callers.push_back(path);
    if (callers.size() == MAX_CALLERS) break;
  }
  return callers;
}

}  // namespace vorlix::context
