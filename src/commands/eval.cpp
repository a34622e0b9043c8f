/*
 * Builds the `eval` command group out of its three subcommands and supplies the
 * character-by-character test for the UUID shape of a contribution id.
 */
#include "commands/eval.h"

#include <cctype>

#include "commands/eval_code.h"
#include "commands/eval_contribution.h"
#include "commands/eval_repo.h"

namespace vorlix::commands {

bool is_uuid(std::string_view text) {
  static constexpr std::size_t DASHES[] = {8, 13, 18, 23};
  // Thirty-two hex digits and four dashes make 36 characters, so braces or surrounding spaces fail
  // here.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_here = i == DASHES[0] || i == DASHES[1] || i == DASHES[2] || i == DASHES[3];
    // The cast is needed because isxdigit is undefined for a negative char, which a non-ASCII byte
    // can be.
    if (dash_here ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

Command eval_command() {
  return Command{
      .name = "eval",
      .help = "Evaluate code, repos, or contributions.",
      .group = GROUP_EVALUATE,
      .footer =
          "A contribution id alone stands for `eval contribution <id>`.\n"
          "\n"
          "Examples:\n"
          "  vorlix eval 3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b\n"
          "  vorlix eval code src/\n"
          "  vorlix eval repo https://example.com/acme/widgets.git\n",
      .subcommands = {eval_contribution_command(), eval_code_command(), eval_repo_command()},
  };
}

}  // namespace vorlix::commands
