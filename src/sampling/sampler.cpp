#include "sampling/sampler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "git/git.h"
#include "logging/log.h"
#include "sampling/import_counts.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"
#include "sys/interrupt.h"

namespace vorlix::sampling {

namespace {

constexpr std::string_view BUDGET_CUT_MARKER = "\n... (truncated to fit budget)";
// A budget cut only pays off when at least this many characters of the file still fit.
constexpr std::int64_t MIN_CUT_CHARS = 500;
constexpr std::size_t MAX_TOP_DIRECTORIES = 10;

// A file's text as the service gets it: UTF-8 with invalid sequences replaced, LF line ends only.
std::optional<std::string> read_text(const std::string& path) {
  auto raw = support::read_regular_file(path);
  if (!raw) return std::nullopt;
  return support::normalize_newlines(support::sanitize_utf8(*raw));
}

bool is_within(const std::string& real, const std::string& real_dir) {
  if (real_dir.empty()) return false;
  if (real_dir == "/") return true;
  return real == real_dir || (support::starts_with(real, real_dir) && real.size() > real_dir.size() &&
                              real[real_dir.size()] == '/');
}

std::string lower_ext_of(std::string_view base_name) { return support::to_lower(file_extension(base_name)); }

// Git names paths from the top of the work tree; our records are relative to the sampler's root,
// which sits at `prefix` (as `rev-parse --show-prefix` prints it) below that top.
std::string root_relative(const std::string& git_path, const std::string& prefix) {
  if (prefix.empty()) return git_path;
  return support::relative_path(git_path, prefix, "/");
}

}  // namespace

struct FileSampler::ScanState {
  bool recursive = true;
  std::string real_root;       // the sampler's root with links resolved
  std::string real_scan_root;  // the directory being walked, links resolved
  FileIndex index;
  std::unordered_set<std::string> seen;
};

FileSampler::FileSampler(const std::string& repo_root, const std::string& cwd, ImportCountMethod import_counting)
    : repo_root_(support::normalize_path(support::join_path(support::current_directory(), repo_root))),
      cwd_(cwd.empty() ? repo_root_ : cwd),
      import_counting_(import_counting) {}

SampleResult FileSampler::sample(const std::vector<std::string>& targets, bool recursive,
                                 SampleStages* stages) const {
  SampleStages local;
  SampleStages& times = stages ? *stages : local;
  auto started = std::chrono::steady_clock::now();
  auto lap = [&started](double& seconds) {
    const auto now = std::chrono::steady_clock::now();
    seconds = std::chrono::duration<double>(now - started).count();
    started = now;
  };

  SampleResult result;
  const FileIndex index = scan(targets, recursive, &result.ignored_files_skipped);
  lap(times.scan_seconds);
  if (index.empty()) return result;

  std::int64_t total_lines = 0;
  for (const auto& f : index) total_lines += f->lines;
  result.tier = classify_tier(total_lines);
  result.strategy = TIER_STRATEGIES[result.tier];
  result.token_budget = TIER_TOKEN_BUDGETS[result.tier];
  result.total_files_scanned = static_cast<std::int64_t>(index.size());
  result.total_lines_scanned = total_lines;

  auto git_before = git::git_process_count();
  if (result.tier != RepoSizeTier::SMALL) enrich_recency(index);
  times.recency_git_processes = git::git_process_count() - git_before;
  lap(times.recency_seconds);
  git_before = git::git_process_count();
  if (result.tier == RepoSizeTier::MEDIUM || result.tier == RepoSizeTier::LARGE) enrich_import_counts(index);
  times.import_git_processes = git::git_process_count() - git_before;
  lap(times.imports_seconds);

  std::vector<double> priorities;
  priorities.reserve(index.size());
  for (const auto& f : index) priorities.push_back(score_file(*f));
  lap(times.score_seconds);

  BudgetTracker tracker(result.token_budget);
  result.files = select_files(index, priorities, tracker, result.strategy);
  result.tokens_used = tracker.used;
  lap(times.select_seconds);

  // Languages and directories describe everything scanned, selected or not.
  std::unordered_map<std::string, std::size_t> language_at;
  LanguageLines dir_lines;
  std::unordered_map<std::string, std::size_t> dir_at;
  for (const auto& f : index) {
    auto [lang, new_lang] = language_at.try_emplace(f->ext, result.languages.size());
    if (new_lang) result.languages.emplace_back(f->ext, 0);
    result.languages[lang->second].second += f->lines;

    const auto slash = f->path.find('/');
    const std::string top = slash == std::string::npos ? "." : f->path.substr(0, slash);
    auto [dir, new_dir] = dir_at.try_emplace(top, dir_lines.size());
    if (new_dir) dir_lines.emplace_back(top, 0);
    dir_lines[dir->second].second += f->lines;
  }
  std::stable_sort(dir_lines.begin(), dir_lines.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < dir_lines.size() && i < MAX_TOP_DIRECTORIES; ++i) {
    result.top_directories.push_back(dir_lines[i].first);
  }
  lap(times.summary_seconds);
  return result;
}

FileIndex FileSampler::scan(const std::vector<std::string>& targets, bool recursive, std::int64_t* ignored) const {
  std::vector<std::string> roots;
  for (const auto& target : targets) {
    const std::string full = support::starts_with(target, "/") ? target : support::join_path(repo_root_, target);
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0) roots.push_back(full);
  }
  if (roots.empty()) roots.push_back(repo_root_);

