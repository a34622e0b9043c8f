// How many import-like lines of other Python, TypeScript and JavaScript files mention each stem.
// Three methods give the same counts: one fixed-string `git grep` whose lines are matched here (the
// default), and, kept for benchmarks and identity tests, one `git grep` per stem (the original
// method) and one read of every file git would search (the method before the default).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sampling/sampler.h"
#include "support/posix_regex.h"

namespace vorlix::sampling {

// "from.*<stem>.*import|import.*<stem>|require.*<stem>", the stem escaped (support::escape_ere),
// so that a file name is always literal text.
std::string import_pattern(std::string_view stem);

// The sum of the counts in `git grep -c` output (as run_git returns it, or as the other methods
// rebuild it) over the files that are not members of the group; lines without a ":" or without a
// number are passed over.
std::int64_t count_foreign_importers(const std::string& grep_output, const StemGroup& group);

// One `git grep -c -E` per group, run in `cwd`. A failed grep (which includes "nothing matched")
// counts 0.
std::vector<std::int64_t> count_imports_per_stem(const std::vector<StemGroup>& groups, const std::string& cwd);

// The same counts from one `git grep -F -z -a` for the lines holding "import" or "require" (which
// every matching line holds): those lines are matched with ImportLineMatcher, after a literal
// prefilter, in the locale git runs in, and the output grep would print is rebuilt and read like the
// real one. A stem holding a line break is counted by git alone, as count_imports_per_stem does.
std::vector<std::int64_t> count_imports_single_pass(const std::vector<StemGroup>& groups, const std::string& cwd);

// The same counts from one listing of the files that grep would search (`git ls-files` with grep's
// rules for links, sparse entries, conflicts and assume-unchanged files) and one read of each,
// matched as count_imports_single_pass matches its lines.
std::vector<std::int64_t> count_imports_whole_file(const std::vector<StemGroup>& groups, const std::string& cwd);

// One line of a file (without its line break) and what every stem's matching asks of it, found
// once however many stems look at the line.
class ImportLine {
 public:
  explicit ImportLine(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }
  // No NUL byte, and valid UTF-8 when `utf8`: every byte sequence is a character.
  bool plain(bool utf8) const;
  // Where the first "import", "require" and "from" begin and the last "import" begins (npos: none).
  std::size_t first_import() const { return find_leads(), first_import_; }
  std::size_t first_require() const { return find_leads(), first_require_; }
  std::size_t first_from() const { return find_leads(), first_from_; }
  std::size_t last_import() const { return find_leads(), last_import_; }

 private:
  void find_leads() const;
  std::string_view text_;
  mutable signed char plain_ = -1;
  mutable bool leads_found_ = false;
  mutable std::size_t first_import_ = 0, first_require_ = 0, first_from_ = 0, last_import_ = 0;
};

// Whether one line (without its line break) is an import-like line for a stem, exactly as
// `git grep -E` decides it in the locale that is current when the matcher is built and used.
class ImportLineMatcher {
 public:
  // Built and used while `locale` is current. The stem enters the pattern escaped, as literal text;
  // in the "C" and UTF-8 locales it is matched by ordered searches where that is provably the
  // same as the expression; everything else goes through the C library's expression.
  ImportLineMatcher(std::string_view stem, const support::ScopedEnvCtypeLocale& locale);
  ImportLineMatcher(ImportLineMatcher&&) = default;

  // false: grep refuses the pattern, so the stem counts 0.
  bool valid() const { return valid_; }
  // Literals a matching line must hold (support::required_literals of the whole pattern).
  const support::LiteralClauses& clauses() const { return clauses_; }

  // The escaped stem leaves the pattern without buffer anchors, so matching line by line counts
  // what grep's look-ahead over a whole file counts.
  bool matches(const ImportLine& line) const;
  bool matches(std::string_view line) const { return matches(ImportLine(line)); }

 private:
  struct Piece {
    std::optional<support::PosixEre> ere;
    std::string fixed;
  };
  std::optional<std::size_t> find(const Piece& piece, std::string_view text) const;
  // Where the earliest occurrence of the stem starting at or after `from` ends.
  std::optional<std::size_t> stem_end(std::string_view line, std::size_t from) const;

  std::vector<Piece> pieces_;
  support::LiteralClauses clauses_;
  // The stem, the one literal part of the ordered searches, when they apply.
  std::string stem_;
  bool plain_ = false;
  bool utf8_ = false;
  bool valid_ = true;
};

std::vector<std::int64_t> count_imports(const std::vector<StemGroup>& groups, const std::string& cwd,
                                        ImportCountMethod method);

}  // namespace vorlix::sampling
