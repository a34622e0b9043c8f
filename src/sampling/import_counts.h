// How many import-like lines of other Python, TypeScript and JavaScript files mention each stem.
// Two methods give the same counts: one `git grep` per stem (the reference) and one pass over the
// files git would search (the default, fast on large trees).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sampling/sampler.h"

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

std::vector<std::int64_t> count_imports(const std::vector<StemGroup>& groups, const std::string& cwd,
                                        ImportCountMethod method);

}  // namespace vorlix::sampling
