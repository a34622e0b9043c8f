#include "git/ignore.h"

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "git/git.h"
#include "git/spawn.h"
#include "logging/log.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"

namespace vorlix::git {

IgnoreCheckMethod ignore_check_method_from(const support::Environment& env) {
  return env.raw("VORLIX_IGNORE_CHECK") == std::optional<std::string>("every-path") ? IgnoreCheckMethod::EVERY_PATH
                                                                                    : IgnoreCheckMethod::UNTRACKED_ONLY;
}

std::vector<bool> parse_check_ignore(const std::vector<std::string>& asked, std::string_view out) {
  // Each answer is four NUL-terminated fields: source, line number, pattern, path. A path no rule
  // matches has the first three empty; a last match by a negated pattern ("!x") keeps the file.
  std::vector<bool> ignored;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::string_view fields[4];
    for (auto& field : fields) {
      const auto nul = out.find('\0', pos);
      if (nul == std::string_view::npos) throw GitError("git check-ignore: unexpected answer");
      field = out.substr(pos, nul - pos);
      pos = nul + 1;
    }
    // The path echoed must be the one asked next: an answer can never be credited to another file.
    if (ignored.size() >= asked.size() || fields[3] != asked[ignored.size()])
      throw GitError("git check-ignore: unexpected answer");
    ignored.push_back(!fields[0].empty() && !fields[2].empty() && fields[2].front() != '!');
  }
  return ignored;
}

namespace {

bool exists_entry(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct WorkTree {
  std::string top;                    // links resolved
  std::vector<std::string> git_dirs;  // this work tree's git directory and the common one, links resolved
};

std::vector<std::string> output_lines(std::string out) {
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return support::split(out, "\n");
}

// The work tree holding `cwd`; nullopt when `cwd` lies in no repository. git failing where a
// repository is present (one it refuses to read, a damaged one) is an error, not "no repository":
// the ignore rules would silently not apply.
std::optional<WorkTree> work_tree_of(const std::string& cwd) {
  const std::string base = cwd.empty() ? support::current_directory() : cwd;
  try {
    WorkTree tree;
    auto lines =
        output_lines(run_git_raw({"rev-parse", "--show-toplevel", "--absolute-git-dir", "--git-common-dir"}, cwd));
    if (lines.size() == 3) {
      for (std::size_t i = 1; i < 3; ++i) {
        const std::string real = support::real_path(support::join_path(base, lines[i]));
        if (!real.empty()) tree.git_dirs.push_back(real);
      }
    } else {
      // A line break in one of the paths: the top alone can still be read, and the git
      // directories are then known only by their `.git` names.
      std::string top = run_git_raw({"rev-parse", "--show-toplevel"}, cwd);
      if (!top.empty() && top.back() == '\n') top.pop_back();
      lines = {top};
    }
    tree.top = support::real_path(lines[0]);
    if (tree.top.empty()) throw GitError("git rev-parse --show-toplevel: no such directory: " + lines[0]);
    return tree;
  } catch (const GitError&) {
    for (std::string dir = support::real_path(base); !dir.empty();) {
      if (exists_entry(support::join_path(dir, ".git"))) throw;
      if (dir == "/") break;
      dir = support::dir_name(dir);
    }
    return std::nullopt;
  }
}

bool lies_within(std::string_view path, std::string_view dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         (dir.back() == '/' || path[dir.size()] == '/'));
}

// True when one of the "/"-separated components of `path` is exactly ".git".
bool has_git_component(std::string_view path) {
  for (auto at = path.find(".git"); at != std::string_view::npos; at = path.find(".git", at + 1)) {
    const bool starts = at == 0 || path[at - 1] == '/';
    const bool ends = at + 4 == path.size() || path[at + 4] == '/';
    if (starts && ends) return true;
  }
  return false;
}

// What the index lists, as views into git's own listing: a whole tree's paths are looked up
// without a copy of each.
struct IndexFacts {
  std::string listing;
  std::unordered_set<std::string_view> tracked;
  std::unordered_set<std::string_view> submodules;  // gitlinks: paths of submodules

