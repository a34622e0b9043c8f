/*
 * Measures a source tree and stores the figures on a project of the service. A recursive walk
 * fills the line and file totals along with the tables by extension and by top directory; git then
 * supplies the commit and contributor counts, and the average is worked out last. The command
 * insists on a work tree first and, in human mode, prints the figures before any contact with the
 * service, so they stay visible if the upload fails. A dry run ends there; otherwise the project
 * is resolved and the same record is posted.
 */
#include "commands/fingerprint.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "api/client.h"
#include "api/records.h"
#include "commands/listing.h"
#include "commands/repo_project.h"
#include "commands/report.h"
#include "git/git.h"
#include "git/repo.h"
#include "sampling/constants.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/files.h"
#include "support/iso_time.h"
#include "support/lines.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/utf8.h"
#include "sys/interrupt.h"
#include "sys/process.h"

namespace vorlix::commands {

namespace {

// This command's own sets; the sampler has others.
constexpr std::array<std::string_view, 31> EXTENSIONS = {
    ".bash",  ".c",  ".cpp",  ".cs", ".css", ".go",  ".h",     ".hpp",  ".html", ".java", ".js",
    ".jsx",   ".kt", ".php",  ".py", ".rb",  ".rs",  ".scala", ".scss", ".sh",   ".sql",  ".svelte",
    ".swift", ".tf", ".toml", ".ts", ".tsx", ".vue", ".yaml",  ".yml",  ".zsh"};
// Matched against the bare directory name at every depth, so src/build is left out just like a
// build directory at the root.
constexpr std::array<std::string_view, 16> SKIP_DIRS = {
    ".cache", ".git",  ".mypy_cache", ".next",        ".pytest_cache", ".tox",   ".venv",  "__pycache__",
    "bin",    "build", "dist",        "node_modules", "obj",           "target", "vendor", "venv"};

// The limit on directories in the record, which is also what gets uploaded; the screen shows fewer
// rows of each table.
constexpr std::size_t TOP_DIRECTORIES_KEPT = 20;
constexpr std::size_t ROWS_SHOWN = 10;

constexpr const char* FINGERPRINT_FOOTER =
    "The fingerprint tells the service how large the project is (lines and files by extension and\n"
    "by top-level directory, commits, contributors), so that the scope of each contribution is\n"
    "scored in proportion to the whole.\n\n"
    "Examples:\n"
    "  vorlix fingerprint                          # this repository\n"
    "  vorlix fingerprint --repo-path ../other     # another repository\n"
    "  vorlix fingerprint --dry-run                # show the figures, upload nothing\n";

struct FingerprintOptions {
  std::optional<std::string> project_id;
  std::optional<std::string> repo_path;
  bool dry_run = false;
};

// Adds what it finds to a stats object owned by the caller, which must outlive it. The two index
// maps hold positions in the stats vectors, so those vectors must not be sorted or trimmed until
// the walk is over.
class Walker {
 public:
  explicit Walker(FingerprintStats& stats) : stats_(stats) {}

  // `top` is empty at the root and is fixed at the first step down: for src/a/b.cpp it becomes
  // "src" and stays so at every deeper level. Names are gathered and the directory closed before
  // recursing, so a deep tree does not hold one open descriptor per level.
  void walk(const std::string& dir, const std::string& top) {
    // A large tree takes a while; Ctrl-C must not wait for the end of it.
    sys::throw_if_pending();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;  // an unlistable directory is passed over
    std::vector<std::string> files;
    std::vector<std::string> subdirs;
    // Listing order, never sorted: the order the file system reports.
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      // Some file systems do not report a type, so it is looked up. lstat rather than stat keeps a
      // link to a directory from passing as a directory, which could lead the walk into a loop.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::lstat(support::join_path(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      // A link is never entered, even one to a directory; as a file it is read through.
      (is_dir ? subdirs : files).push_back(name);
    }
    ::closedir(d);

