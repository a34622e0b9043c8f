#include "sampling/import_counts.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "git/git.h"
#include "git/grep.h"
#include "logging/log.h"
#include "support/files.h"
#include "support/literal_set.h"
#include "support/posix_regex.h"
#include "support/text.h"
#include "support/utf8.h"
#include "sys/interrupt.h"

namespace vorlix::sampling {

namespace {

// The files grep searches: Python, TypeScript and JavaScript, as pathspecs relative to where it runs.
const std::vector<std::string> SEARCHED_PATHSPECS = {"*.py", "*.ts", "*.tsx", "*.js", "*.jsx"};

std::optional<std::int64_t> parse_count(std::string_view text) {
  const std::string s = support::strip(text);
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> grep_args(const std::string& pattern) {
  // Colour and top-relative names are display settings a user may have configured for grep; either
  // would turn the "<path>:<count>" lines read below into something else.
  std::vector<std::string> args = {"grep", "--no-color", "--no-full-name", "-c", "-E", pattern, "--"};
  args.insert(args.end(), SEARCHED_PATHSPECS.begin(), SEARCHED_PATHSPECS.end());
  return args;
}

// ---- which files grep searches -----------------------------------------------------------------

// git's own configuration that changes which files `git grep` searches.
struct GrepSettings {
  bool recurse_submodules = false;    // submodule.recurse
  bool fallback_to_no_index = false;  // grep.fallbackToNoIndex, outside a repository
};

GrepSettings read_grep_settings(const std::string& cwd) {
  GrepSettings settings;
  std::string out;
  try {
    out = git::run_git_raw(
        {"config", "-z", "--type=bool", "--get-regexp", "^(submodule\\.recurse|grep\\.fallbacktonoindex)$"}, cwd);
  } catch (const git::GitError&) {
    return settings;  // neither is set
  }
  for (const auto& record : support::split(out, std::string_view("\0", 1))) {
    const auto nl = record.find('\n');
    if (nl == std::string::npos) continue;
    const bool on = record.substr(nl + 1) == "true";
    const std::string key = record.substr(0, nl);
    if (key == "submodule.recurse") settings.recurse_submodules = on;
    if (key == "grep.fallbacktonoindex") settings.fallback_to_no_index = on;
  }
  return settings;
}

struct SearchedFile {
  std::string name;       // relative to where git runs, as the file system knows it
  std::string index_oid;  // set when git searches the index copy instead of the working tree
};

// The files `git grep` searches in `cwd`, in the order it prints them; nullopt when git fails
// (outside a repository, for example). grep walks the index: it passes over entries outside the
// sparse checkout and anything but regular files (links, submodules), searches each conflicted path
// once, and takes the index copy of a file marked assume-unchanged.
std::optional<std::vector<SearchedFile>> list_searched_files(const std::string& cwd, const GrepSettings& settings) {
  std::vector<std::string> args = {"ls-files", "-z", "--stage", "-v"};
  if (settings.recurse_submodules) args.emplace_back("--recurse-submodules");
  args.emplace_back("--");
  args.insert(args.end(), SEARCHED_PATHSPECS.begin(), SEARCHED_PATHSPECS.end());
  std::string out;
  try {
    out = git::run_git_raw(args, cwd);
  } catch (const git::GitError&) {
    return std::nullopt;
  }
  struct Entry {
    char tag;
    std::string mode, oid, stage, name;
  };
  std::vector<Entry> entries;
  for (const auto& record : support::split(out, std::string_view("\0", 1))) {
    // "<tag> <mode> <oid> <stage>\t<name>"; the tag is lower-case for assume-unchanged entries.
    const auto tab = record.find('\t');
    if (tab == std::string::npos || record.size() < 2) continue;
    const auto fields = support::split(record.substr(2, tab - 2), " ");
    if (fields.size() != 3) continue;
    entries.push_back({record[0], fields[0], fields[1], fields[2], record.substr(tab + 1)});
  }
  std::vector<SearchedFile> files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const bool skip_worktree = e.tag == 'S' || e.tag == 's';
    const bool assume_unchanged = e.tag >= 'a' && e.tag <= 'z';
    const bool conflicted = e.stage != "0";
    if (skip_worktree || !support::starts_with(e.mode, "100")) continue;
    if (assume_unchanged) {
      if (conflicted) continue;
      files.push_back({e.name, e.oid});
    } else {
      files.push_back({e.name, {}});
    }
    if (conflicted) {
      while (i + 1 < entries.size() && entries[i + 1].name == e.name) ++i;
    }
  }
  return files;
}

// Object contents by id, read with one `git cat-file --batch`; nullopt when one is missing (an
// assume-unchanged file inside a submodule, whose objects live elsewhere).
std::optional<std::unordered_map<std::string, std::string>> read_objects(const std::vector<std::string>& oids,
                                                                         const std::string& cwd) {
  std::unordered_map<std::string, std::string> objects;
  if (oids.empty()) return objects;
  std::string input;
  for (const auto& oid : oids) input += oid + "\n";
  std::string out;
  try {
    out = git::run_git_raw({"cat-file", "--batch"}, cwd, input);
  } catch (const git::GitError&) {
    return std::nullopt;
  }
  std::size_t pos = 0;
  for (const auto& oid : oids) {
    const auto nl = out.find('\n', pos);
    if (nl == std::string::npos) return std::nullopt;
    const auto header = support::split(out.substr(pos, nl - pos), " ");  // "<oid> blob <size>"
    if (header.size() != 3 || header[1] != "blob") return std::nullopt;
    std::size_t size = 0;
    const auto [ptr, ec] = std::from_chars(header[2].data(), header[2].data() + header[2].size(), size);
    if (ec != std::errc() || nl + 1 + size > out.size()) return std::nullopt;
    objects[oid] = out.substr(nl + 1, size);
    pos = nl + 1 + size + 1;
  }
  return objects;
}

// ---- matching as grep does ----------------------------------------------------------------------

bool is_fixed_text(std::string_view piece) { return piece.find_first_of("*?[\\$()+.^{|") == std::string_view::npos; }

// Which stems a line may match, from the literals found in it: each stem is filed under the
// literals of its most selective clause, and its other clauses are checked before the real match.
class Prefilter {
 public:
  explicit Prefilter(const std::vector<ImportLineMatcher>& matchers) {
    std::unordered_map<std::string, std::int32_t> id_of;
    std::vector<std::string> literals;
    const auto intern = [&](const std::string& lit) {
      auto [it, added] = id_of.try_emplace(lit, static_cast<std::int32_t>(literals.size()));
      if (added) literals.push_back(lit);
      return it->second;
    };
    clause_ids_.resize(matchers.size());
    for (std::size_t g = 0; g < matchers.size(); ++g) {
      const ImportLineMatcher& m = matchers[g];
      if (!m.valid()) continue;
      const auto& clauses = m.clauses();
      if (clauses.empty()) {
        unfiltered_.push_back(g);
        continue;
      }
      std::size_t anchor = 0;
      std::size_t anchor_score = 0;
      for (std::size_t c = 0; c < clauses.size(); ++c) {
        std::size_t score = SIZE_MAX;
        for (const auto& lit : clauses[c]) score = std::min(score, lit.size());
        if (c == 0 || score > anchor_score || (score == anchor_score && clauses[c].size() < clauses[anchor].size())) {
          anchor = c;
          anchor_score = score;
        }
      }
      for (const auto& clause : clauses) {
        std::vector<std::int32_t> ids;
        for (const auto& lit : clause) ids.push_back(intern(lit));
        clause_ids_[g].push_back(std::move(ids));
      }
      filed_under_.resize(literals.size());
      for (const std::int32_t id : clause_ids_[g][anchor]) filed_under_[static_cast<std::size_t>(id)].push_back(g);
    }
    filed_under_.resize(literals.size());
    set_.emplace(literals);
    seen_in_line_.assign(literals.size(), 0);
    checked_in_line_.assign(matchers.size(), 0);
  }

