/*
 * Checks text bound for a request body for credentials, records where they were and warns about
 * them. A sampled file is only tested, for the caller to leave out, while a commit record is
 * rewritten in place. Both ways add to one findings list, which feeds the warning and the JSON.
 * The warning comes once per guard, so it belongs after the last check: findings made later would
 * not be in it.
 */
#include "commands/secret_guard.h"

#include "commands/step_summary.h"
#include "git/diff_places.h"
#include "secrets/scanner.h"
#include "shell/output.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr std::size_t SHORT_SHA = 8;
constexpr const char* HOW_TO_ALLOW =
    "  To send a value: mark its line \"vorlix:allow-secret\", or run with --allow-secrets.";
// The categories of a context bundle whose entries carry file text.
constexpr const char* BUNDLE_LISTS[] = {"import_targets", "test_files", "sibling_files", "callers"};

std::string short_sha(const std::string& sha) { return sha.substr(0, SHORT_SHA); }

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Json SecretFinding::to_json() const {
  Json j = Json::object();
  j["path"] = path.empty() ? Json() : Json(path);
  j["line"] = line;
  j["rule"] = rule;
  j["commit"] = commit.empty() ? Json() : Json(commit);
  return j;
}

std::string SecretFinding::shown() const {
  std::string place = (path.empty() ? std::string("message") : path) + ":" + std::to_string(line);
  if (!commit.empty()) place = commit + " " + place;
  return place + "  " + rule;
}

void SecretGuard::scan_text(std::string& text, std::string_view path, const std::string& commit,
                            std::vector<SecretFinding>& found, bool is_diff) {
  const auto hits = secrets::scan(text, path);
  if (hits.empty()) return;
  // Hit lines count from the top of the diff text, so they are mapped to a file and a line there.
  // Place i belongs to hit i, hence the shared index below.
  std::vector<git::DiffPlace> places;
  if (is_diff) {
    std::vector<std::size_t> lines;
    for (const auto& h : hits) lines.push_back(h.line);
    places = git::diff_places(text, lines);
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    SecretFinding f{std::string(path), hits[i].line, hits[i].rule, commit};
    if (is_diff) {
      f.path = places[i].path;
      f.line = places[i].line;
    }
    found.push_back(std::move(f));
  }
  // Redaction comes last: the hits and places describe the text as it was scanned.
  text = secrets::redact(text, hits);
}

bool SecretGuard::holds_back(const std::string& path, const std::string& content) {
  if (allowed_) return false;
  const auto hits = secrets::scan(content, path);
  if (hits.empty()) return false;
  // A file with three hits adds three findings but counts once as held back.
  for (const auto& h : hits) findings_.push_back({path, h.line, h.rule, {}});
  ++files_held_back_;
  return true;
}

// Returns this commit's findings alone and also adds them to the guard's list. With the guard off
// the commit is left untouched.
std::vector<SecretFinding> SecretGuard::redact(git::CommitRecord& commit) {
  std::vector<SecretFinding> found;
  if (allowed_) return found;
  const std::string sha = short_sha(commit.sha);
  scan_text(commit.message, {}, sha, found, false);
  if (commit.diff) scan_text(*commit.diff, {}, sha, found, true);
  if (commit.context_bundle && commit.context_bundle->is_object()) {
    for (const char* list : BUNDLE_LISTS) {
      auto it = commit.context_bundle->find(list);
      if (it == commit.context_bundle->end() || !it->is_array()) continue;
      for (auto& entry : *it) {
        // Entries without string content are skipped: operator[] would insert a missing key, and
        // get_ref throws on another type.
        if (!entry.is_object() || !entry.contains("content") || !entry["content"].is_string()) continue;
        // A reference, so the redaction lands in the bundle itself and not in a copy.
        auto& content = entry["content"].get_ref<std::string&>();
        const std::string path =
            entry.contains("path") && entry["path"].is_string() ? entry["path"].get<std::string>() : "";
        scan_text(content, path, sha, found, false);
      }
    }
  }
  findings_.insert(findings_.end(), found.begin(), found.end());
  return found;
}

Json SecretGuard::findings_json() const {
  Json list = Json::array();
  for (const auto& f : findings_) list.push_back(f.to_json());
  return list;
}

void SecretGuard::report(const Context& ctx, bool dry_run) {
  if (reported_) return;
  // Set ahead of the empty check, so a call with nothing to say still uses up the one report.
  reported_ = true;
  auto err = ctx.err_console();
  // Tested before the list, which stays empty when nothing is checked; the notice would otherwise
  // be lost.
  if (allowed_) {
    const std::string line = std::string("--allow-secrets: nothing ") + (dry_run ? "would be" : "was") +
                             " checked for credentials; everything goes as it is";
    err.print("⚠ " + line, shell::styles::yellow);
    if (ctx.summary) ctx.summary->line("⚠ " + line);
    return;
  }
  if (findings_.empty()) return;
  const std::string count = plural(findings_.size(), "possible credential", "possible credentials");
  std::string head = count + " found; ";
  // Held-back files decide the wording: three findings in two files read "3 possible credentials
  // found; 2 files held back, not sent".
  if (files_held_back_ > 0) {
    head += plural(files_held_back_, "file", "files") + (dry_run ? " would be held back" : " held back, not sent");
  } else {
    head += dry_run ? (findings_.size() == 1 ? "it would be redacted before sending"
                                             : "they would be redacted before sending")
                    : "redacted before sending";
  }
  err.print("⚠ " + head + ":", shell::styles::yellow);
  // With 23 findings, 20 are listed and the next line says "… and 3 more".
  for (std::size_t i = 0; i < findings_.size() && i < SHOWN_FINDINGS; ++i) err.print("  " + findings_[i].shown());
  if (findings_.size() > SHOWN_FINDINGS)
    err.print("  … and " + std::to_string(findings_.size() - SHOWN_FINDINGS) + " more");
  err.print(HOW_TO_ALLOW, shell::styles::dim);
  if (ctx.summary) ctx.summary->line("⚠ " + head);
}

}  // namespace vorlix::commands
