#include "git/history.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "git/git.h"
#include "git/repo.h"
#include "logging/log.h"
#include "support/lines.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorlix::git {

namespace {

// Fields are separated by NUL, which no commit text can hold: a separator made of printable text
// could appear in a message and shift the fields, crediting a commit to a forged author or date.
constexpr char FIELD_SEP = '\0';
constexpr const char* LOG_FORMAT = "--format=%H%x00%s%x00%b%x00%an%x00%ae%x00%aI";
// The shared reading of records: `git log -z --numstat`, where every field and every name ends with
// a NUL. Each commit's fields are opened by a NUL; its numstat entries follow a line feed, each
// "<added>\t<deleted>\t<path>" (a rename: an empty path, then the old and the new path), and an
// empty piece ends them. The parents tell a commit without one, whose figures are read the
// per-commit way.
constexpr const char* RECORDS_FORMAT = "--format=%x00%H%x00%P%x00%s%x00%b%x00%an%x00%ae%x00%aI%x00";
constexpr std::size_t RECORD_FIELDS = 7;
// The shared reading of diffs: each commit opens with a NUL at the start of a line, which no patch
// line can hold (every line of a patch begins with a letter, a space, "+", "-", "@" or "\\"), so a
// NUL inside a file's text never ends a commit's diff early.
constexpr const char* DIFFS_FORMAT = "--format=%x00%H%x00%P%x00";
// Merges are compared with their first parent, as `git diff <sha>~1..<sha>` compares them.
constexpr const char* FIRST_PARENT = "--diff-merges=first-parent";

[[noreturn]] void unexpected(const char* what) { throw GitError(std::string(what) + ": unexpected output"); }

bool is_hex_name(std::string_view s) {
  return (s.size() == 40 || s.size() == 64) &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_parent_list(std::string_view s) {
  if (s.empty()) return true;
  for (const auto& p : support::split(s, " "))
    if (!is_hex_name(p)) return false;
  return true;
}

// Hands each NUL-terminated piece of a stream to `on_piece`; only the piece being read is held.
class NulPieces {
 public:
  explicit NulPieces(std::function<void(std::string&)> on_piece) : on_piece_(std::move(on_piece)) {}
  void feed(std::string_view chunk) {
    for (;;) {
      const auto nul = chunk.find('\0');
      current_.append(chunk.substr(0, nul));
      if (nul == std::string_view::npos) return;
      on_piece_(current_);
      current_.clear();
      chunk.remove_prefix(nul + 1);
    }
  }
  // What follows the last NUL (git ends its output with one).
  const std::string& rest() const { return current_; }

 private:
  std::function<void(std::string&)> on_piece_;
  std::string current_;
};

// What run_git does to a field inside the output, short of trimming the whole output's ends.
std::string decode_field(const std::string& raw) { return support::normalize_newlines(support::sanitize_utf8(raw)); }

std::string message_of(const std::string& subject, const std::string& raw_body) {
  const std::string body = support::strip(raw_body);
  return body.empty() ? subject : subject + "\n\n" + body;
}

// git's notation of a move from `a` to `b`: the directories both share at the front and the back
// stand outside braces ("{docs => manual}/guide.txt", "a/{b => }/x.py"), and with nothing shared
// it is "a => b". This is how `--numstat` without -z prints a rename of plain names.
std::string rename_notation(const std::string& a, const std::string& b) {
  std::size_t prefix = 0;  // ends with a "/"
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '/') prefix = i + 1;
  // The shared end begins with a "/"; it may reuse the slash that ends the prefix, no more.
  std::size_t suffix = 0;
  const std::size_t floor = prefix ? prefix - 1 : 0;
  for (std::size_t i = a.size(), j = b.size(); i >= floor && j >= floor; --i, --j) {
    const char ca = i < a.size() ? a[i] : '\0';
    const char cb = j < b.size() ? b[j] : '\0';
    if (ca != cb) break;
    if (ca == '/') suffix = a.size() - i;
    if (i == 0 || j == 0) break;
  }
  const auto middle = [&](const std::string& s) {
    return prefix + suffix < s.size() ? s.substr(prefix, s.size() - prefix - suffix) : std::string();
  };
  if (prefix + suffix == 0) return a + " => " + b;
  return a.substr(0, prefix) + "{" + middle(a) + " => " + middle(b) + "}" + a.substr(a.size() - suffix);
}

// A count as git prints it; "-" marks a file whose lines git does not count. A count past the
// range saturates, as does the sum: outside input must not overflow.
long long read_count(std::string_view field) {
  if (field == "-") return 0;
  long long value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec == std::errc::result_out_of_range && end == field.data() + field.size() && field.front() != '-')
    return std::numeric_limits<long long>::max();
  return ec == std::errc() && end == field.data() + field.size() && value >= 0 ? value : 0;
}

