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
#include <deque>
#include <functional>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "git/git.h"
#include "git/ignore.h"
#include "logging/log.h"
#include "sampling/import_counts.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/utf8.h"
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
  return real == real_dir ||
         (support::starts_with(real, real_dir) && real.size() > real_dir.size() && real[real_dir.size()] == '/');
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
  bool one_root = true;        // nothing can be met twice: no record needs looking up in `seen`
  std::string real_root;       // the sampler's root with links resolved
  std::string real_scan_root;  // the directory being walked, links resolved
  FileIndex index;
  std::vector<git::ResolvedFile> resolved;  // beside `index`: where each file is and leads to
  std::unordered_set<std::string> seen;
  std::string buffer;  // one file's bytes at a time
  std::int64_t lines = 0;
  // Called once when the lines found so far rule out the small tier (before any is dropped).
  std::function<void()> on_not_small;
  std::unique_ptr<git::IgnoreCheck> ignore_check;  // started at the first file
};

// A directory of the walk: its path as reached (links of the scan root kept), with every link
// resolved (the walk never enters a link, so below the scan root that is a lexical join), and
// relative to the sampler's root.
struct FileSampler::Place {
  std::string path;
  std::string real;
  std::string rel;
};

ScanMethod scan_method_from(const support::Environment& env) {
  return env.raw("VORLIX_SCAN") == std::optional<std::string>("by-path") ? ScanMethod::BY_PATH
                                                                         : ScanMethod::AT_DIRECTORY;
}

FileSampler::FileSampler(const std::string& repo_root, const std::string& cwd, ImportCountMethod import_counting,
                         ScanMethod scanning, git::IgnoreCheckMethod ignore_check)
    : repo_root_(support::normalize_path(support::join_path(support::current_directory(), repo_root))),
      cwd_(cwd.empty() ? repo_root_ : cwd),
      import_counting_(import_counting),
      ignore_check_(ignore_check),
      scanning_(scanning) {}

SampleResult FileSampler::sample(const std::vector<std::string>& targets, bool recursive, SampleStages* stages) const {
  SampleStages local;
  SampleStages& times = stages ? *stages : local;
  auto started = std::chrono::steady_clock::now();
  auto lap = [&started](double& seconds) {
    const auto now = std::chrono::steady_clock::now();
    seconds = std::chrono::duration<double>(now - started).count();
    started = now;
  };

  SampleResult result;
  ScanState state;
  // A tree that cannot be small needs the recency log; git writes it while the walk goes on.
  std::unique_ptr<git::BackgroundGit> recency_log;
  if (scanning_ == ScanMethod::AT_DIRECTORY)
    state.on_not_small = [&] { recency_log = std::make_unique<git::BackgroundGit>(recency_log_args(), cwd_); };
  const FileIndex index = scan_into(targets, recursive, &result.ignored_files_skipped, state);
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
  if (result.tier != RepoSizeTier::SMALL) enrich_recency(index, recency_log.get());
  recency_log.reset();  // a tree left small by what was dropped never reads it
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
  result.files = select_files(index, priorities, tracker, result.strategy, result.held_back_files);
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
  ScanState state;
  return scan_into(targets, recursive, ignored, state);
}

FileIndex FileSampler::scan_into(const std::vector<std::string>& targets, bool recursive, std::int64_t* ignored,
                                 ScanState& state) const {
  std::vector<std::string> roots;
  for (const auto& target : targets) {
    const std::string full = support::starts_with(target, "/") ? target : support::join_path(repo_root_, target);
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0) roots.push_back(full);
  }
  if (roots.empty()) roots.push_back(repo_root_);

  state.recursive = recursive;
  state.one_root = roots.size() == 1;
  state.real_root = support::real_path(repo_root_);
  for (const auto& root : roots) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      // Named by the user: read whatever its extension; the ignore check still judges where it leads.
      add_target(root, state);
    } else if (S_ISDIR(st.st_mode)) {
      state.real_scan_root = support::real_path(root);
      if (state.real_scan_root.empty()) continue;
      walk({root, state.real_scan_root, support::relative_path(root, repo_root_, repo_root_)}, state);
    }
  }
  const std::int64_t dropped = drop_ignored(state);
  if (ignored) *ignored = dropped;
  return std::move(state.index);
}

