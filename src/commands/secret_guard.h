// The credential guard of the commands that send repository text: every sampled file, diff,
// related file and commit message passes through it on its way into a request body. A sampled file
// with a finding stays home whole; a commit's texts go with each value replaced by a marker naming
// its rule. Findings are kept as places (path, line, rule, commit), never as values, so nothing the
// guard reports can leak what it found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "git/history.h"
#include "support/json.h"

namespace vorlix::commands {

inline constexpr const char* ALLOW_SECRETS_HELP = "Send everything as it is, without checking it for credentials";
// Lines of the warning that name a finding; the rest are counted.
inline constexpr std::size_t SHOWN_FINDINGS = 20;

struct SecretFinding {
  std::string path;  // the repository path; empty for a commit message
  std::size_t line = 0;
  std::string rule;
  std::string commit;  // the commit's short hash; empty for a file of the working tree

  // path (null for a message), line, rule, commit (null for a file of the working tree).
  support::Json to_json() const;
  // "path:line  rule", the commit's short hash in front when there is one.
  std::string shown() const;
};

class SecretGuard {
 public:
  // `allowed`: --allow-secrets, the user's choice to send everything unchecked for this run.
  explicit SecretGuard(bool allowed) : allowed_(allowed) {}

  bool allowed() const { return allowed_; }
  // A sampled file: true when it holds a finding and must stay home.
  bool holds_back(const std::string& path, const std::string& content);
  // A commit about to be sent: its message, diff and related files with each finding's value
  // replaced by "[redacted: <rule>]". Returns the findings made in it.
  std::vector<SecretFinding> redact(git::CommitRecord& commit);

  const std::vector<SecretFinding>& findings() const { return findings_; }
  std::size_t files_held_back() const { return files_held_back_; }
  support::Json findings_json() const;

  // Says once what the guard did, on standard error in every output mode (standard output keeps
  // its results): a block with the count and the places when there were findings, one line when
  // the user turned it off, nothing otherwise; and the same in one line of the CI summary.
  // `dry_run`: nothing is sent, so the block says what would be held back or redacted.
  void report(const Context& ctx, bool dry_run);

 private:
  void scan_text(std::string& text, std::string_view path, const std::string& commit, std::vector<SecretFinding>& found,
                 bool is_diff);

  bool allowed_;
  bool reported_ = false;
  std::vector<SecretFinding> findings_;
  std::size_t files_held_back_ = 0;
};

}  // namespace vorlix::commands