void add_count(long long& sum, long long count) {
  sum = count > std::numeric_limits<long long>::max() - sum ? std::numeric_limits<long long>::max() : sum + count;
}

// Reads `--numstat -z` output piece by piece: "<added>\t<deleted>\t<path>", or for a rename
// "<added>\t<deleted>\t" followed by the old and the new path. Names are the real ones, decoded
// as UTF-8; a rename is written in git's own notation ("{a => b}/f").
class NumstatReader {
 public:
  explicit NumstatReader(DiffStats& stats) : stats_(stats) {}
  // False when `piece` is not an entry where one may begin.
  bool take(const std::string& piece) {
    if (names_wanted_ == 2) {
      old_name_ = piece;
      names_wanted_ = 1;
      return true;
    }
    if (names_wanted_ == 1) {
      stats_.files.push_back(support::sanitize_utf8(rename_notation(old_name_, piece)));
      names_wanted_ = 0;
      return true;
    }
    const auto tab = piece.find('\t');
    const auto tab2 = tab == std::string::npos ? tab : piece.find('\t', tab + 1);
    if (tab2 == std::string::npos || tab == 0 || tab2 == tab + 1) return false;
    const std::string_view added(piece.data(), tab);
    const std::string_view deleted(piece.data() + tab + 1, tab2 - tab - 1);
    const auto counted = [](std::string_view f) {
      return f == "-" || std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!counted(added) || !counted(deleted)) return false;
    add_count(stats_.additions, read_count(added));
    add_count(stats_.deletions, read_count(deleted));
    if (tab2 + 1 == piece.size()) {
      names_wanted_ = 2;
    } else {
      stats_.files.push_back(support::sanitize_utf8(std::string_view(piece).substr(tab2 + 1)));
    }
    return true;
  }
  bool complete() const { return names_wanted_ == 0; }

 private:
  DiffStats& stats_;
  int names_wanted_ = 0;
  std::string old_name_;
};

// Whether `revision` names a commit git has.
bool names_commit(const std::string& revision, const std::string& cwd) {
  try {
    run_git({"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"}, cwd);
    return true;
  } catch (const GitError&) {
    return false;
  }
}

bool has_parent(const std::string& revision, const std::string& cwd) { return names_commit(revision + "~1", cwd); }

// The commit against its first parent; for a commit without one (a root commit, or the oldest of a
// shallow clone) against the empty tree. `git diff --root <sha>` would compare the working tree
// with the commit instead, and so describe local changes rather than the commit. nullopt when no
// commit has that name; GitError when git cannot read what the commit holds (objects missing
// from a partial clone whose remote is gone, say): that must not pass for a commit that changes
// nothing.
// What cap_diff needs of a patch: a text one byte longer than the cap settles the cut, and a
// code point takes at least one byte.
constexpr std::size_t DIFF_KEPT_CODE_POINTS = MAX_DIFF_BYTES + 1;