// A clone's ignored files are often its secrets (local settings, keys, .env): they never leave the
// machine, even when named as a target or reached through a link. A file git cannot judge stays
// home too, and when git cannot answer at all the GitError leaves `sample`: going on would send
// what the rules hold back.
std::int64_t FileSampler::drop_ignored(ScanState& state) const {
  FileIndex& index = state.index;
  if (index.empty()) return 0;
  std::vector<git::IgnoreVerdict> verdicts;
  if (scanning_ == ScanMethod::BY_PATH) {
    std::vector<std::string> paths;
    paths.reserve(index.size());
    for (const auto& f : index) paths.push_back(f->path);
    verdicts = git::ignore_verdicts(paths, repo_root_, ignore_check_);
  } else {
    verdicts = state.ignore_check->verdicts(state.resolved);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (verdicts[i] == git::IgnoreVerdict::unjudged)
      logging::logger().debug("Left out {}: git cannot say whether it ignores it", index[i]->path);
    if (verdicts[i] == git::IgnoreVerdict::git_directory)
      logging::logger().debug("Left out {}: it leads into a git directory", index[i]->path);
    if (verdicts[i] == git::IgnoreVerdict::kept) index[kept++] = std::move(index[i]);
  }
  const auto dropped = index.size() - kept;
  index.resize(kept);
  return static_cast<std::int64_t>(dropped);
}

void FileSampler::walk(const Place& dir, ScanState& state) const {
  // A large tree takes a while to walk; Ctrl-C must not wait for the end of it.
  sys::throw_if_pending();
  const bool at = scanning_ == ScanMethod::AT_DIRECTORY;
  // Below the scan root a directory is opened without following a link put in its place since
  // it was listed; the root itself may be a link, as the user named it.
  const int dir_fd = at ? ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                                       (dir.real == state.real_scan_root ? 0 : O_NOFOLLOW))
                        : -1;
  DIR* opened = at ? (dir_fd >= 0 ? ::fdopendir(dir_fd) : nullptr) : ::opendir(dir.path.c_str());
  if (!opened) {
    if (dir_fd >= 0) ::close(dir_fd);
    return;  // unlistable directories are passed over
  }
  // Closed (with dir_fd) however the walk leaves: git may fail to start at the first file found.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opened, ::closedir);
  DIR* const d = listing.get();
  struct Entry {
    std::string name;
    bool link;
    bool known_other;  // the listing or a status says it is no regular file: it is never opened
  };
  std::vector<Entry> files;
  std::vector<Entry> subdirs;
  const auto status = [&](const std::string& name, struct stat& st, bool follow) {
    if (at) return ::fstatat(dir_fd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    const std::string full = support::join_path(dir.path, name);
    return (follow ? ::stat(full.c_str(), &st) : ::lstat(full.c_str(), &st)) == 0;
  };
  // Listing order, never sorted: it is the order the file system reports.
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool link = e->d_type == DT_LNK;
    bool is_dir = e->d_type == DT_DIR;
    bool other = !link && !is_dir && e->d_type != DT_REG && e->d_type != DT_UNKNOWN;
    if (e->d_type == DT_UNKNOWN || link) {
      struct stat st {};
      if (e->d_type == DT_UNKNOWN && status(name, st, false)) {
        link = S_ISLNK(st.st_mode);
        is_dir = S_ISDIR(st.st_mode);
        other = !link && !is_dir && !S_ISREG(st.st_mode);
      }
      if (link) {
        const bool reached = status(name, st, true);
        is_dir = reached && S_ISDIR(st.st_mode);
        other = !reached || !S_ISREG(st.st_mode);
      }
    }
    (is_dir ? subdirs : files).push_back({std::move(name), link, other});
  }

  const auto child_rel = [&](const std::string& name) { return dir.rel == "." ? name : dir.rel + "/" + name; };
  for (const auto& f : files) {
    if (!is_member(CODE_EXTS, lower_ext_of(f.name))) continue;
    const std::string full = at && !f.link ? std::string() : support::join_path(dir.path, f.name);
    git::ResolvedFile resolved{support::join_path(dir.real, f.name), {}};
    if (f.link) {
      // A link in the tree may lead to a secret elsewhere (config.yaml -> ~/.secrets/credentials); its
      // content must never be sent. Only targets inside the root or the walked directory count.
      resolved.target = support::real_path(full);
      if (!is_within(resolved.target, state.real_root) && !is_within(resolved.target, state.real_scan_root)) continue;
    } else {
      resolved.target = resolved.entry;
    }
    if (!at) {
      add_record(file_info(full), std::move(resolved), state);
    } else if (!f.known_other) {
      add_record(file_info_at(dir_fd, f.name.c_str(), f.link, child_rel(f.name), state), std::move(resolved), state);
    }
  }
  listing.reset();  // before the subdirectories: a deep tree holds one directory open at a time
  if (!state.recursive) return;
  for (const auto& sub : subdirs) {
    if (sub.link || support::starts_with(sub.name, ".") || is_member(SKIP_DIRS, sub.name)) continue;
    walk({support::join_path(dir.path, sub.name), support::join_path(dir.real, sub.name), child_rel(sub.name)}, state);
  }
}

