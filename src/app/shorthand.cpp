#include "app/shorthand.h"

#include <CLI/CLI.hpp>

#include "commands/eval.h"

namespace vorlix::app {

namespace {

const CLI::App* child_named(const CLI::App& parent, std::string_view name) {
  for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; }))
    if (sub->check_name(std::string(name))) return sub;
  return nullptr;
}

bool needs_value(const CLI::Option* option) { return option != nullptr && option->get_items_expected_min() > 0; }

// Where the command name stands among the arguments: the first one that is neither a global option
// nor the value of one. npos when there is none (or "--" ends the options first).
std::size_t command_position(const CLI::App& root, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return std::string::npos;
    if (arg.size() < 2 || arg[0] != '-') return i;
    if (arg[1] == '-') {
      if (arg.find('=') == std::string::npos && needs_value(root.get_option_no_throw(arg))) ++i;
      continue;
    }
    // A cluster of short options ("-v", "-ojson", "-vo json"): the first one that takes a value
    // takes the rest of the cluster, or the next argument when nothing of the cluster is left.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      if (needs_value(root.get_option_no_throw(std::string("-") + arg[k]))) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return std::string::npos;
}

}  // namespace

const CLI::App* shorthand_target(const CLI::App& group) {
  const CLI::App* parent = group.get_parent();
  if (parent == nullptr || parent->get_parent() != nullptr || group.get_name() != "eval") return nullptr;
  return child_named(group, "contribution");
}

std::vector<std::string> rewrite_eval_shorthand(const CLI::App& root, std::vector<std::string> args) {
  const std::size_t at = command_position(root, args);
  if (at == std::string::npos || at + 1 >= args.size()) return args;
  const CLI::App* group = child_named(root, args[at]);
  if (group == nullptr || group->get_name() != "eval") return args;
  const std::string& first = args[at + 1];
  if (!commands::is_uuid(first) || child_named(*group, first) != nullptr) return args;
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(at + 1), "contribution");
  return args;
}

}  // namespace vorlix::app