std::optional<std::string> diff_against_parent(const std::string& sha, const std::vector<std::string>& options,
                                               const std::string& cwd, std::optional<std::size_t> keep = std::nullopt) {
  // With `keep`, the output arrives decoded as run_git decodes it, and no more than its first `keep`
  // code points are held (a patch of a huge file costs its cap).
  const auto read = [&](const std::vector<std::string>& args) {
    return keep ? run_git_capped(args, cwd, *keep).text : run_git_raw(args, cwd);
  };
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-textconv"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(sha + "~1.." + sha);
  try {
    return read(args);
  } catch (const GitError&) {
    if (has_parent(sha, cwd)) throw;
  }
  std::vector<std::string> root = {"diff-tree",      "--no-color", "--no-ext-diff", "--no-textconv", "--root",
                                   "--no-commit-id", "-r"};
  root.insert(root.end(), options.begin(), options.end());
  root.push_back(sha);
  try {
    return read(root);
  } catch (const GitError&) {
    if (names_commit(sha, cwd)) throw;
    return std::nullopt;
  }
}

}  // namespace

support::Json CommitRecord::to_json() const {
  support::Json j = support::Json::object();
  j["sha"] = sha;
  j["message"] = message;
  j["author_name"] = author_name;
  j["author_email"] = author_email;
  j["committed_at"] = committed_at;
  j["additions"] = additions;
  j["deletions"] = deletions;
  j["files_changed"] = files_changed;
  if (diff) j["diff"] = *diff;
  if (context_bundle) j["context_bundle"] = *context_bundle;
  return j;
}

support::Json CommitSubmission::to_json() const {
  support::Json j = support::Json::object();
  j["repository_url"] = repository_url;
  j["branch"] = branch;
  j["commits"] = support::Json::array();
  for (const auto& c : commits) j["commits"].push_back(c.to_json());
  return j;
}

ReadMethod read_method_from(const support::Environment& env) {
  return env.raw("VORLIX_COMMIT_READING") == std::optional<std::string>("per-commit") ? ReadMethod::PER_COMMIT
                                                                                      : ReadMethod::SHARED;
}

namespace {

// The revision arguments of git log for a range as the user gave it, from "--end-of-options" on:
// "A..B" as it stands; a single revision is that commit alone ("<rev>~1..<rev>"), and a revision
// without a parent (the first commit) is itself, "<rev>~1" naming nothing. The closing "--" makes
// git take the text as revisions only: a range that names none, but looks like a wildcard path
// ("main..v[2]"), would otherwise be read as a path that no commit touches, and end as an empty
// range instead of an unknown one.
std::vector<std::string> range_args(const std::string& commit_range, const std::string& cwd) {
  if (support::contains(commit_range, "..")) return {"--end-of-options", commit_range, "--"};
  if (has_parent(commit_range, cwd)) return {"--end-of-options", commit_range + "~1.." + commit_range, "--"};
  return {"--max-count=1", "--end-of-options", commit_range, "--"};
}

std::vector<CommitRecord> parse_commits_per_commit(const std::vector<std::string>& range, const std::string& cwd,
                                                   const RecordProgress& progress) {
  // The range is the user's text: --end-of-options keeps one beginning with "-" from being read as
  // an option of git log (which could, for instance, write files).
  std::vector<std::string> args = {"log", LOG_FORMAT, "--no-color", "--no-show-signature", "--reverse"};
  args.insert(args.end(), range.begin(), range.end());
  std::vector<CommitRecord> commits = parse_log_records(run_git(args, cwd));
  for (std::size_t i = 0; i < commits.size(); ++i) {
    auto& c = commits[i];
    auto stats = detail::get_diff_stats(c.sha, cwd);
    c.additions = stats.additions;
    c.deletions = stats.deletions;
    c.files_changed = std::move(stats.files);
    if (progress) progress(i + 1);
  }
  return commits;
}

}  // namespace

std::vector<CommitRecord> parse_log_records(const std::string& output) {
  std::vector<CommitRecord> commits;
  if (output.empty()) return commits;

  // The pieces run: hash, subject, body, name, e-mail, then "date\nnext hash", and so on; the last
  // piece is the last commit's date.
  const auto pieces = support::split(output, std::string_view(&FIELD_SEP, 1));
  std::string hash = pieces[0];
  for (std::size_t i = 1; i + 4 < pieces.size(); i += 5) {
    CommitRecord c;
    c.sha = hash;
    c.message = message_of(pieces[i], pieces[i + 1]);
    c.author_name = pieces[i + 2];
    c.author_email = pieces[i + 3];
    const std::string& last = pieces[i + 4];
    const auto nl = last.find('\n');
    c.committed_at = last.substr(0, nl);
    commits.push_back(std::move(c));
    if (nl == std::string::npos) break;
    hash = last.substr(nl + 1);
  }
  return commits;
}

