#include "git/history.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "git/git.h"
#include "logging/log.h"
#include "support/text.h"

namespace vorlix::git {

namespace {

// Fields are separated by NUL, which no commit text can hold: a separator made of printable text
// could appear in a message and shift the fields, crediting a commit to a forged author or date.
constexpr char FIELD_SEP = '\0';
constexpr const char* LOG_FORMAT = "--format=%H%x00%s%x00%b%x00%an%x00%ae%x00%aI";
// The shared reading: each commit opens with a NUL, its fields end with one, and what git prints
// after them (numstat lines, a patch) runs to the next commit's NUL; none of it can hold a NUL.
// The parents tell a commit without one, whose figures are read the per-commit way.
constexpr const char* RECORDS_FORMAT = "--format=%x00%H%x00%P%x00%s%x00%b%x00%an%x00%ae%x00%aI%x00";
constexpr const char* DIFFS_FORMAT = "--format=%x00%H%x00%P%x00";
// Merges are compared with their first parent, as `git diff <sha>~1..<sha>` compares them.
constexpr const char* FIRST_PARENT = "--diff-merges=first-parent";

// Cuts a streamed log into commits: groups of `fields` pieces between NULs, the last piece of a
// group being what git printed after the fields. Only the piece being read is held; with
// `last_piece_cap`, the last piece arrives decoded as run_git decodes output and holds no more than
// that many code points (a patch of a huge file costs its cap).
class LogSplitter {
 public:
  LogSplitter(std::size_t fields, std::function<void(std::vector<std::string>&)> on_commit,
              std::optional<std::size_t> last_piece_cap = std::nullopt)
      : fields_(fields), on_commit_(std::move(on_commit)), last_piece_cap_(last_piece_cap) {}

  void feed(std::string_view chunk) {
    for (;;) {
      const auto nul = chunk.find('\0');
      store(chunk.substr(0, nul));
      if (nul == std::string_view::npos) return;
      end_piece();
      chunk.remove_prefix(nul + 1);
    }
  }
  void finish() {
    if (started_) end_piece();
  }

 private:
  void end_piece() {
    if (!started_) {  // the nothing before the first commit's opening NUL
      started_ = true;
      current_.clear();
      return;
    }
    if (last_piece_cap_ && pieces_.size() + 1 == fields_) {
      if (tail_) {
        tail_->finish();
        current_ = tail_->text();
        tail_.reset();
      }
    }
    pieces_.push_back(std::move(current_));
    current_.clear();
    if (pieces_.size() == fields_) {
      on_commit_(pieces_);
      pieces_.clear();
    }
  }

  void store(std::string_view piece) {
    if (!last_piece_cap_ || !started_ || pieces_.size() + 1 != fields_) {
      current_.append(piece);
      return;
    }
    if (!tail_) tail_.emplace(*last_piece_cap_);
    tail_->feed(piece);
  }

