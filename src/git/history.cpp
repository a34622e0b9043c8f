#include "git/history.h"

#include <charconv>

#include "git/git.h"
#include "support/text.h"

namespace vorlix::git {

namespace {

// Fields are separated by NUL, which no commit text can hold: a separator made of printable text
// could appear in a message and shift the fields, crediting a commit to a forged author or date.
constexpr char FIELD_SEP = '\0';
constexpr const char* LOG_FORMAT = "--format=%H%x00%s%x00%b%x00%an%x00%ae%x00%aI";

long long read_count(const std::string& field) {
  if (field == "-") return 0;  // git's mark for a file whose lines it does not count
  long long value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size() ? value : 0;
}

// The commit against its first parent; for a commit without one (a root commit, or the oldest of a
// shallow clone) against the empty tree. `git diff --root <sha>` would compare the working tree
// with the commit instead, and so describe local changes rather than the commit.
std::string diff_against_parent(const std::string& sha, const std::string& format, const std::string& cwd) {
  try {
    return run_git({"diff", format, sha + "~1.." + sha}, cwd);
  } catch (const GitError&) {
    return run_git({"diff-tree", "--root", "--no-commit-id", "-r", format, sha}, cwd);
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

std::vector<CommitRecord> parse_commits(const std::string& commit_range, const std::string& cwd) {
  const std::string range =
      support::contains(commit_range, "..") ? commit_range : commit_range + "~1.." + commit_range;
  // The range is the user's text: --end-of-options keeps one beginning with "-" from being read as
  // an option of git log (which could, for instance, write files).
  std::vector<CommitRecord> commits =
      parse_log_records(run_git({"log", LOG_FORMAT, "--reverse", "--end-of-options", range}, cwd));
  for (auto& c : commits) {
    auto stats = _get_diff_stats(c.sha, cwd);
    c.additions = stats.additions;
    c.deletions = stats.deletions;
    c.files_changed = std::move(stats.files);
  }
  return commits;
}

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
    const std::string& subject = pieces[i];
    const std::string body = support::strip(pieces[i + 1]);
    c.message = body.empty() ? subject : subject + "\n\n" + body;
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

std::string _cap_diff(const std::string& diff) {
  if (diff.size() <= MAX_DIFF_BYTES) return diff;
  // A multi-byte sequence split by the cut becomes one U+FFFD.
  std::string text = support::sanitize_utf8(std::string_view(diff).substr(0, MAX_DIFF_BYTES));
  if (const auto nl = text.rfind('\n'); nl != std::string::npos && nl > 0) text.resize(nl);
  return text + DIFF_TRUNCATED_NOTE;
}

std::string get_diff_content(const std::string& sha, const std::string& cwd) {
  try {
    return _cap_diff(diff_against_parent(sha, "-p", cwd));
  } catch (const GitError&) {
    return "";
  }
}

CommitSubmission build_submission(const std::string& commit_range, const std::string& cwd) {
  CommitSubmission s;
  s.repository_url = get_repo_url(cwd);
  s.branch = get_branch(cwd);
  s.commits = parse_commits(commit_range, cwd);
  return s;
}

}  // namespace vorlix::git