namespace {

// Reads the pieces of the shared records log (RECORDS_FORMAT with -z) into records.
class RecordsReader {
 public:
  explicit RecordsReader(std::vector<CommitRecord>& commits, RecordProgress progress = {})
      : commits_(commits), progress_(std::move(progress)) {}

  void take(std::string& piece) {
    switch (state_) {
      case State::between:
        if (piece.empty()) return;  // the NULs that end one commit and open the next
        fields_.clear();
        fields_.push_back(std::move(piece));
        state_ = State::fields;
        return;
      case State::fields:
        fields_.push_back(std::move(piece));
        if (fields_.size() == RECORD_FIELDS) start_commit();
        return;
      case State::separator:
        // git puts one NUL between the fields and the commit's entries, entries or not.
        if (!piece.empty()) unexpected("git log");
        state_ = State::entries;
        return;
      case State::entries:
        if (piece.empty() && numstat_->complete()) {
          state_ = State::between;
          return;
        }
        // The first entry follows the line feed that ends the fields.
        if (first_entry_) {
          if (piece.empty() || piece.front() != '\n') unexpected("git log");
          piece.erase(0, 1);
          first_entry_ = false;
        }
        if (!numstat_->take(piece)) unexpected("git log");
        return;
    }
  }

  // After the last piece: `rest` is what followed the last NUL.
  void finish(const std::string& rest) {
    if (!rest.empty() || state_ == State::fields || (state_ == State::entries && !numstat_->complete()))
      unexpected("git log");
    settle();
  }

  // The commits without a parent, whose figures are still to be read.
  const std::vector<std::size_t>& without_parent() const { return without_parent_; }

 private:
  enum class State { between, fields, separator, entries };

  void start_commit() {
    if (!is_hex_name(fields_[0]) || !is_parent_list(fields_[1])) unexpected("git log");
    settle();
    CommitRecord c;
    c.sha = fields_[0];
    c.message = message_of(decode_field(fields_[2]), decode_field(fields_[3]));
    c.author_name = decode_field(fields_[4]);
    c.author_email = decode_field(fields_[5]);
    c.committed_at = decode_field(fields_[6]);
    if (fields_[1].empty()) without_parent_.push_back(commits_.size());
    commits_.push_back(std::move(c));
    if (progress_) progress_(commits_.size());
    numstat_.emplace(stats_);
    first_entry_ = true;
    state_ = State::separator;
  }

  // The figures read so far belong to the last commit.
  void settle() {
    if (!numstat_) return;
    auto& c = commits_.back();
    c.additions = stats_.additions;
    c.deletions = stats_.deletions;
    c.files_changed = std::move(stats_.files);
    stats_ = DiffStats{};
    numstat_.reset();
  }

  std::vector<CommitRecord>& commits_;
  RecordProgress progress_;
  std::vector<std::size_t> without_parent_;
  State state_ = State::between;
  std::vector<std::string> fields_;
  DiffStats stats_;
  std::optional<NumstatReader> numstat_;
  bool first_entry_ = false;
};

}  // namespace

std::vector<CommitRecord> parse_records_log(std::string_view output) {
  std::vector<CommitRecord> commits;
  RecordsReader reader(commits);
  NulPieces pieces([&](std::string& piece) { reader.take(piece); });
  pieces.feed(output);
  reader.finish(pieces.rest());
  return commits;
}