  // Calls `candidate(g)` once for every stem whose clauses the line satisfies.
  template <typename Candidate>
  void candidates(std::string_view line, Candidate&& candidate) {
    ++line_;
    found_.clear();
    set_->scan(line, [&](std::int32_t id) {
      auto& seen = seen_in_line_[static_cast<std::size_t>(id)];
      if (seen != line_) found_.push_back(id);
      seen = line_;
    });
    for (const std::size_t g : unfiltered_) candidate(g);
    for (const std::int32_t id : found_) {
      for (const std::size_t g : filed_under_[static_cast<std::size_t>(id)]) {
        if (checked_in_line_[g] == line_) continue;
        checked_in_line_[g] = line_;
        if (satisfied(g)) candidate(g);
      }
    }
  }

 private:
  bool satisfied(std::size_t g) const {
    return std::all_of(clause_ids_[g].begin(), clause_ids_[g].end(), [&](const auto& clause) {
      return std::any_of(clause.begin(), clause.end(),
                         [&](std::int32_t id) { return seen_in_line_[static_cast<std::size_t>(id)] == line_; });
    });
  }

  std::optional<support::LiteralSet> set_;
  std::vector<std::vector<std::vector<std::int32_t>>> clause_ids_;
  std::vector<std::vector<std::size_t>> filed_under_;
  std::vector<std::size_t> unfiltered_;
  std::vector<std::uint64_t> seen_in_line_;
  std::vector<std::uint64_t> checked_in_line_;
  std::vector<std::int32_t> found_;
  std::uint64_t line_ = 0;
};

}  // namespace

ImportLineMatcher::ImportLineMatcher(std::string_view stem, const support::ScopedEnvCtypeLocale& locale) {
  const std::string pattern = import_pattern(stem);
  std::vector<support::LiteralClauses> alternatives;
  // git splits a pattern at line breaks into patterns of their own and matches a line when any of
  // them does; a piece without a regex-special character is searched as a plain string.
  for (std::string& text : support::split(pattern, "\n")) {
    Piece piece;
    if (is_fixed_text(text)) {
      piece.fixed = text;
    } else {
      piece.ere = support::PosixEre::compile(text);
      if (!piece.ere) {
        valid_ = false;
        return;
      }
    }
    if (piece.ere) {
      alternatives.push_back(support::required_literals(text));
    } else if (piece.fixed.empty()) {
      alternatives.emplace_back();
    } else {
      alternatives.push_back({{piece.fixed}});
    }
    pieces_.push_back(std::move(piece));
  }
  clauses_ = support::either_of(alternatives);
  utf8_ = locale.utf8();
  // The stem enters the pattern escaped, so it is literal text throughout (a line break excepted:
  // git splits the pattern there).
  const bool one_line = std::string_view(stem).find('\n') == std::string_view::npos;
  plain_ =
      (utf8_ || locale.codeset() == "ANSI_X3.4-1968") && valid_ && one_line && (!utf8_ || support::is_valid_utf8(stem));
  if (plain_) stem_ = stem;
}

std::optional<std::size_t> ImportLineMatcher::stem_end(std::string_view line, std::size_t from) const {
  if (from > line.size()) return std::nullopt;
  const auto at = line.find(stem_, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at + stem_.size();
}

bool ImportLine::plain(bool utf8) const {
  if (plain_ < 0)
    plain_ = text_.find('\0') == std::string_view::npos && (!utf8 || support::is_valid_utf8(text_)) ? 1 : 0;
  return plain_ > 0;
}

void ImportLine::find_leads() const {
  if (leads_found_) return;
  leads_found_ = true;
  first_import_ = text_.find("import");
  first_require_ = text_.find("require");
  first_from_ = text_.find("from");
  last_import_ = text_.rfind("import");
}

bool ImportLineMatcher::matches(const ImportLine& line) const {
  if (plain_ && line.plain(utf8_)) {
    // "." matches any character but NUL and a line break, so with neither in the line and every
    // byte sequence a character, "a.*b" means "b starts where a ends or later". Matches of the
    // literal stem end in the order they start, so the earliest lead word and the earliest stem
    // after it leave the most room for what must follow.
    const std::string_view text = line.text();
    constexpr auto NONE = std::string_view::npos;
    std::size_t after_lead = NONE;
    if (line.first_import() != NONE) after_lead = line.first_import() + 6;
    if (line.first_require() != NONE) after_lead = std::min(after_lead, line.first_require() + 7);
    if (after_lead != NONE && stem_end(text, after_lead)) return true;
    if (line.first_from() == NONE || line.last_import() == NONE) return false;
    const auto end = stem_end(text, line.first_from() + 4);
    return end && line.last_import() >= *end;
  }
  return std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return find(p, line.text()).has_value(); });
}