void FileSampler::add_target(const std::string& full_path, ScanState& state) const {
  add_record(file_info(full_path), git::resolve_file(full_path), state);
}

void FileSampler::add_record(std::shared_ptr<FileInfo> info, git::ResolvedFile resolved, ScanState& state) const {
  if (!info) return;
  if (!state.one_root && !state.seen.insert(info->path).second) return;
  // From the first file on, git lists its index while the rest of the tree is walked (a scan
  // that finds nothing runs no git).
  if (scanning_ == ScanMethod::AT_DIRECTORY && !state.ignore_check)
    state.ignore_check = std::make_unique<git::IgnoreCheck>(repo_root_, ignore_check_);
  state.lines += info->lines;
  state.index.push_back(std::move(info));
  state.resolved.push_back(std::move(resolved));
  if (state.on_not_small && classify_tier(state.lines) != RepoSizeTier::SMALL)
    std::exchange(state.on_not_small, nullptr)();
}

namespace {

// The record of a file whose size and line count are known; the rest follows from its path.
std::shared_ptr<FileInfo> make_record(std::string rel_path, std::int64_t size, std::int64_t lines) {
  auto info = std::make_shared<FileInfo>();
  info->path = std::move(rel_path);
  const std::string base = support::base_name(info->path);
  const std::string lower_base = support::to_lower(base);
  info->ext = lower_ext_of(base);
  info->size_bytes = size;
  info->lines = lines;
  info->dir_depth = std::count(info->path.begin(), info->path.end(), '/');
  info->is_test = is_test_file(info->path, lower_base);
  info->is_entry_point = is_member(ENTRY_POINT_NAMES, lower_base);
  info->is_config = is_member(CONFIG_EXTS, info->ext) || is_config_name(lower_base);
  return info;
}

}  // namespace

