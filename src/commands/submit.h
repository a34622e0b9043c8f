// `vorlix submit`: local commits become contributions, and the service's evaluation of each commit
// is shown as it streams back. The plain endpoint's requests are commands/submit_plain.h, the
// streaming endpoint's lines commands/submit_stream.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands/command.h"

namespace vorlix::commands {

Command submit_command();

// The most commits sent through the streaming endpoint; more go to the plain one, whose answer
// carries no evaluation.
inline constexpr std::size_t STREAM_MAX_COMMITS = 10;

// What an interrupted submission says about the commits the service already holds.
std::string interrupted_message(const std::vector<std::string>& received);
// "<n> commit(s) already saved: <sha>, <sha>"; a long list only by its first and last commit, so
// that a range of thousands never makes a line of thousands of hashes (JSON carries them all).
std::string saved_message(const std::vector<std::string>& saved);
// The commits of a list as a line shows them: all of a short list, the ends of a long one.
std::string shown_commits(const std::vector<std::string>& shas);
// Lists up to this many commits in full.
inline constexpr std::size_t COMMITS_LISTED_IN_FULL = 10;

}  // namespace vorlix::commands
