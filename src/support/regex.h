// Regular expressions with Unicode semantics: `\w`, `\s`, `\d` and case folding work on code points,
// not bytes, which is what users' source text needs. Compile a pattern once (a function-local static
// is the usual place) and reuse it; a compiled Regex may be shared between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::support {

struct RegexMatch {
  // groups[0] is the whole match; a group that took no part in the match is empty.
  std::vector<std::string> groups;
  std::size_t position = 0;  // byte offset of the match in the subject
  const std::string& operator[](std::size_t i) const { return groups[i]; }
};

class Regex {
 public:
  // Throws std::invalid_argument naming the pattern and the compiler's complaint.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The leftmost match in `subject` (UTF-8; invalid sequences never match anything but do no harm).
  std::optional<RegexMatch> search(std::string_view subject) const;

 private:
  void* code_;  // pcre2_code_8, kept out of the header
};

}  // namespace vorlix::support