  explicit IndexFacts(std::string ls_files_output) : listing(std::move(ls_files_output)) {
    // "<mode> <object> <stage>\t<path>\0"; a conflicted path comes once per stage.
    const std::string_view out(listing);
    std::size_t pos = 0;
    while (pos < out.size()) {
      auto end = out.find('\0', pos);
      if (end == std::string_view::npos) end = out.size();
      const std::string_view entry = out.substr(pos, end - pos);
      pos = end + 1;
      const auto tab = entry.find('\t');
      if (tab == std::string_view::npos) throw GitError("git ls-files --stage: unexpected answer");
      const std::string_view path = entry.substr(tab + 1);
      if (support::starts_with(entry, "160000 ")) submodules.insert(path);
      tracked.insert(path);
    }
  }
  IndexFacts(const IndexFacts&) = delete;
  IndexFacts& operator=(const IndexFacts&) = delete;
};

// The submodule (of `submodules`) that holds `path`, or npos.
std::size_t submodule_prefix(std::string_view path, const std::unordered_set<std::string_view>& submodules) {
  if (submodules.empty()) return std::string::npos;
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (submodules.count(path.substr(0, slash))) return slash;
  return std::string::npos;
}

struct Question {
  std::size_t slot;       // where its verdict goes
  std::string_view path;  // relative to the work tree being asked, inside the caller's paths
};

// Asks `git check-ignore` in `top` about each question's path. When git refuses one path (it stops
// there, naming it), that path alone stays unjudged and the rest are asked again.
void check_ignore(const std::string& top, const std::vector<Question>& questions, IgnoreCheckMethod method,
                  std::vector<IgnoreVerdict>& verdicts) {
  std::vector<std::string> args = {"check-ignore", "-z", "--stdin", "--verbose", "--non-matching"};
  // Without the index git does not look for each path among the tracked ones (a pass over the
  // whole index per path); the tracked files were set aside already.
  if (method == IgnoreCheckMethod::UNTRACKED_ONLY) args.emplace_back("--no-index");
  // check-ignore refuses --literal-pathspecs; a name is only read as magic when it begins with ":".
  std::vector<std::string> asked;
  asked.reserve(questions.size());
  for (const auto& q : questions)
    asked.push_back(q.path.front() == ':' ? "./" + std::string(q.path) : std::string(q.path));
  std::size_t start = 0;
  while (start < asked.size()) {
    const std::vector<std::string> rest(asked.begin() + static_cast<std::ptrdiff_t>(start), asked.end());
    std::string input;
    for (const auto& p : rest) input.append(p).push_back('\0');
    const sys::ProcessResult r = start_git(args, top, input);
    const std::vector<bool> answers = parse_check_ignore(rest, r.out);
    for (std::size_t i = 0; i < answers.size(); ++i)
      verdicts[questions[start + i].slot] = answers[i] ? IgnoreVerdict::ignored : IgnoreVerdict::kept;
    if (r.exit_code == 0 || r.exit_code == 1) {
      if (answers.size() != rest.size()) throw GitError("git check-ignore: unexpected answer");
      return;
    }
    const std::size_t refused = answers.size();
    if (refused >= rest.size() || !support::contains(r.err, "'" + rest[refused] + "'")) throw_failed(args, r);
    logging::logger().debug("git does not judge {}: {}", rest[refused], decode_output(r.err));
    verdicts[questions[start + refused].slot] = IgnoreVerdict::unjudged;
    start += refused + 1;
  }
}

const std::vector<std::string> LS_FILES_ARGS = {"ls-files", "-z", "--stage"};

// `listing`: the output of LS_FILES_ARGS in `top` when it was started ahead.
void judge_in(const std::string& top, const std::vector<Question>& questions, IgnoreCheckMethod method,
              std::vector<IgnoreVerdict>& verdicts, BackgroundGit* listing = nullptr) {
  const IndexFacts facts(listing ? listing->raw_output() : run_git_raw(LS_FILES_ARGS, top));
  std::vector<Question> ask;
  std::map<std::string, std::vector<Question>> in_submodule;
  for (const auto& q : questions) {
    if (const auto slash = submodule_prefix(q.path, facts.submodules); slash != std::string::npos) {
      in_submodule[std::string(q.path.substr(0, slash))].push_back({q.slot, q.path.substr(slash + 1)});
    } else if (method == IgnoreCheckMethod::UNTRACKED_ONLY && facts.tracked.count(q.path)) {
      verdicts[q.slot] = IgnoreVerdict::kept;  // git's rule: a tracked file is never ignored
    } else {
      ask.push_back(q);
    }
  }
  if (!ask.empty()) check_ignore(top, ask, method, verdicts);
  // The superproject's rules stop at a submodule, whose own rules apply inside it.
  for (const auto& [sub, inside] : in_submodule) {
    const std::string sub_top = support::join_path(top, sub);
    if (!exists_entry(support::join_path(sub_top, ".git"))) {
      for (const auto& q : inside) verdicts[q.slot] = IgnoreVerdict::unjudged;  // no repository to ask
      continue;
    }
    judge_in(sub_top, inside, method, verdicts);
  }
}

// resolve_file with the real directories met so far in `real_dirs`.
ResolvedFile resolve_in(const std::string& path, const std::string& base,
                        std::unordered_map<std::string, std::string>& real_dirs) {
  const std::string full = support::normalize_path(support::join_path(base, path));
  const std::string dir = support::dir_name(full);
  auto [it, added] = real_dirs.try_emplace(dir);
  if (added) it->second = support::real_path(dir);
  if (it->second.empty()) return {};  // gone since the scan
  ResolvedFile file;
  file.entry = support::join_path(it->second, support::base_name(full));
  struct stat st {};
  if (::lstat(file.entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    file.target = support::real_path(file.entry);
    if (file.target.empty()) return {};  // a broken link leads nowhere git could judge
  } else {
    file.target = file.entry;
  }
  return file;
}

}  // namespace

ResolvedFile resolve_file(const std::string& path, const std::string& cwd) {
  std::unordered_map<std::string, std::string> real_dirs;
  return resolve_in(path, cwd.empty() ? support::current_directory() : cwd, real_dirs);
}

std::vector<IgnoreVerdict> ignore_verdicts(const std::vector<std::string>& paths, const std::string& cwd,
                                           IgnoreCheckMethod method) {
  // git judges a path by its place in the work tree and refuses one that runs through a link, so
  // each is asked as the file it really is: its directory with links resolved, once per directory.
  const std::string base = cwd.empty() ? support::current_directory() : cwd;
  std::unordered_map<std::string, std::string> real_dirs;
  std::vector<ResolvedFile> files;
  files.reserve(paths.size());
  for (const auto& path : paths) files.push_back(resolve_in(path, base, real_dirs));
  return ignore_verdicts_resolved(files, cwd, method);
}

std::vector<IgnoreVerdict> ignore_verdicts_resolved(const std::vector<ResolvedFile>& files, const std::string& cwd,
                                                    IgnoreCheckMethod method) {
  if (files.empty()) return {};
  return IgnoreCheck(cwd, method).verdicts(files);
}

IgnoreCheck::IgnoreCheck(const std::string& cwd, IgnoreCheckMethod method) : method_(method) {
  auto tree = work_tree_of(cwd);
  if (!tree) return;
  in_repository_ = true;
  top_ = std::move(tree->top);
  git_dirs_ = std::move(tree->git_dirs);
  listing_ = std::make_unique<BackgroundGit>(LS_FILES_ARGS, top_);
}

IgnoreCheck::~IgnoreCheck() = default;

std::vector<IgnoreVerdict> IgnoreCheck::verdicts(const std::vector<ResolvedFile>& files) {
  std::vector<IgnoreVerdict> verdicts(files.size(), IgnoreVerdict::kept);
  if (files.empty()) return verdicts;
  // Two slots per file: its entry and, for a link, what the link leads to.
  std::vector<IgnoreVerdict> slots(files.size() * 2, IgnoreVerdict::kept);
  std::vector<Question> questions;
  questions.reserve(files.size());
  // Files that lie in another work tree (a target outside the repository, or a run outside any),
  // by the top of that tree; which tree holds a directory is asked of git once per directory.
  std::map<std::string, std::vector<Question>> elsewhere;
  std::unordered_map<std::string, std::optional<std::string>> tree_of_dir;
  // Only a directory with a `.git` at or above it can be in a work tree: a tree outside every
  // repository costs a status per directory, not a git process.
  std::unordered_map<std::string, bool> git_above;
  const std::function<bool(const std::string&)> has_git_above = [&](const std::string& dir) {
    if (const auto it = git_above.find(dir); it != git_above.end()) return it->second;
    const bool found = exists_entry(support::join_path(dir, ".git")) ||
                       (dir != "/" && !dir.empty() && has_git_above(support::dir_name(dir)));
    return git_above[dir] = found;
  };
  const auto other_top = [&](const std::string& real) -> const std::string* {
    const std::string dir = support::dir_name(real);
    for (const auto& [top, asked] : elsewhere)
      if (lies_within(dir, top)) return &top;
    auto [it, added] = tree_of_dir.try_emplace(dir);
    if (added && has_git_above(dir)) {
      if (auto tree = work_tree_of(dir)) it->second = std::move(tree->top);
    }
    if (!it->second || it->second->empty() || !lies_within(real, *it->second) || real.size() <= it->second->size())
      return nullptr;
    return &elsewhere.try_emplace(*it->second).first->first;
  };
  const auto place = [&](const std::string& real, std::size_t slot) {
    if (in_repository_) {
      for (const auto& git_dir : git_dirs_) {
        if (lies_within(real, git_dir)) {
          slots[slot] = IgnoreVerdict::git_directory;
          return;
        }
      }
      if (real.size() > top_.size() && lies_within(real, top_)) {
        const std::string_view rel = std::string_view(real).substr(top_.size() + (top_.back() == '/' ? 0 : 1));
        if (has_git_component(rel)) {
          slots[slot] = IgnoreVerdict::git_directory;
        } else {
          questions.push_back({slot, rel});
        }
        return;
      }
    }
    // Outside the work tree none of its rules applies, but another repository's git directory is
    // still one, and another work tree's ignored files are as private as this one's.
    if (has_git_component(real)) {
      slots[slot] = IgnoreVerdict::git_directory;
    } else if (const std::string* top = other_top(real)) {
      elsewhere[*top].push_back({slot, std::string_view(real).substr(top->size() + (top->back() == '/' ? 0 : 1))});
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].entry.empty() || files[i].target.empty()) {
      verdicts[i] = IgnoreVerdict::unjudged;
      continue;
    }
    place(files[i].entry, 2 * i);
    if (files[i].target != files[i].entry) place(files[i].target, 2 * i + 1);
  }
  if (in_repository_) judge_in(top_, questions, method_, slots, listing_.get());
  for (const auto& [top, asked] : elsewhere) judge_in(top, asked, method_, slots);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (verdicts[i] != IgnoreVerdict::kept) continue;
    for (const std::size_t slot : {2 * i, 2 * i + 1}) {
      if (slots[slot] == IgnoreVerdict::git_directory || verdicts[i] == IgnoreVerdict::kept) verdicts[i] = slots[slot];
    }
  }
  return verdicts;
}

}  // namespace vorlix::git
