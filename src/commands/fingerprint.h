// `vorlix fingerprint`: measure a repository (lines and files by extension and top directory,
// commits, contributors), show the figures and store them on the repository's project.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "commands/command.h"
#include "support/json.h"

namespace vorlix::commands {

Command fingerprint_command();

struct DirectoryFigures {
  std::string path;  // the first component below the walk's root, or "." for the root's own files
  long long lines = 0;
  long long files = 0;
};

// The fingerprint stats record: what the command shows and the body of the upload.
struct FingerprintStats {
  long long total_lines = 0;
  long long total_files = 0;
  long long total_commits = 0;
  long long total_contributors = 0;
  std::vector<std::pair<std::string, long long>> languages;  // extension → lines, first met first
  std::vector<DirectoryFigures> top_directories;             // most lines first, at most 20
  long long avg_file_size = 0;
  std::string fingerprinted_at;

  support::Json to_json() const;
};

// Walks `root` (this command's own extension and skip sets), reading every counted file once,
// block by block, and asks git for the commit and contributor counts of the repository around it.
// Never fails: unreadable files and directories are passed over, failing git counts are 0.
FingerprintStats analyze_repository(const std::string& root);

}  // namespace vorlix::commands