  ScanState state;
  state.recursive = recursive;
  state.real_root = support::real_path(repo_root_);
  for (const auto& root : roots) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      // Named by the user: read as given, whatever its extension or where a link leads.
      add_file(root, state);
    } else if (S_ISDIR(st.st_mode)) {
      state.real_scan_root = support::real_path(root);
      walk(root, state);
    }
  }
  const std::int64_t dropped = drop_ignored(state.index);
  if (ignored) *ignored = dropped;
  return std::move(state.index);
}

// A clone's ignored files are often its secrets (local settings, keys, .env): they never leave the
// machine, even when named as a target. A file git cannot judge stays home too, and when git cannot
// answer at all the GitError leaves `sample`: going on would send what the rules hold back.
std::int64_t FileSampler::drop_ignored(FileIndex& index) const {
  if (index.empty()) return 0;
  std::vector<std::string> paths;
  paths.reserve(index.size());
  for (const auto& f : index) paths.push_back(f->path);
  const auto verdicts = git::ignore_verdicts(paths, repo_root_);
  std::unordered_set<const FileInfo*> skip;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (verdicts[i] == git::IgnoreVerdict::kept) continue;
    if (verdicts[i] == git::IgnoreVerdict::unjudged)
      logging::logger().debug("Left out {}: git cannot say whether it ignores it", index[i]->path);
    skip.insert(index[i].get());
  }
  const auto before = index.size();
  std::erase_if(index, [&](const auto& f) { return skip.count(f.get()) != 0; });
  return static_cast<std::int64_t>(before - index.size());
}