std::shared_ptr<FileInfo> FileSampler::file_info(const std::string& full_path) const {
  struct stat st {};
  if (::stat(full_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (st.st_size <= 0 || st.st_size > MAX_FILE_SIZE_BYTES) return nullptr;
  const auto raw = support::read_regular_file(full_path);
  if (!raw) return nullptr;
  return make_record(support::relative_path(full_path, repo_root_, repo_root_), st.st_size,
                     static_cast<std::int64_t>(support::count_lines(*raw)));
}

// The same record from the open directory: the status of the opened file gives its type and size
// (so a FIFO or device put in its place is never read, and a file over the limit never is either),
// and one read of one byte more than that size reaches its end.
std::shared_ptr<FileInfo> FileSampler::file_info_at(int dir_fd, const char* name, bool link, std::string rel_path,
                                                    ScanState& state) const {
  // Only a link the walk has judged is followed, not one put in a file's place since the listing.
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (link ? 0 : O_NOFOLLOW));
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > MAX_FILE_SIZE_BYTES) {
    ::close(fd);
    return nullptr;
  }
  std::string& buf = state.buffer;
  std::size_t have = 0;
  for (;;) {
    // A regular file that grew since its status is read on to its end, as a whole read would.
    if (buf.size() < have + static_cast<std::size_t>(st.st_size) + 1)
      buf.resize(have + static_cast<std::size_t>(st.st_size) + 1);
    const std::size_t want = buf.size() - have;
    const ssize_t n = ::read(fd, buf.data() + have, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return nullptr;
    }
    have += static_cast<std::size_t>(n);
    // A regular file gives less than asked only at its end.
    if (static_cast<std::size_t>(n) < want) break;
  }
  ::close(fd);
  return make_record(std::move(rel_path), st.st_size,
                     static_cast<std::int64_t>(support::count_lines_wide(std::string_view(buf.data(), have))));
}

std::vector<std::string> FileSampler::recency_log_args() {
  return {"log",
          "--no-color",
          "--no-show-signature",
          "--pretty=format:",
          "--name-only",
          "-n" + std::to_string(RECENT_COMMITS_LOOKBACK)};
}

void FileSampler::enrich_recency(const FileIndex& index, git::BackgroundGit* started) const {
  std::string log;
  try {
    log = started ? started->output() : git::run_git(recency_log_args(), cwd_);
  } catch (const git::GitError&) {
    return;
  }
  std::string prefix;
  try {
    prefix = git::run_git({"-C", repo_root_, "rev-parse", "--show-prefix"}, cwd_);
  } catch (const git::GitError&) {
    // Not inside the repository git ran in: the paths are taken as they stand.
  }

  // A huge tree's log names every file: its names are looked up where they lie in the log, and
  // only one that must change (blanks at its ends, a root below the top) is copied.
  std::unordered_map<std::string_view, std::int64_t> recency;
  recency.reserve(index.size());
  std::deque<std::string> changed;
  const auto plain = [](unsigned char c) { return c > ' ' && c < 0x7F; };
  std::int64_t group = 0;
  for (std::string_view rest(log);;) {
    const auto eol = rest.find('\n');
    std::string_view path = rest.substr(0, eol);
    if (path.empty() || !plain(static_cast<unsigned char>(path.front())) ||
        !plain(static_cast<unsigned char>(path.back())))
      path = changed.emplace_back(support::strip(path));
    if (path.empty()) {
      ++group;
    } else {
      if (!prefix.empty()) path = changed.emplace_back(root_relative(std::string(path), prefix));
      recency.try_emplace(path, group);  // the first, most recent, wins
    }
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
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
                                                  BudgetTracker& tracker, SamplingStrategy strategy,
                                                  std::int64_t& held_back) const {
  std::vector<std::size_t> order(index.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return priorities[a] > priorities[b]; });

  std::vector<ScoredFile> selected;
  for (const std::size_t i : order) {
    if (tracker.remaining() == 0) break;
    sys::throw_if_pending();
    const auto& file = index[i];
    auto content = read_text(support::join_path(repo_root_, file->path));
    if (!content) continue;
    // The whole text is checked, not only what fits: a cut could keep the first half of a key.
    if (content_check_ && content_check_(*file, *content)) {
      ++held_back;
      continue;
    }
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
  // Components end at "/" or "\\" alike; every scanned file comes here, so none is copied out.
  for (std::size_t start = 0; start <= rel_path.size();) {
    const auto stop = std::min(rel_path.find_first_of("/\\", start), rel_path.size());
    const std::string_view part = rel_path.substr(start, stop - start);
    if (part == "tests" || part == "test" || part == "__tests__" || part == "specs") return true;
    start = stop + 1;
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
  static constexpr std::array<std::string_view, 6> COMMON_STEMS{"index",   "__init__", "utils",
                                                                "helpers", "types",    "constants"};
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