    for (const auto& name : files) count_file(dir, name, top);
    for (const auto& name : subdirs) {
      // The leading-dot test applies to directories only; files are judged by their extension
      // alone.
      if (support::starts_with(name, ".") || sampling::is_member(SKIP_DIRS, name)) continue;
      walk(support::join_path(dir, name), top.empty() ? name : top);
    }
  }

 private:
  void count_file(const std::string& dir, const std::string& name, const std::string& top) {
    // Lower-casing lets .PY and .py match the same entry and share one row.
    const std::string ext = support::to_lower(sampling::file_extension(name));
    if (!sampling::is_member(EXTENSIONS, ext)) return;
    // The counter is local and the totals are touched only after a complete read, so a file that
    // fails halfway leaves no partial figures behind.
    support::LineCounter counter;
    // Regular files only: a named pipe called x.py would block the walk for ever.
    if (!support::read_regular_file_blocks(support::join_path(dir, name),
                                           [&](std::string_view block) { counter.feed(block); }))
      return;
    const auto lines = static_cast<long long>(counter.lines());
    stats_.total_lines += lines;
    stats_.total_files += 1;
    // The reference from `slot` is good only until the next append to that vector, hence it is
    // used at once.
    slot(stats_.languages, language_index_, ext, [&] { return std::make_pair(ext, 0LL); }).second += lines;
    auto& d = slot(stats_.top_directories, directory_index_, top.empty() ? "." : top, [&] {
      return DirectoryFigures{top.empty() ? "." : top, 0, 0};
    });
    d.lines += lines;
    d.files += 1;
  }

  // The entry for `key`, appended at its first use so that entries keep the order first met.
  template <typename T, typename Make>
  static T& slot(std::vector<T>& list, std::unordered_map<std::string, std::size_t>& index, const std::string& key,
                 Make make) {
    // emplace changes nothing for a known key and returns its stored position. For a new key the
    // stored value is the current size, which is exactly where push_back then puts the entry.
    const auto [it, added] = index.emplace(key, list.size());
    if (added) list.push_back(make());
    return list[it->second];
  }

  FingerprintStats& stats_;
  std::unordered_map<std::string, std::size_t> language_index_;
  std::unordered_map<std::string, std::size_t> directory_index_;
};

// git's answer, or nothing when git fails or cannot be started.
std::optional<std::string> ask_git(const std::vector<std::string>& args, const std::string& root) {
  try {
    return git::run_git(args, root);
  } catch (const git::GitError&) {
  } catch (const sys::SpawnError&) {
  }
  return std::nullopt;
}

// Counts the commits reachable from HEAD, merges included; a failing git gives 0.
long long count_commits(const std::string& root) {
  const auto out = ask_git({"rev-list", "--count", "HEAD"}, root);
  // stoll throws on text that is not a number or is too large. Digits only, at most 18 of them,
  // always fit a long long, so the conversion below cannot throw.
  if (!out || out->empty() || out->size() > 18 || out->find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoll(*out);
}

// shortlog prints one line per author, so the non-blank lines are the count. Unlike the commit
// count it covers all refs and leaves merges out. Without an email option authors are grouped by
// name, so two people with the same name count once.
long long count_contributors(const std::string& root) {
  const auto out = ask_git({"shortlog", "-sn", "--group=author", "--all", "--no-merges"}, root);
  if (!out) return 0;
  const auto lines = support::split(*out, "\n");
  return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !support::strip(l).empty(); });
}

