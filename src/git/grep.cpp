/*
 * Cuts a stream of git grep output into name and line pairs, keeping an unfinished record in the
 * buffer until later chunks complete it.
 */
#include "git/grep.h"

#include <algorithm>

namespace vorlix::git {

void GrepRecords::feed(std::string_view chunk) {
  buffer_.append(chunk);
  std::size_t pos = 0;
  for (;;) {
    const auto nul = buffer_.find('\0', pos);
    if (nul == std::string::npos) break;
    const auto eol = buffer_.find('\n', std::max(nul + 1, scanned_));
    if (eol == std::string::npos) {
      scanned_ = buffer_.size();
      break;
    }
    const std::string_view all(buffer_);
    // Both views point into buffer_ and are invalid after the erase below, so a sink that keeps
    // them must copy.
    sink_(all.substr(pos, nul - pos), all.substr(nul + 1, eol - nul - 1));
    pos = eol + 1;
    scanned_ = 0;
  }
  buffer_.erase(0, pos);
  // Positions shift with the erase: with 8 bytes searched and 4 of them erased, the next search
  // resumes at 4.
  if (scanned_ > 0) scanned_ -= pos;
}

bool read_grep_records(StartedGit& grep, const GrepRecords::Sink& sink) {
  GrepRecords records(sink);
  try {
    grep.read([&](std::string_view chunk) { records.feed(chunk); });
  } catch (const GitError& e) {
    // git grep ends with status 1 and says nothing when no line matched.
    if (e.status() != 0 && e.git_message().empty()) return false;
    throw;
  }
  return true;
}

}  // namespace vorlix::git
