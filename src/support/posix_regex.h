// POSIX extended regular expressions exactly as the C library runs them (regcomp/regexec), for
// answers that must agree with programs built on the same functions, and a cheap necessary
// condition on the text they can match.
#pragma once

#include <regex.h>

#include <langinfo.h>
#include <locale.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::support {

// Makes the character-type locale named by the environment (LC_ALL, LC_CTYPE, LANG; "C" when it
// names none or one that is not installed) current for this thread for the scope. Matching and
// compiling depend on it: "." spans a multibyte character only in a multibyte locale.
class ScopedEnvCtypeLocale {
 public:
  ScopedEnvCtypeLocale();
  ~ScopedEnvCtypeLocale();
  ScopedEnvCtypeLocale(const ScopedEnvCtypeLocale&) = delete;
  ScopedEnvCtypeLocale& operator=(const ScopedEnvCtypeLocale&) = delete;

  // The locale's character set as nl_langinfo names it ("ANSI_X3.4-1968" for "C", "UTF-8").
  const std::string& codeset() const { return codeset_; }
  bool utf8() const { return codeset_ == "UTF-8"; }

 private:
  std::string codeset_;
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};

// An extended expression compiled with REG_EXTENDED | REG_NEWLINE in the current locale.
class PosixEre {
 public:
  // nullopt when regcomp rejects the pattern.
  static std::optional<PosixEre> compile(const std::string& pattern);

  // Where the leftmost match in `text` begins, if there is one. `text` may hold NUL bytes
  // (REG_STARTEND); its ends are the ends of the subject for "^" and "$".
  std::optional<std::size_t> find(std::string_view text) const;
  bool search(std::string_view text) const { return find(text).has_value(); }

 private:
  struct Free {
    void operator()(regex_t* re) const;
  };
  PosixEre() = default;
  std::unique_ptr<regex_t, Free> re_;
};

// `text` as an extended expression that matches exactly it: every character with a meaning of its
// own gets a backslash. For text from outside (file names) that must never act as a pattern. A line
// break cannot be escaped; callers that split patterns at line breaks see it as before.
std::string escape_ere(std::string_view text);

// A condition on a text: every clause must hold, and a clause holds when at least one of its
// literals occurs in the text as a byte substring. No clauses: nothing is required.
using LiteralClauses = std::vector<std::vector<std::string>>;

// Literals that any text an extended expression matches must contain, for discarding text cheaply
// before the real match. Conservative: whatever is not understood requires nothing, so the clauses
// never reject a text the expression matches (they may accept texts it does not).
LiteralClauses required_literals(std::string_view pattern);
// The clauses of "a or b".
LiteralClauses either_of(const std::vector<LiteralClauses>& alternatives);
// Whether `text` satisfies the clauses.
bool satisfies(std::string_view text, const LiteralClauses& clauses);

}  // namespace vorlix::support
