#include "commands/eval.h"

#include <cctype>

#include "commands/eval_code.h"
#include "commands/eval_contribution.h"
#include "commands/eval_repo.h"

namespace vorlix::commands {

namespace {

const CLI::App* child_named(const CLI::App& parent, std::string_view name) {
  for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; }))
    if (sub->check_name(std::string(name))) return sub;
  return nullptr;
}

bool takes_value(const CLI::Option* option) { return option != nullptr && option->get_items_expected_min() > 0; }

// Where the command name stands among the arguments: the first one that is neither a global option
// nor the value of one. npos when there is none (or "--" ends the options first).
std::size_t command_position(const CLI::App& root, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return std::string::npos;
    if (arg.size() < 2 || arg[0] != '-') return i;
    if (arg[1] == '-') {
      if (arg.find('=') == std::string::npos && takes_value(root.get_option_no_throw(arg))) ++i;
      continue;
    }
    // A cluster of short options ("-v", "-ojson", "-vo json"): the first one that takes a value
    // takes the rest of the cluster, or the next argument when nothing of the cluster is left.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      if (takes_value(root.get_option_no_throw(std::string("-") + arg[k]))) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return std::string::npos;
}

}  // namespace

bool is_uuid(std::string_view text) {
  static constexpr std::size_t DASHES[] = {8, 13, 18, 23};
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_here = i == DASHES[0] || i == DASHES[1] || i == DASHES[2] || i == DASHES[3];
    if (dash_here ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::vector<std::string> rewrite_eval_shorthand(const CLI::App& root, std::vector<std::string> args) {
  const std::size_t at = command_position(root, args);
  if (at == std::string::npos || at + 1 >= args.size()) return args;
  const CLI::App* group = child_named(root, args[at]);
  if (group == nullptr || group->get_name() != "eval") return args;
  const std::string& first = args[at + 1];
  if (!is_uuid(first) || child_named(*group, first) != nullptr) return args;
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(at + 1), "contribution");
  return args;
}

void register_eval(CLI::App& root, app::CommandTable& table) {
  CLI::App* group = root.add_subcommand("eval", "Evaluate code, repos, or contributions.");
  group->footer("A contribution id alone stands for `eval contribution <id>`:\n"
                "  vorlix eval 3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b\n");
  add_eval_contribution(*group, table);
  add_eval_code(*group, table);
  add_eval_repo(*group, table);
}

}  // namespace vorlix::commands