void FileSampler::walk(const std::string& dir, ScanState& state) const {
  // A large tree takes a while to walk; Ctrl-C must not wait for the end of it.
  sys::throw_if_pending();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;  // unlistable directories are passed over
  struct Entry {
    std::string name;
    bool link;
  };
  std::vector<Entry> files;
  std::vector<Entry> subdirs;
  // Listing order, never sorted: it is the order the file system reports.
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool link = e->d_type == DT_LNK;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || link) {
      const std::string full = support::join_path(dir, name);
      struct stat st {};
      if (e->d_type == DT_UNKNOWN && ::lstat(full.c_str(), &st) == 0) {
        link = S_ISLNK(st.st_mode);
        is_dir = S_ISDIR(st.st_mode);
      }
      if (link) is_dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    (is_dir ? subdirs : files).push_back({name, link});
  }
  ::closedir(d);

  for (const auto& f : files) {
    if (!is_member(CODE_EXTS, lower_ext_of(f.name))) continue;
    const std::string full = support::join_path(dir, f.name);
    if (f.link) {
      // A link in the tree may lead to a secret elsewhere (config.yaml -> ~/.secrets/credentials); its
      // content must never be sent. Only targets inside the root or the walked directory count.
      const std::string real = support::real_path(full);
      if (!is_within(real, state.real_root) && !is_within(real, state.real_scan_root)) continue;
    }
    add_file(full, state);
  }
  if (!state.recursive) return;
  for (const auto& sub : subdirs) {
    if (sub.link || support::starts_with(sub.name, ".") || is_member(SKIP_DIRS, sub.name)) continue;
    walk(support::join_path(dir, sub.name), state);
  }
}

void FileSampler::add_file(const std::string& full_path, ScanState& state) const {
  auto info = file_info(full_path);
  if (info && state.seen.insert(info->path).second) state.index.push_back(std::move(info));
}

std::shared_ptr<FileInfo> FileSampler::file_info(const std::string& full_path) const {
  struct stat st {};
  if (::stat(full_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (st.st_size <= 0 || st.st_size > MAX_FILE_SIZE_BYTES) return nullptr;
  const auto raw = support::read_regular_file(full_path);
  if (!raw) return nullptr;

  auto info = std::make_shared<FileInfo>();
  info->path = support::relative_path(full_path, repo_root_, repo_root_);
  const std::string base = support::base_name(info->path);
  const std::string lower_base = support::to_lower(base);
  info->ext = lower_ext_of(base);
  info->size_bytes = st.st_size;
  info->lines = static_cast<std::int64_t>(support::count_lines(*raw));
  info->dir_depth = std::count(info->path.begin(), info->path.end(), '/');
  info->is_test = is_test_file(info->path, lower_base);
  info->is_entry_point = is_member(ENTRY_POINT_NAMES, lower_base);
  info->is_config = is_member(CONFIG_EXTS, info->ext) || is_config_name(lower_base);
  return info;
}

void FileSampler::enrich_recency(const FileIndex& index) const {
  std::string log;
  try {
    log = git::run_git({"log", "--no-color", "--no-show-signature", "--pretty=format:", "--name-only", "-n" + std::to_string(RECENT_COMMITS_LOOKBACK)},
                       cwd_);
  } catch (const git::GitError&) {
    return;
  }
  std::string prefix;
  try {
    prefix = git::run_git({"-C", repo_root_, "rev-parse", "--show-prefix"}, cwd_);
  } catch (const git::GitError&) {
    // Not inside the repository git ran in: the paths are taken as they stand.
  }

  std::unordered_map<std::string, std::int64_t> recency;
  std::int64_t group = 0;
  for (const auto& line : support::split(log, "\n")) {
    const std::string path = support::strip(line);
    if (path.empty()) {
      ++group;
      continue;
    }
    recency.try_emplace(root_relative(path, prefix), group);  // the first, most recent, wins
  }
  for (const auto& f : index) {
    if (auto it = recency.find(f->path); it != recency.end()) f->last_modified_commit = it->second;
  }
}

void FileSampler::enrich_import_counts(const FileIndex& index) const {
  const auto groups = group_by_stem(index);
  const auto counts = count_imports(groups, cwd_, import_counting_);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (const auto& f : groups[i].files) f->import_count = counts[i];
  }
}

std::vector<ScoredFile> FileSampler::select_files(const FileIndex& index, const std::vector<double>& priorities,
                                                  BudgetTracker& tracker, SamplingStrategy strategy) const {
  std::vector<std::size_t> order(index.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return priorities[a] > priorities[b]; });

  std::vector<ScoredFile> selected;
  for (const std::size_t i : order) {
    if (tracker.remaining() == 0) break;
    sys::throw_if_pending();
    const auto& file = index[i];
    auto content = read_text(support::join_path(repo_root_, file->path));
    if (!content) continue;
    if (!tracker.can_fit(*content)) {
      const std::int64_t room = tracker.remaining() * CHARS_PER_TOKEN;
      if (room <= MIN_CUT_CHARS) continue;  // a smaller file further down may still fit
      *content = support::cp_prefix(*content, static_cast<std::size_t>(room)) + std::string(BUDGET_CUT_MARKER);
    }
    const std::int64_t tokens = tracker.consume(*content);
    selected.push_back({file, std::move(*content), priorities[i], tokens, selection_reason(*file, strategy)});
  }
  return selected;
}

