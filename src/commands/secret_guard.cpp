#include "commands/secret_guard.h"

#include <algorithm>
#include <charconv>

#include "commands/step_summary.h"
#include "secrets/scanner.h"
#include "shell/output.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr std::size_t SHORT_SHA = 8;
constexpr const char* HOW_TO_ALLOW =
    "  To send a value: mark its line \"vorlix:allow-secret\", or run with --allow-secrets.";
// The categories of a context bundle whose entries carry file text.
constexpr const char* BUNDLE_LISTS[] = {"import_targets", "test_files", "sibling_files", "callers"};

// A path as git writes it in a diff header: C-quoted when it holds a double quote, a backslash or
// a control character (core.quotePath=false leaves other bytes alone).
std::string unquoted(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] != '\\' || i + 2 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c >= '0' && c <= '7') {
      int value = 0;
      for (int n = 0; n < 3 && i + 1 < s.size() && s[i] >= '0' && s[i] <= '7'; ++n, ++i) value = value * 8 + (s[i] - '0');
      --i;
      out += static_cast<char>(value);
    } else {
      static constexpr std::string_view FROM = "abtnvfr", TO = "\a\b\t\n\v\f\r";
      const auto at = FROM.find(c);
      out += at == std::string_view::npos ? c : TO[at];
    }
  }
  return out;
}

// The path after "a/" or "b/" of a "---"/"+++" line; empty for /dev/null.
std::string side_path(std::string_view rest) {
  if (rest == "/dev/null") return {};
  std::string path = unquoted(rest);
  if (path.size() > 2 && path[1] == '/' && (path[0] == 'a' || path[0] == 'b')) path.erase(0, 2);
  return path;
}

// "diff --git a/X b/Y": Y, when the header can be split (a name holding " b/" makes it ambiguous;
// the "+++" line that follows then names it).
std::string header_path(std::string_view rest) {
  if (!rest.empty() && rest.back() == '"') {
    const auto open = rest.rfind(" \"");
    return open == std::string_view::npos ? std::string() : side_path(rest.substr(open + 1));
  }
  const auto at = rest.rfind(" b/");
  return at == std::string_view::npos ? std::string() : side_path(rest.substr(at + 1));
}

// The first line of one side of a hunk header "@@ -a,b +c,d @@": `sign` '-' the old, '+' the new.
std::size_t hunk_start(std::string_view line, char sign) {
  const auto at = line.find(std::string{' ', sign});
  if (at == std::string_view::npos) return 0;
  std::size_t value = 0;
  std::from_chars(line.data() + at + 2, line.data() + line.size(), value);
  return value;
}

std::string short_sha(const std::string& sha) { return sha.substr(0, SHORT_SHA); }

std::string plural(std::size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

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

std::vector<DiffPlace> diff_places(std::string_view diff, const std::vector<std::size_t>& lines) {
  std::vector<DiffPlace> places;
  places.reserve(lines.size());
  std::string path;
  std::size_t old_line = 0, new_line = 0;  // the lines the next hunk line stands at
  bool in_hunk = false;
  bool old_side_named = false;
  bool deleted = false;  // the file's new side is /dev/null
  std::size_t number = 0;
  std::size_t wanted = 0;
  for (std::size_t start = 0; start <= diff.size() && wanted < lines.size();) {
    const auto end = std::min(diff.find('\n', start), diff.size());
    const std::string_view line = diff.substr(start, end - start);
    ++number;
    std::size_t place = 0;
    const char kind = in_hunk && !line.empty() ? line[0] : '\0';
    if (support::starts_with(line, "diff --git ")) {
      path = header_path(line.substr(11));
      in_hunk = old_side_named = deleted = false;
    } else if (support::starts_with(line, "@@ ")) {
      old_line = hunk_start(line, '-');
      new_line = hunk_start(line, '+');
      in_hunk = true;
    } else if (!in_hunk && support::starts_with(line, "--- ")) {
      if (auto old = side_path(line.substr(4)); !old.empty()) path = std::move(old);
      old_side_named = true;
    } else if (!in_hunk && old_side_named && support::starts_with(line, "+++ ")) {
      auto now = side_path(line.substr(4));
      deleted = now.empty();
      if (!deleted) path = std::move(now);
    } else if (kind == ' ' || kind == '+' || kind == '\\') {
      place = new_line;
    } else if (kind == '-') {
      // A removed line has no line of its own in the new version: the one after it stands for it,
      // unless the whole file goes.
      place = deleted ? old_line : new_line;
    }
    while (wanted < lines.size() && lines[wanted] == number) places.push_back({path, place}), ++wanted;
    if (kind == ' ' || kind == '+') ++new_line;
    if (kind == ' ' || kind == '-') ++old_line;
    start = end + 1;
  }
  while (places.size() < lines.size()) places.push_back({path, 0});
  return places;
}

void SecretGuard::scan_text(std::string& text, std::string_view path, const std::string& commit,
                            std::vector<SecretFinding>& found, bool is_diff) {
  const auto hits = secrets::scan(text, path);
  if (hits.empty()) return;
  std::vector<DiffPlace> places;
  if (is_diff) {
    std::vector<std::size_t> lines;
    for (const auto& h : hits) lines.push_back(h.line);
    places = diff_places(text, lines);
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    SecretFinding f{std::string(path), hits[i].line, hits[i].rule, commit};
    if (is_diff) {
      f.path = places[i].path;
      f.line = places[i].line;
    }
    found.push_back(std::move(f));
  }
  text = secrets::redact(text, hits);
}

bool SecretGuard::holds_back(const std::string& path, const std::string& content) {
  if (allowed_) return false;
  const auto hits = secrets::scan(content, path);
  if (hits.empty()) return false;
  for (const auto& h : hits) findings_.push_back({path, h.line, h.rule, {}});
  ++files_held_back_;
  return true;
}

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
        if (!entry.is_object() || !entry.contains("content") || !entry["content"].is_string()) continue;
        auto& content = entry["content"].get_ref<std::string&>();
        const std::string path = entry.contains("path") && entry["path"].is_string() ? entry["path"].get<std::string>() : "";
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
  reported_ = true;
  auto err = ctx.err_console();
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
  if (files_held_back_ > 0) {
    head += plural(files_held_back_, "file", "files") + (dry_run ? " would be held back" : " held back, not sent");
  } else {
    head += dry_run ? "they would be redacted before sending" : "redacted before sending";
  }
  err.print("⚠ " + head + ":", shell::styles::yellow);
  for (std::size_t i = 0; i < findings_.size() && i < SHOWN_FINDINGS; ++i) err.print("  " + findings_[i].shown());
  if (findings_.size() > SHOWN_FINDINGS) err.print("  … and " + std::to_string(findings_.size() - SHOWN_FINDINGS) + " more");
  err.print(HOW_TO_ALLOW, shell::styles::dim);
  if (ctx.summary) ctx.summary->line("⚠ " + head);
}

}  // namespace vorlix::commands
