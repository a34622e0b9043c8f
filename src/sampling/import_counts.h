// How many import-like lines of other Python, TypeScript and JavaScript files mention each stem.
// Two methods give the same counts: one `git grep` per stem (the original method, kept for benchmarks and identity tests) and one pass over the
// files git would search (the default, fast on large trees).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sampling/sampler.h"
#include "support/posix_regex.h"

namespace vorlix::sampling {

// "from.*<stem>.*import|import.*<stem>|require.*<stem>", the stem inserted verbatim.
std::string import_pattern(std::string_view stem);

// The sum of the counts in `git grep -c` output (as run_git returns it) over the files that are
// not members of the group; lines without a ":" or without a number are passed over.
std::int64_t count_foreign_importers(const std::string& grep_output, const StemGroup& group);

// One `git grep -c -E` per group, run in `cwd`. A failed grep (which includes "nothing matched",
// and a stem that makes the pattern invalid) counts 0.
std::vector<std::int64_t> count_imports_per_stem(const std::vector<StemGroup>& groups, const std::string& cwd);

// The same counts from one listing of the files that grep would search and one read of each:
// lines are matched with the C library's extended expressions in the locale git runs in, after
// a literal prefilter; the output grep would print is rebuilt and read like the real one.
std::vector<std::int64_t> count_imports_single_pass(const std::vector<StemGroup>& groups, const std::string& cwd);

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
  // The pattern uses "\`" or "\'", which anchor at the ends of all that is searched; such a
  // pattern must be run over whole files with count_in() rather than line by line.
  bool needs_whole_file() const { return buffer_anchors_; }

  bool matches(const ImportLine& line) const;
  bool matches(std::string_view line) const { return matches(ImportLine(line)); }
  // How many lines of a file's content grep counts, by grep's own loop: find the earliest match in
  // the rest of the file, test the line it starts in alone, go on after that line.
  std::int64_t count_in(std::string_view content) const;

 private:
  struct Piece {
    std::optional<support::PosixEre> ere;
    std::string fixed;
  };
  std::optional<std::size_t> find(const Piece& piece, std::string_view text) const;
  // Where the earliest match of the dotted stem starting at or after `from` ends.
  std::optional<std::size_t> dotted_stem_end(std::string_view line, std::size_t from) const;
  std::optional<std::size_t> dotted_stem_at(std::string_view line, std::size_t at) const;

  std::vector<Piece> pieces_;
  support::LiteralClauses clauses_;
  // The stem as the one literal part of the ordered searches, when they apply.
  std::vector<std::string> dotted_stem_;
  bool plain_ = false;
  bool utf8_ = false;
  bool valid_ = true;
  bool buffer_anchors_ = false;
};

std::vector<std::int64_t> count_imports(const std::vector<StemGroup>& groups, const std::string& cwd,
                                        ImportCountMethod method);

}  // namespace vorlix::sampling