std::optional<std::size_t> ImportLineMatcher::find(const Piece& piece, std::string_view text) const {
  if (piece.ere) return piece.ere->find(text);
  const auto at = text.find(piece.fixed);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

ImportCountMethod import_count_method_from(const support::Environment& env) {
  const std::string chosen = env.raw("VORLIX_IMPORT_COUNT").value_or("");
  if (chosen == "per-stem") return ImportCountMethod::PER_STEM;
  if (chosen == "whole-file") return ImportCountMethod::WHOLE_FILE;
  return ImportCountMethod::SINGLE_PASS;
}

std::string import_pattern(std::string_view stem) {
  // A file name is text, never a pattern: one like "()+++++.py" would otherwise compile to an
  // expression that takes exponential time.
  const std::string s = support::escape_ere(stem);
  return "from.*" + s + ".*import|import.*" + s + "|require.*" + s;
}

std::int64_t count_foreign_importers(const std::string& grep_output, const StemGroup& group) {
  std::unordered_set<std::string_view> own;
  for (const auto& f : group.files) own.insert(f->path);
  std::int64_t count = 0;
  for (const auto& line : support::split(grep_output, "\n")) {
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    if (own.count(std::string_view(line).substr(0, colon))) continue;
    if (const auto n = parse_count(std::string_view(line).substr(colon + 1))) count += *n;
  }
  return count;
}

std::vector<std::int64_t> count_imports_per_stem(const std::vector<StemGroup>& groups, const std::string& cwd) {
  std::vector<std::int64_t> counts;
  counts.reserve(groups.size());
  for (const auto& group : groups) {
    // The stem goes into the pattern escaped; a pattern that is still not valid makes git fail,
    // which counts as no importers.
    try {
      counts.push_back(count_foreign_importers(git::run_git(grep_args(import_pattern(group.stem)), cwd), group));
    } catch (const git::GitError&) {
      counts.push_back(0);
    }
  }
  return counts;
}

std::vector<std::int64_t> count_imports_whole_file(const std::vector<StemGroup>& groups, const std::string& cwd) {
  std::vector<std::int64_t> counts(groups.size(), 0);
  if (groups.empty()) return counts;
  const GrepSettings settings = read_grep_settings(cwd);
  const auto files = list_searched_files(cwd, settings);
  if (!files) {
    // Outside a repository grep fails, unless configured to search the directory instead.
    if (settings.fallback_to_no_index) return count_imports_per_stem(groups, cwd);
    return counts;
  }
  std::vector<std::string> oids;
  for (const auto& f : *files) {
    if (!f.index_oid.empty()) oids.push_back(f.index_oid);
  }
  const auto objects = read_objects(oids, cwd);
  if (!objects) {
    logging::logger().debug("import counts: index copies unreadable, counting per stem");
    return count_imports_per_stem(groups, cwd);
  }

  // The locale git matches in is the one its environment names, which is ours.
  const support::ScopedEnvCtypeLocale locale;
  std::vector<ImportLineMatcher> matchers;
  matchers.reserve(groups.size());
  for (const auto& group : groups) matchers.emplace_back(group.stem, locale);
  Prefilter prefilter(matchers);

  // What `git grep -c` would print for each stem: "<name>:<count>" for each file with a match.
  std::vector<std::string> outputs(groups.size());
  std::vector<std::int64_t> in_file(groups.size(), 0);
  std::vector<std::size_t> touched;
  const std::string dir = cwd.empty() ? "." : cwd;
  for (const auto& file : *files) {
    sys::throw_if_pending();
    std::optional<std::string> read;
    const std::string* content = nullptr;
    if (!file.index_oid.empty()) {
      content = &objects->at(file.index_oid);
    } else {
      // grep passes over what it cannot read, and over anything but a regular file (a link included).
      read = support::read_regular_file(dir + "/" + file.name, false);
      if (!read) continue;
      content = &*read;
    }
    const std::string_view text = *content;
    touched.clear();
    const auto hit = [&](std::size_t g) {
      if (in_file[g]++ == 0) touched.push_back(g);
    };
    for (std::size_t bol = 0; bol < text.size();) {
      std::size_t eol = text.find('\n', bol);
      if (eol == std::string_view::npos) eol = text.size();
      const ImportLine line(text.substr(bol, eol - bol));
      prefilter.candidates(line.text(), [&](std::size_t g) {
        if (matchers[g].matches(line)) hit(g);
      });
      bol = eol + 1;
    }
    const std::string name = git::quote_path(file.name);
    for (const std::size_t g : touched) {
      outputs[g] += name + ":" + std::to_string(in_file[g]) + "\n";
      in_file[g] = 0;
    }
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!outputs[g].empty()) counts[g] = count_foreign_importers(git::decode_output(outputs[g]), groups[g]);
  }
  return counts;
}

