// Completion candidates that come from the domain rather than the parser: the repository's
// revisions, and the user's projects and contributions as the service lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "commands/completion_scripts.h"

namespace vorlix::app {

// How long a completion may wait for the service: a Tab must answer at once or not at all.
inline constexpr double SUGGESTION_TIMEOUT = 1.0;

// The name of the (always passing) check that marks an option of the parser tree with its kind, so
// that the completion walk finds it there; empty for Suggest::nothing.
std::string suggestion_tag(commands::Suggest kind);

// The start of the name of the (always passing) check that carries an option's offered values,
// "offered:{a,b}": a name rather than a description, which help would show.
inline constexpr std::string_view OFFERED_TAG = "offered:";

// Candidates of `kind` that start with `typed`, with a short description where there is one.
// Silent: any failure (no repository, no key, a service that is down or slow) gives none.
std::vector<commands::CompletionCandidate> suggest_values(commands::Suggest kind, const std::string& typed,
                                                          const support::Environment& env);

}  // namespace vorlix::app