bool is_test_file(std::string_view rel_path, std::string_view lower_base_name) {
  if (support::starts_with(lower_base_name, "test_") || support::ends_with(lower_base_name, "_test.py")) return true;
  if (support::contains(lower_base_name, ".test.") || support::contains(lower_base_name, ".spec.")) return true;
  for (const auto& part : support::split(support::replace_all(rel_path, "\\", "/"), "/")) {
    if (part == "tests" || part == "test" || part == "__tests__" || part == "specs") return true;
  }
  return false;
}

bool is_key_directory(std::string_view rel_path) {
  const std::string path = support::replace_all(rel_path, "\\", "/");
  return is_member(KEY_DIRS, support::to_lower(path.substr(0, path.find('/'))));
}

double score_file(const FileInfo& file) {
  double score = 0.0;
  if (file.last_modified_commit) {
    const double recency =
        std::max(0.0, 1.0 - static_cast<double>(*file.last_modified_commit) / RECENT_COMMITS_LOOKBACK);
    score += recency * WEIGHT_RECENCY;
  }
  if (is_key_directory(file.path)) score += WEIGHT_KEY_DIR;
  if (file.import_count > 0) score += std::min(static_cast<double>(file.import_count) / 10.0, 1.0) * WEIGHT_IMPORTS;
  if (file.is_entry_point) score += WEIGHT_ENTRY_POINT;
  if (file.lines > 10 && file.lines < 500) {
    score += WEIGHT_SIZE;
  } else if (file.lines >= 500) {
    score += WEIGHT_SIZE * 0.5;
  }
  if (file.is_test) score *= PENALTY_TEST;
  if (file.is_config && !file.is_entry_point) score *= PENALTY_CONFIG;
  return support::round_half_even(score, 4);
}

std::string selection_reason(const FileInfo& file, SamplingStrategy strategy) {
  std::vector<std::string> parts;
  if (file.is_entry_point) parts.emplace_back("entry point");
  if (file.last_modified_commit && *file.last_modified_commit < 10) parts.emplace_back("recently modified");
  if (is_key_directory(file.path)) parts.emplace_back("key directory");
  if (file.import_count > 3) parts.push_back("high dependency (" + std::to_string(file.import_count) + " importers)");
  if (parts.empty()) return std::string(value_of(strategy));
  return support::join(parts, ", ");
}

std::vector<StemGroup> group_by_stem(const FileIndex& index) {
  static constexpr std::array<std::string_view, 6> COMMON_STEMS{"index", "__init__", "utils",
                                                                "helpers", "types", "constants"};
  std::vector<StemGroup> groups;
  std::unordered_map<std::string, std::size_t> group_at;
  for (const auto& f : index) {
    const std::string base = support::base_name(f->path);
    std::string stem = base.substr(0, base.size() - file_extension(base).size());
    if (is_member(COMMON_STEMS, stem)) continue;
    auto [it, added] = group_at.try_emplace(stem, groups.size());
    if (added) groups.push_back({std::move(stem), {}});
    groups[it->second].files.push_back(f);
  }
  return groups;
}

}  // namespace vorlix::sampling
