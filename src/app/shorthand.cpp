#include "app/shorthand.h"

#include <CLI/CLI.hpp>

#include "app/cli.h"
#include "commands/eval.h"

namespace vorlix::app {

namespace {

const CLI::App* child_named(const CLI::App& parent, std::string_view name) {
  for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; }))
    if (sub->check_name(std::string(name))) return sub;
  return nullptr;
}

bool needs_value(const CLI::Option* option) { return option != nullptr && option->get_items_expected_min() > 0; }

// Where the next word stands among the arguments from `from` on: the first one that is neither an
// option of `app` nor the value of one. npos when there is none (or "--" ends the options first).
// With `only_global`, any option but a global one ends the search too: `eval --help ID` asks for
// the group's help.
std::size_t word_position(const CLI::App& app, const std::vector<std::string>& args, std::size_t from,
                          bool only_global) {
  const auto stops = [only_global](const CLI::Option* option) {
    return only_global && (option == nullptr || option->get_group() != GLOBAL_OPTIONS_GROUP);
  };
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return std::string::npos;
    if (arg.size() < 2 || arg[0] != '-') return i;
    if (arg[1] == '-') {
      const CLI::Option* option = app.get_option_no_throw(arg.substr(0, arg.find('=')));
      if (stops(option)) return std::string::npos;
      if (arg.find('=') == std::string::npos && needs_value(option)) ++i;
      continue;
    }
    // A cluster of short options ("-v", "-ojson", "-vo json"): the first one that takes a value
    // takes the rest of the cluster, or the next argument when nothing of the cluster is left.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const CLI::Option* option = app.get_option_no_throw(std::string("-") + arg[k]);
      if (stops(option)) return std::string::npos;
      if (needs_value(option)) {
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
  const std::size_t at = word_position(root, args, 0, false);
  if (at == std::string::npos) return args;
  const CLI::App* group = child_named(root, args[at]);
  if (group == nullptr || group->get_name() != "eval") return args;
  // Global options may stand between the group and the id.
  const std::size_t id_at = word_position(*group, args, at + 1, true);
  if (id_at == std::string::npos) return args;
  const std::string& first = args[id_at];
  if (!commands::is_uuid(first) || child_named(*group, first) != nullptr) return args;
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(at + 1), "contribution");
  return args;
}

}  // namespace vorlix::app
