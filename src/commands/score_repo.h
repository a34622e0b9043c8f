// `vorlix score-repo` and `vorlix eval code`: one operation under two names. It samples the target
// files and directories, sends one scoring request per batch of their contents, combines the
// answers of several batches and shows the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.h"
#include "support/json.h"

namespace vorlix::commands {

struct ScoreOptions {
  std::vector<std::string> targets;
  std::optional<std::string> project_id;
  std::string category = "TECHNICAL";
  bool recursive = true;
  bool dry_run = false;
  bool allow_secrets = false;
  std::optional<std::string> title;
  std::optional<std::string> description;
};

// Under which name the operation runs: only the old one prints the deprecation note.
enum class ScoreCommandName { eval_code, score_repo };

// The command (arguments, options, help) under the given name.
Command score_command(ScoreCommandName name);
Command score_repo_command();

int score_repo(const ScoreOptions& options, const Context& ctx, ScoreCommandName name);

// One successful scoring answer and its batch's token count.
using BatchResult = std::pair<support::Json, std::int64_t>;

// The evaluation an answer carries: `evaluation` when it is a non-empty object, else
// `data.evaluation` when that is; nullptr when there is none.
const support::Json* evaluation_of(const support::Json& answer);

// Several batches' answers made one: the five scores weighted by the batches' tokens (over all the
// successful batches) and rounded to 4 places, the rationales joined by " | ", set into the first
// answer. The last answer unchanged when none carries an evaluation.
support::Json aggregate_batch_results(const std::vector<BatchResult>& results);

}  // namespace vorlix::commands
