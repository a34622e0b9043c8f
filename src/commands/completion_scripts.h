// Shell completion driven by the program itself. A shell loads a small script (printed for
// `_VORLIX_COMPLETE=<shell>_source`); on every Tab that script runs `vorlix` again with
// `_VORLIX_COMPLETE=<shell>_complete` and the words typed so far, and the program answers from its
// own parser tree: commands, options and the fixed choices of values, so completion can never
// drift from what the parser accepts.
//
// The exchange: arguments are the words after the program name up to and including the word being
// completed (the last argument, possibly empty). The answer's first line is "words" (candidates
// follow, one per line, already filtered by the typed prefix) or "files" (the shell completes file
// names). Candidate lines are "word" for bash, "word:description" for zsh (colons in the word
// escaped), "word<TAB>description" for fish.
#pragma once

#include <string>
#include <vector>

namespace vorlix::commands {

inline constexpr const char* COMPLETE_VARIABLE = "_VORLIX_COMPLETE";

struct CompletionCandidate {
  std::string word;
  std::string help;  // first line of the description; may be empty
};

struct CompletionAnswer {
  bool files = false;  // the shell should complete file names instead
  std::vector<CompletionCandidate> words;
};

// The completion script for "bash", "zsh" or "fish"; empty for another shell.
std::string completion_script(const std::string& shell);

// The answer text for one shell ("bash", "zsh", "fish").
std::string format_completion_answer(const CompletionAnswer& answer, const std::string& shell);

}  // namespace vorlix::commands