// Width is counted in code points, not bytes, so names with accented letters still line up. Text
// that is already wide enough is returned whole, never cut.
std::string pad_right(const std::string& text, std::size_t width) {
  const std::size_t n = support::cp_length(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t n = support::cp_length(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

void print_figures(const FingerprintStats& s, shell::Console& console) {
  console.print("Repository Fingerprint", shell::styles::bold);
  console.print("  Lines of code:  " + support::format_thousands(s.total_lines));
  console.print("  Files:          " + support::format_thousands(s.total_files));
  console.print("  Commits:        " + support::format_thousands(s.total_commits));
  console.print("  Contributors:   " + support::format_thousands(s.total_contributors));
  console.print("  Avg file size:  " + std::to_string(s.avg_file_size) + " lines");
  console.print();

  if (!s.languages.empty()) {
    // Sorted as a copy, since the record keeps its languages in the order first met. Equal line
    // counts keep that order here too.
    auto languages = s.languages;
    std::stable_sort(languages.begin(), languages.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    console.print("Languages:", shell::styles::bold);
    for (std::size_t i = 0; i < languages.size() && i < ROWS_SHOWN; ++i) {
      const auto& [ext, lines] = languages[i];
      // Counted files can all be empty, which leaves rows but a total of 0, so the division is
      // guarded. 250 of 1,000 lines shows as 25%.
      const double share = s.total_lines ? static_cast<double>(lines) * 100 / static_cast<double>(s.total_lines) : 0;
      console.print("  " + pad_right(ext, 8) + " " + pad_left(support::format_thousands(lines), 8) + " lines (" +
                    support::format_fixed(share, 0) + "%)");
    }
    console.print();
  }
  if (!s.top_directories.empty()) {
    console.print("Top Directories:", shell::styles::bold);
    // No sorting is needed here: analyze_repository has already put the largest directories first.
    for (std::size_t i = 0; i < s.top_directories.size() && i < ROWS_SHOWN; ++i) {
      const auto& d = s.top_directories[i];
      console.print("  " + pad_right(d.path, 30) + " " + pad_left(support::format_thousands(d.lines), 8) + " lines, " +
                    pad_left(std::to_string(d.files), 4) + " files");
    }
    console.print();
  }
}

// The directory the walk starts from. The commits and contributors are the whole repository's, so
// the lines must be too: run in a subdirectory, the walk starts at the top of the work tree. A path
// the user names is walked as named; inside .git, where git names no top, the directory itself.
// The way up ("../../") is asked rather than the top's name, which git would print decoded.
std::string walk_root(const FingerprintOptions& o, const Context& ctx) {
  if (o.repo_path) return ctx.repo.path(*o.repo_path);
  const auto up = ask_git({"rev-parse", "--show-cdup"}, ctx.repo.dir);
  return up ? support::join_path(ctx.repo.dir, *up) : ctx.repo.dir;
}

int run_fingerprint(const FingerprintOptions& o, const Context& ctx) {
  const bool json = ctx.json();
  auto console = ctx.console();
  // Checked before the walk, so that a directory outside any repository is refused at once instead
  // of being measured first.
  if (!require_work_tree(ctx, o.repo_path ? ctx.repo.path(*o.repo_path) : ctx.repo.dir, "✗ Not a git repository."))
    return shell::EXIT_NOT_GIT_REPO;
  const std::string root = walk_root(o, ctx);

  FingerprintStats stats;
  {
    // The enclosing block ends the spinner's life before the figures are printed below.
    std::optional<shell::Spinner> spinner;
    if (!json && !ctx.settings.ci) spinner.emplace(console, "Analyzing repository...");
    stats = analyze_repository(root);
  }
  if (!json) print_figures(stats, console);

  // Returns before a client is opened or a project looked up, so a dry run depends on neither.
  if (o.dry_run) {
    if (json) {
      Json out = Json::object();
      out["dry_run"] = true;
      // The figures are copied in beside `dry_run` rather than nested, so a script finds them
      // under the same names as in the uploaded record.
      const Json record = stats.to_json();
      for (auto it = record.begin(); it != record.end(); ++it) out[it.key()] = it.value();
      ctx.print_json(out);
    } else {
      console.print("Dry run — not uploaded. Remove --dry-run to store.", shell::styles::dim);
    }
    return shell::EXIT_OK;
  }

  const auto client = open_client(ctx, Structured::json_only);
  // The URL is passed as a function, so git is asked for it only if the lookup calls it. The
  // function captures `root` by reference and must not be kept beyond this call.
  const ProjectLookup lookup{
      .project_id = o.project_id, .repo_url = [&] { return git::get_repo_url(root); }, .command = "fingerprint"};
  const std::string project_id = resolve_repo_project(*client, lookup, ctx).id;

  Json answer;
  // Only the service's own errors are worded here; any other exception, such as an interrupt,
  // passes on to the caller.
  try {
    answer = client->post(api::endpoints::project_fingerprint(project_id), stats.to_json());
  } catch (const api::APIError& e) {
    report_failure_worded(ctx, Structured::json_only, e.what(), "✗ Upload failed: " + std::string(e.what()));
    return shell::EXIT_GENERAL;
  }
  if (json) {
    ctx.print_json(answer);
  } else {
    console.print("✓ Fingerprint stored on project", shell::styles::bold_green);
    console.print("  Future evaluations will use these stats to calibrate scope scores.", shell::styles::dim);
  }
  return shell::EXIT_OK;
}

}  // namespace

// Languages become an object keyed by extension, which works because the walk keeps one entry per
// extension. Directories become an array, so that their ranking survives.
Json FingerprintStats::to_json() const {
  Json langs = Json::object();
  for (const auto& [ext, lines] : languages) langs[ext] = lines;
  Json dirs = Json::array();
  for (const auto& d : top_directories) dirs.push_back(Json{{"path", d.path}, {"lines", d.lines}, {"files", d.files}});
  return Json{{"total_lines", total_lines},
              {"total_files", total_files},
              {"total_commits", total_commits},
              {"total_contributors", total_contributors},
              {"languages", langs},
              {"top_directories", dirs},
              {"avg_file_size", avg_file_size},
              {"fingerprinted_at", fingerprinted_at}};
}

// The order matters: the walk must be finished before the directories are sorted, and the sort
// must come before the trim so that the largest are kept. Directories trimmed away still count in
// the totals.
FingerprintStats analyze_repository(const std::string& root) {
  FingerprintStats stats;
  Walker(stats).walk(root, "");
  stats.total_commits = count_commits(root);
  stats.total_contributors = count_contributors(root);
  std::stable_sort(stats.top_directories.begin(), stats.top_directories.end(),
                   [](const DirectoryFigures& a, const DirectoryFigures& b) { return a.lines > b.lines; });
  if (stats.top_directories.size() > TOP_DIRECTORIES_KEPT) stats.top_directories.resize(TOP_DIRECTORIES_KEPT);
  // Whole-number division drops the remainder: 1,000 lines in 3 files give 333. No files gives 0.
  stats.avg_file_size = stats.total_files ? stats.total_lines / stats.total_files : 0;
  stats.fingerprinted_at = support::format_iso_utc(support::now_utc());
  return stats;
}

// The option entries hold plain pointers into the shared options object, and the `run` closure's
// copy of the shared pointer keeps it alive. Without that capture, parsing would write into freed
// memory.
Command fingerprint_command() {
  auto o = std::make_shared<FingerprintOptions>();
  return Command{
      .name = "fingerprint",
      .help = "Analyze repository and store size/complexity fingerprint.",
      .group = GROUP_ACCOUNT,
      .footer = FINGERPRINT_FOOTER,
      .options = {value("--project-id", &o->project_id, "Vorlix project ID (auto-detected from repo URL)")
                      .shown_as("id")
                      .suggesting(Suggest::projects),
                  value("--repo-path", &o->repo_path, "Path to repository").shown_as("path").must_exist(),
                  flag("--dry-run", &o->dry_run, "Analyze and display stats without uploading")},
      .run = [o](const Context& ctx) { return run_fingerprint(*o, ctx); },
  };
}

}  // namespace vorlix::commands