namespace {

std::vector<CommitRecord> parse_commits_shared(const std::vector<std::string>& range, const std::string& cwd,
                                               const RecordProgress& progress) {
  std::vector<CommitRecord> commits;
  RecordsReader reader(commits, progress);
  NulPieces pieces([&](std::string& piece) { reader.take(piece); });
  std::vector<std::string> args = {
      "log",           RECORDS_FORMAT,  "-z",         "--numstat", "--no-color", "--no-show-signature",
      "--no-ext-diff", "--no-textconv", FIRST_PARENT, "--reverse"};
  args.insert(args.end(), range.begin(), range.end());
  run_git_streamed(args, cwd, [&](std::string_view chunk) { pieces.feed(chunk); });
  reader.finish(pieces.rest());
  // git log would compare a commit without a parent with the empty tree too, but as a porcelain
  // command, with the user's diff settings; the per-commit reading uses plumbing there.
  for (const std::size_t i : reader.without_parent()) {
    auto stats = detail::get_diff_stats(commits[i].sha, cwd);
    commits[i].additions = stats.additions;
    commits[i].deletions = stats.deletions;
    commits[i].files_changed = std::move(stats.files);
  }
  return commits;
}

}  // namespace

std::vector<CommitRecord> parse_commits(const std::string& commit_range, const std::string& cwd, ReadMethod method,
                                        const RecordProgress& progress) {
  const std::vector<std::string> range = range_args(commit_range, cwd);
  if (method == ReadMethod::SHARED) {
    try {
      return parse_commits_shared(range, cwd, progress);
    } catch (const GitError& e) {
      // A range git cannot read then fails with the message it always had, and a git too old for
      // --diff-merges (before 2.31) is read commit by commit.
      logging::logger().debug("reading commit by commit: {}", e.what());
    }
  }
  return parse_commits_per_commit(range, cwd, progress);
}

DiffStats parse_numstat(const std::string& output) {
  DiffStats stats;
  NumstatReader reader(stats);
  NulPieces pieces([&](std::string& piece) { reader.take(piece); });  // what is no entry is passed over
  pieces.feed(output);
  if (!pieces.rest().empty()) reader.take(pieces.rest());
  return stats;
}

DiffStats detail::get_diff_stats(const std::string& sha, const std::string& cwd) {
  const auto output = diff_against_parent(sha, {"--numstat", "-z"}, cwd);
  return output ? parse_numstat(*output) : DiffStats{};
}

std::string detail::cap_diff(const std::string& diff) {
  if (diff.size() <= MAX_DIFF_BYTES) return diff;
  // A multi-byte sequence split by the cut becomes one U+FFFD.
  std::string text = support::sanitize_utf8(std::string_view(diff).substr(0, MAX_DIFF_BYTES));
  if (const auto nl = text.rfind('\n'); nl != std::string::npos && nl > 0) text.resize(nl);
  return text + DIFF_TRUNCATED_NOTE;
}

std::string get_diff_content(const std::string& sha, const std::string& cwd) {
  const auto diff = diff_against_parent(sha, {"-p"}, cwd, DIFF_KEPT_CODE_POINTS);
  return diff ? detail::cap_diff(*diff) : std::string();
}

void DiffFrames::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    if (state_ != State::patch) {
      const auto nul = chunk.find('\0');
      field_.append(chunk.substr(0, nul));
      if (nul == std::string_view::npos) return;
      chunk.remove_prefix(nul + 1);
      if (state_ == State::hash) {
        sha_ = std::move(field_);
        state_ = State::parents;
      } else {
        parents_ = std::move(field_);
        if (!is_hex_name(sha_) || !is_parent_list(parents_)) unexpected("git log -p");
        state_ = State::patch;
        started_ = true;
        line_start_ = false;
      }
      field_.clear();
      continue;
    }
    // A commit's patch runs to the next NUL that begins a line.
    for (std::size_t from = 0;;) {
      const auto nul = chunk.find('\0', from);
      if (nul == std::string_view::npos) {
        keep(chunk);
        line_start_ = chunk.back() == '\n';
        return;
      }
      if (nul == 0 ? !line_start_ : chunk[nul - 1] != '\n') {
        from = nul + 1;
        continue;
      }
      keep(chunk.substr(0, nul));
      end_commit();
      state_ = State::hash;
      chunk.remove_prefix(nul + 1);
      break;
    }
  }
}