  std::size_t fields_;
  std::function<void(std::vector<std::string>&)> on_commit_;
  std::optional<std::size_t> last_piece_cap_;
  std::optional<support::CappedDecoder> tail_;  // the last piece, while it is read
  std::vector<std::string> pieces_;
  std::string current_;
  bool started_ = false;
};

// What run_git does to a field inside the output, short of trimming the whole output's ends.
std::string decode_field(const std::string& raw) {
  return support::normalize_newlines(support::sanitize_utf8(raw));
}

std::string message_of(const std::string& subject, const std::string& raw_body) {
  const std::string body = support::strip(raw_body);
  return body.empty() ? subject : subject + "\n\n" + body;
}

long long read_count(const std::string& field) {
  if (field == "-") return 0;  // git's mark for a file whose lines it does not count
  long long value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size() ? value : 0;
}

// The commit against its first parent; for a commit without one (a root commit, or the oldest of a
// shallow clone) against the empty tree. `git diff --root <sha>` would compare the working tree
// with the commit instead, and so describe local changes rather than the commit. With `keep`, only
// the first `keep` code points of the output are read into memory.
std::string diff_against_parent(const std::string& sha, const std::string& format, const std::string& cwd,
                                std::optional<std::size_t> keep = std::nullopt) {
  const auto read = [&](const std::vector<std::string>& args) {
    return keep ? run_git_capped(args, cwd, *keep).text : run_git(args, cwd);
  };
  try {
    return read({"diff", "--no-color", "--no-ext-diff", "--no-textconv", format, sha + "~1.." + sha});
  } catch (const GitError&) {
    return read(
        {"diff-tree", "--no-color", "--no-ext-diff", "--no-textconv", "--root", "--no-commit-id", "-r", format, sha});
  }
}

// What _cap_diff needs of a patch: a text one byte longer than the cap settles the cut, and a
// code point takes at least one byte.
constexpr std::size_t DIFF_KEPT_CODE_POINTS = MAX_DIFF_BYTES + 1;

bool has_parent(const std::string& revision, const std::string& cwd) {
  try {
    run_git({"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "~1^{commit}"}, cwd);
    return true;
  } catch (const GitError&) {
    return false;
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

ReadMethod read_method_from_env() {
  const char* value = std::getenv("VORLIX_COMMIT_READING");
  return value && std::string_view(value) == "per-commit" ? ReadMethod::PER_COMMIT : ReadMethod::SHARED;
}

namespace {

// The revision arguments of git log for a range as the user gave it, from "--end-of-options" on:
// "A..B" as it stands; a single revision is that commit alone ("<rev>~1..<rev>"), and a revision
// without a parent (the first commit) is itself, "<rev>~1" naming nothing.
std::vector<std::string> range_args(const std::string& commit_range, const std::string& cwd) {
  if (support::contains(commit_range, "..")) return {"--end-of-options", commit_range};
  if (has_parent(commit_range, cwd)) return {"--end-of-options", commit_range + "~1.." + commit_range};
  return {"--max-count=1", "--end-of-options", commit_range};
}

std::vector<CommitRecord> parse_commits_per_commit(const std::vector<std::string>& range, const std::string& cwd) {
  // The range is the user's text: --end-of-options keeps one beginning with "-" from being read as
  // an option of git log (which could, for instance, write files).
  std::vector<std::string> args = {"log", LOG_FORMAT, "--no-color", "--no-show-signature", "--reverse"};
  args.insert(args.end(), range.begin(), range.end());
  std::vector<CommitRecord> commits = parse_log_records(run_git(args, cwd));
  for (auto& c : commits) {
    auto stats = _get_diff_stats(c.sha, cwd);
    c.additions = stats.additions;
    c.deletions = stats.deletions;
    c.files_changed = std::move(stats.files);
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

std::vector<CommitRecord> parse_commits_shared(const std::vector<std::string>& range, const std::string& cwd) {
  std::vector<CommitRecord> commits;
  std::vector<std::size_t> without_parent;
  LogSplitter splitter(8, [&](std::vector<std::string>& p) {
    CommitRecord c;
    c.sha = p[0];
    c.message = message_of(decode_field(p[2]), decode_field(p[3]));
    c.author_name = decode_field(p[4]);
    c.author_email = decode_field(p[5]);
    c.committed_at = decode_field(p[6]);
    if (p[1].empty()) {
      without_parent.push_back(commits.size());
    } else {
      auto stats = parse_numstat(decode_output(p[7]));
      c.additions = stats.additions;
      c.deletions = stats.deletions;
      c.files_changed = std::move(stats.files);
    }
    commits.push_back(std::move(c));
  });
  std::vector<std::string> args = {"log", RECORDS_FORMAT, "--numstat", "--no-color", "--no-show-signature",
                                   "--no-ext-diff", "--no-textconv", FIRST_PARENT, "--reverse"};
  args.insert(args.end(), range.begin(), range.end());
  run_git_streamed(args, cwd, [&](std::string_view chunk) { splitter.feed(chunk); });
  splitter.finish();
  // git log would compare a commit without a parent with the empty tree too, but as a porcelain
  // command, with the user's diff settings; the per-commit reading uses plumbing there.
  for (const std::size_t i : without_parent) {
    auto stats = _get_diff_stats(commits[i].sha, cwd);
    commits[i].additions = stats.additions;
    commits[i].deletions = stats.deletions;
    commits[i].files_changed = std::move(stats.files);
  }
  return commits;
}

}  // namespace

std::vector<CommitRecord> parse_commits(const std::string& commit_range, const std::string& cwd, ReadMethod method) {
  const std::vector<std::string> range = range_args(commit_range, cwd);
  if (method == ReadMethod::SHARED) {
    try {
      return parse_commits_shared(range, cwd);
    } catch (const GitError& e) {
      // A range git cannot read then fails with the message it always had, and a git too old for
      // --diff-merges (before 2.31) is read commit by commit.
      logging::logger().debug("reading commit by commit: {}", e.what());
    }
  }
  return parse_commits_per_commit(range, cwd);
}

DiffStats parse_numstat(const std::string& output) {
  DiffStats stats;
  for (const auto& line : support::split(output, "\n")) {
    if (support::strip(line).empty()) continue;
    const auto fields = support::split(line, "\t");
    if (fields.size() < 3) continue;
    stats.additions += read_count(fields[0]);
    stats.deletions += read_count(fields[1]);
    stats.files.push_back(fields[2]);
  }
  return stats;
}


DiffStats _get_diff_stats(const std::string& sha, const std::string& cwd) {
  DiffStats stats;
  std::string output;
  try {
    output = diff_against_parent(sha, "--numstat", cwd);
  } catch (const GitError&) {
    return stats;
  }
  return parse_numstat(output);
}

std::string _cap_diff(const std::string& diff) {
  if (diff.size() <= MAX_DIFF_BYTES) return diff;
  // A multi-byte sequence split by the cut becomes one U+FFFD.
  std::string text = support::sanitize_utf8(std::string_view(diff).substr(0, MAX_DIFF_BYTES));
  if (const auto nl = text.rfind('\n'); nl != std::string::npos && nl > 0) text.resize(nl);
  return text + DIFF_TRUNCATED_NOTE;
}

std::string get_diff_content(const std::string& sha, const std::string& cwd) {
  try {
    return _cap_diff(diff_against_parent(sha, "-p", cwd, DIFF_KEPT_CODE_POINTS));
  } catch (const GitError&) {
    return "";
  }
}

std::vector<std::string> get_diff_contents(const std::vector<std::string>& shas, const std::string& cwd,
                                           ReadMethod method) {
  std::vector<std::string> diffs;
  if (method == ReadMethod::SHARED && !shas.empty()) {
    std::vector<std::size_t> without_parent;
    LogSplitter splitter(
        3,
        [&](std::vector<std::string>& p) {
          if (p[1].empty()) without_parent.push_back(diffs.size());
          diffs.push_back(p[1].empty() ? std::string() : _cap_diff(p[2]));
        },
        DIFF_KEPT_CODE_POINTS);
    std::vector<std::string> args = {"log",           "--no-walk=unsorted", "-p",         DIFFS_FORMAT,
                                     "--no-color",    "--no-ext-diff",      "--no-textconv", "--no-show-signature",
                                     FIRST_PARENT, "--end-of-options"};
    args.insert(args.end(), shas.begin(), shas.end());
    try {
      run_git_streamed(args, cwd, [&](std::string_view chunk) { splitter.feed(chunk); });
      splitter.finish();
    } catch (const GitError&) {
      diffs.clear();  // a commit git cannot name: each is asked alone, and that one gets ""
    }
    if (diffs.size() == shas.size()) {
      for (const std::size_t i : without_parent) diffs[i] = get_diff_content(shas[i], cwd);
      return diffs;
    }
    diffs.clear();
  }
  for (const auto& sha : shas) diffs.push_back(get_diff_content(sha, cwd));
  return diffs;
}

CommitSubmission build_submission(const std::string& commit_range, const std::string& cwd) {
  CommitSubmission s;
  s.repository_url = get_repo_url(cwd);
  s.branch = get_branch(cwd);
  s.commits = parse_commits(commit_range, cwd);
  return s;
}

}  // namespace vorlix::git
