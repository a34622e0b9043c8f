// Credentials in text about to leave the machine: found by a built-in rule set in one pass over the
// text, reported by rule name, line and byte range, and replaced by a marker that names the rule.
// The rules and what is never a finding are described in docs/secrets.md.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::secrets {

struct Finding {
  std::string rule;        // the rule's stable name shown to users, e.g. "aws-secret-key"
  std::size_t line = 0;    // 1-based line of the scanned text on which the value starts
  std::size_t offset = 0;  // byte offset of the value (the secret itself, not its key name) in the scanned text
  std::size_t length = 0;  // bytes of the value
};
struct RuleInfo {
  std::string_view name;
  std::string_view description;
};

// Every finding in `text`, ordered by offset, never overlapping. `path` (the file's repository path, or
// empty) may inform rules that depend on the kind of file (.env, Kubernetes YAML). A line holding the
// marker "vorlix:allow-secret" yields no finding. Thread-safe; bounded work per byte on any input.
std::vector<Finding> scan(std::string_view text, std::string_view path = {});
// `text` with each finding's value replaced by "[redacted: <rule>]"; the rest byte for byte.
std::string redact(std::string_view text, const std::vector<Finding>& findings);
// The built-in rules, in a stable order.
const std::vector<RuleInfo>& rules();

}  // namespace vorlix::secrets