void DiffFrames::finish() {
  if (state_ != State::patch) unexpected("git log -p");
  end_commit();
}

void DiffFrames::keep(std::string_view piece) {
  if (!patch_cap_ || !started_) {
    patch_.append(piece);
    return;
  }
  if (!decoder_) decoder_.emplace(*patch_cap_);
  decoder_->feed(piece);
}

void DiffFrames::end_commit() {
  if (!started_) {
    if (!patch_.empty()) unexpected("git log -p");  // output before the first commit
    return;
  }
  if (decoder_) {
    decoder_->finish();
    patch_ = decoder_->text();
    decoder_.reset();
  }
  on_commit_(sha_, parents_, patch_);
  patch_.clear();
  started_ = false;
}

std::vector<std::string> get_diff_contents(const std::vector<std::string>& shas, const std::string& cwd,
                                           ReadMethod method) {
  return DiffContentsReading(shas, cwd, method).take();
}

// Ahead of the reader, git may write this much: the diffs of a window of commits mostly fit.
constexpr std::size_t DIFFS_AHEAD = std::size_t{4} << 20;

std::vector<std::string> first_commits(const std::string& commit_range, std::size_t max, const std::string& cwd) {
  std::vector<std::string> args = {"rev-list", "--reverse"};
  const std::vector<std::string> range = range_args(commit_range, cwd);
  args.insert(args.end(), range.begin(), range.end());
  std::vector<std::string> shas = support::split(run_git(args, cwd), "\n");
  std::erase_if(shas, [](const std::string& sha) { return sha.empty(); });
  if (shas.size() > max) shas.resize(max);
  return shas;
}

DiffContentsReading::DiffContentsReading(std::vector<std::string> shas, std::string cwd, ReadMethod method)
    : shas_(std::move(shas)), cwd_(std::move(cwd)) {
  if (method != ReadMethod::SHARED || shas_.empty()) return;
  std::vector<std::string> args = {
      "log",           "--no-walk=unsorted",  "-p",         DIFFS_FORMAT,      "--no-color", "--no-ext-diff",
      "--no-textconv", "--no-show-signature", FIRST_PARENT, "--end-of-options"};
  args.insert(args.end(), shas_.begin(), shas_.end());
  git_ = std::make_unique<StartedGit>(args, cwd_, DIFFS_AHEAD);
}

DiffContentsReading::~DiffContentsReading() = default;

std::vector<std::string> DiffContentsReading::take() {
  std::vector<std::string> diffs;
  if (git_) {
    const std::unique_ptr<StartedGit> git = std::move(git_);
    std::vector<std::size_t> without_parent;
    DiffFrames frames(
        [&](const std::string& sha, const std::string& parents, const std::string& patch) {
          // Each diff must be the one of the commit asked for in that place.
          if (diffs.size() >= shas_.size() || sha != shas_[diffs.size()]) unexpected("git log -p");
          if (parents.empty()) without_parent.push_back(diffs.size());
          diffs.push_back(parents.empty() ? std::string() : detail::cap_diff(patch));
        },
        DIFF_KEPT_CODE_POINTS);
    try {
      git->read([&](std::string_view chunk) { frames.feed(chunk); });
      frames.finish();
      if (diffs.size() == shas_.size()) {
        for (const std::size_t i : without_parent) diffs[i] = get_diff_content(shas_[i], cwd_);
        return diffs;
      }
    } catch (const GitError& e) {
      // Each diff is then asked alone: a commit git does not know gets "", and one git cannot
      // read fails with git's reason.
      logging::logger().debug("reading diffs commit by commit: {}", e.what());
    }
    diffs.clear();
  }
  for (const auto& sha : shas_) diffs.push_back(get_diff_content(sha, cwd_));
  return diffs;
}

CommitSubmission build_submission(const std::string& commit_range, const std::string& cwd, ReadMethod method,
                                  const RecordProgress& progress) {
  CommitSubmission s;
  s.repository_url = get_repo_url(cwd);
  s.branch = get_branch(cwd);
  s.commits = parse_commits(commit_range, cwd, method, progress);
  return s;
}

}  // namespace vorlix::git