std::vector<std::int64_t> count_imports_single_pass(const std::vector<StemGroup>& groups, const std::string& cwd) {
  std::vector<std::int64_t> counts(groups.size(), 0);
  // git splits a pattern at its line breaks into patterns of their own, and a line that matches
  // such a piece need not hold the stem: those stems are left to git.
  std::vector<StemGroup> by_git;
  std::vector<std::size_t> by_git_at, here_at;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].stem.find('\n') == std::string::npos) {
      here_at.push_back(g);
    } else {
      by_git.push_back(groups[g]);
      by_git_at.push_back(g);
    }
  }
  const auto alone = count_imports_per_stem(by_git, cwd);
  for (std::size_t k = 0; k < alone.size(); ++k) counts[by_git_at[k]] = alone[k];
  if (here_at.empty()) return counts;

  // git matches in the character-type locale of the environment; so do we.
  const support::ScopedEnvCtypeLocale locale;
  std::vector<ImportLineMatcher> matchers;
  matchers.reserve(here_at.size());
  for (const std::size_t g : here_at) matchers.emplace_back(groups[g].stem, locale);
  Prefilter prefilter(matchers);

  // Every line the expression matches holds "import" or "require" (and the stem, which the
  // prefilter finds): printed by one fixed-string grep over the files git itself chooses, with
  // their names as they are (-z) and binary files' lines too (-a). What `git grep -c` would print
  // for each stem, "<name>:<count>" per file with a match, is rebuilt from those lines.
  std::vector<std::string> args = {
      "grep", "-F",     "-z", "-a",      "--no-color", "--no-full-name", "--no-line-number", "--no-column",
      "-e",   "import", "-e", "require", "--"};
  args.insert(args.end(), SEARCHED_PATHSPECS.begin(), SEARCHED_PATHSPECS.end());
  std::vector<std::string> outputs(here_at.size());
  std::vector<std::int64_t> in_file(here_at.size(), 0);
  std::vector<std::size_t> touched;
  std::string file;
  const auto end_of_file = [&] {
    if (touched.empty()) return;
    const std::string name = git::quote_path(file);
    for (const std::size_t k : touched) {
      outputs[k] += name + ":" + std::to_string(in_file[k]) + "\n";
      in_file[k] = 0;
    }
    touched.clear();
  };
  const auto record = [&](std::string_view name, std::string_view text) {
    // git prints the lines of one file together.
    if (name != file) {
      end_of_file();
      file = name;
    }
    const ImportLine line(text);
    prefilter.candidates(line.text(), [&](std::size_t k) {
      if (matchers[k].matches(line) && in_file[k]++ == 0) touched.push_back(k);
    });
  };
  try {
    git::StartedGit grep(args, cwd);
    git::read_grep_records(grep, record);
  } catch (const git::GitError&) {
    // A grep that fails (outside a repository, for example) fails for every stem alike.
    sys::throw_if_pending();
    return counts;
  }
  sys::throw_if_pending();
  end_of_file();
  for (std::size_t k = 0; k < here_at.size(); ++k) {
    const std::size_t g = here_at[k];
    if (!outputs[k].empty()) counts[g] = count_foreign_importers(git::decode_output(outputs[k]), groups[g]);
  }
  return counts;
}

std::vector<std::int64_t> count_imports(const std::vector<StemGroup>& groups, const std::string& cwd,
                                        ImportCountMethod method) {
  switch (method) {
    case ImportCountMethod::PER_STEM: return count_imports_per_stem(groups, cwd);
    case ImportCountMethod::WHOLE_FILE: return count_imports_whole_file(groups, cwd);
    case ImportCountMethod::SINGLE_PASS: break;
  }
  return count_imports_single_pass(groups, cwd);
}

}  // namespace vorlix::sampling
