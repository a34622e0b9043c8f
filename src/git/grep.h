// Reading `git grep -z` output that prints file names and lines, which the searches that match
// git's lines in this process (caller search, import counting) start from.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "git/git.h"

namespace vorlix::git {

// The records of `git grep -z` with file names and lines, "<name>\0<line>\n", handed over one at a
// time as the output arrives. A name cannot hold a NUL and a line cannot hold a line feed, so the
// first NUL ends the name and the next line feed the line, whatever bytes either holds.
class GrepRecords {
 public:
  using Sink = std::function<void(std::string_view name, std::string_view line)>;
  explicit GrepRecords(Sink sink) : sink_(std::move(sink)) {}
  void feed(std::string_view chunk);

 private:
  Sink sink_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // where the search for the current line's end goes on
};

// Reads a started `git grep -z` (names and lines) into `sink`, record by record. false when git
// found nothing, which it reports by failing without a word; GitError for any other failure.
bool read_grep_records(StartedGit& grep, const GrepRecords::Sink& sink);

}  // namespace vorlix::git
