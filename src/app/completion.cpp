/*
 * Works out what a shell may offer for the last word of an unfinished command line by walking the
 * parser's own tree. A request either prints a shell's script or has its words replayed one by one
 * into a position: the command reached, an option still waiting for its value, and the plain words
 * seen. That position and the typed prefix then decide between option values, option names,
 * subcommands and positionals. Words must be read in order, and a command must be filled before
 * its options are looked up, since an unfilled one has only its name and help.
 */
#include "app/completion.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <array>

#include "app/help.h"
#include "app/shorthand.h"
#include "app/suggestions.h"
#include "commands/completion_scripts.h"
#include "logging/log.h"
#include "shell/exit_codes.h"
#include "support/lines.h"
#include "support/text.h"
#include "sys/output.h"

namespace vorlix::app {

using commands::COMPLETE_VARIABLE;
using commands::CompletionAnswer;

namespace {

constexpr std::array<const char*, 3> SHELLS = {"bash", "zsh", "fish"};

bool hidden(const CLI::App* app) { return app->get_group().empty() || app->get_disabled(); }
bool hidden(const CLI::Option* option) { return option->get_group().empty(); }

bool takes_value(const CLI::Option* option) { return option->get_items_expected_max() > 0; }

std::string first_line(const std::string& text) {
  const auto lines = support::splitlines(text);
  return lines.empty() ? std::string() : support::strip(lines.front());
}

// The fixed choices of an option or positional, as help reads them, or the values it is offered.
std::vector<std::string> choices(CLI::Option* option) { return option_choices(*option, true); }

// Skips disabled commands but not those with an empty group: a command that is never offered still
// leads on to its own completions once typed in full.
CLI::App* subcommand_named(CLI::App* app, const std::string& word) {
  for (CLI::App* sub : app->get_subcommands({}))
    if (!sub->get_disabled() && sub->check_name(word)) return sub;
  return nullptr;
}

// The positional that the next plain word fills, after `seen` plain words.
CLI::Option* next_positional(CLI::App* app, std::size_t seen) {
  std::size_t filled = 0;
  for (CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
    const int wanted = option->get_items_expected_max();
    if (wanted <= 0) continue;
    // A running total of the words the positionals so far can hold. With one taking 1 word and the
    // next 2, the totals are 1 and 3: `seen` 0 gives the first, 1 or 2 the second, and 3 gives
    // null. An unbounded positional takes whatever is left.
    filled += static_cast<std::size_t>(wanted);
    if (seen < filled || wanted >= CLI::detail::expected_max_vector_size) return option;
  }
  return nullptr;
}

// The domain kind an option's values are of, from the check that marks it.
commands::Suggest suggestion_kind(CLI::Option* option) {
  for (auto kind : {commands::Suggest::revisions, commands::Suggest::projects, commands::Suggest::contributions}) {
    // Looking up a check by name throws when the option has none of that name, so the catch sits
    // inside the loop and the next kind still gets its turn.
    try {
      if (option->get_validator(suggestion_tag(kind)) != nullptr) return kind;
    } catch (const CLI::Error&) {
      // Not this kind.
    }
  }
  return commands::Suggest::nothing;
}

// `typed` is the whole word and must begin with `prefix`, the part before the value. For
// "--output=js" the prefix is "--output=", and a choice "json" is offered as "--output=json",
// because candidates stand for the whole word.
void add_values(CompletionAnswer& answer, CLI::Option* option, const std::string& typed, const std::string& prefix,
                const support::Environment& env) {
  if (const auto kind = suggestion_kind(option); kind != commands::Suggest::nothing) {
    for (auto& candidate : suggest_values(kind, typed.substr(prefix.size()), env))
      answer.words.push_back({prefix + candidate.word, candidate.help});
    return;
  }
  const auto values = choices(option);
  if (values.empty()) {
    answer.files = true;
    return;
  }
  std::string before = prefix;
  bool listed = false;
  try {
    listed = option->get_validator(JSON_FIELDS_CHECK) != nullptr;
  } catch (const CLI::Error&) {
    // A single value.
  }
  // A list of fields: the names already typed stay, the last one is completed.
  if (const auto comma = typed.rfind(','); listed && comma != std::string::npos && comma >= prefix.size())
    before = typed.substr(0, comma + 1);
  for (const auto& v : values)
    if (support::starts_with(before + v, typed)) answer.words.push_back({before + v, {}});
}

// Where the words before the one being completed have led.
struct Position {
  CLI::App* app = nullptr;          // reached
  CLI::Option* value_of = nullptr;  // the next word is this option's value
  std::size_t plain_words = 0;      // positionals (or unknown words) at this level
  bool only_positionals = false;    // after "--"
};

void read_option_word(Position& at, const std::string& word) {
  if (support::starts_with(word, "--")) {
    const auto eq = word.find('=');
    CLI::Option* option = at.app->get_option_no_throw(word.substr(0, eq));
    // With "=" the value is already in this word, so the next one is read afresh. An unknown name
    // is passed over, and its value, if separate, is read as an ordinary word.
    if (option && takes_value(option) && eq == std::string::npos) at.value_of = option;
    return;
  }
  // A cluster of short options: "-v", "-vq", "-ojson", "-o json".
  for (std::size_t i = 1; i < word.size(); ++i) {
    CLI::Option* option = at.app->get_option_no_throw(std::string("-") + word[i]);
    if (!option) return;
    if (takes_value(option)) {
      // The first letter that takes a value ends the cluster: in "-vojson" the rest is the value
      // of "-o", while in "-vo" nothing is left, so the next word is.
      if (i + 1 == word.size()) at.value_of = option;
      return;
    }
  }
}

void read_word(Position& at, const std::string& word, const Reach& reach) {
  // Tested before anything else, so that a value spelled like a subcommand does not move the
  // position into that command.
  if (at.value_of) {
    at.value_of = nullptr;
    return;
  }
  if (!at.only_positionals && word == "--") {
    at.only_positionals = true;
    return;
  }
  // A lone "-" is too short to be an option and counts as a plain word.
  if (!at.only_positionals && word.size() > 1 && word[0] == '-') {
    read_option_word(at, word);
    return;
  }
  if (!at.only_positionals) {
    if (CLI::App* sub = subcommand_named(at.app, word)) {
      // Filled before the position moves there, because the next word may name one of its options
      // or subcommands. The fresh position starts the count of plain words again at 0.
      if (reach) reach(*sub);
      at = Position{sub};
      return;
    }
  }
  ++at.plain_words;
}

void add_options(CompletionAnswer& answer, CLI::App* app, const std::string& typed) {
  for (CLI::Option* option : app->get_options({})) {
    if (option->get_positional() || hidden(option)) continue;
    const std::string help = first_line(option->get_description());
    for (const auto& name : option->get_lnames())
      if (support::starts_with("--" + name, typed)) answer.words.push_back({"--" + name, help});
    for (const auto& name : option->get_snames())
      if (support::starts_with("-" + name, typed)) answer.words.push_back({"-" + name, help});
  }
}

// bash splits "--output=json" into "--output", "=", "json"; the "=" goes, which leaves the value
// as the option's next word (and the candidates bare values, as bash expects after "=").
std::vector<std::string> join_bash_equals(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "=" && !out.empty() && support::starts_with(out.back(), "--")) {
      // A "=" at the very end leaves an empty word behind it: "--output", "=" becomes "--output",
      // "". Otherwise the option's name itself would be the word to complete, not its value.
      if (i + 1 == words.size()) out.emplace_back();
      continue;
    }
    out.push_back(words[i]);
  }
  return out;
}

}  // namespace

CompletionAnswer complete_words(CLI::App& root, const std::vector<std::string>& words, const support::Environment& env,
                                const Reach& reach) {
  Position at{&root};
  const std::string typed = words.empty() ? std::string() : words.back();
  // The last word is only a prefix and is not replayed. Writing the bound as `i + 1` keeps an
  // empty list from wrapping round below zero.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) read_word(at, words[i], reach);

  CompletionAnswer answer;
  if (at.value_of) {
    add_values(answer, at.value_of, typed, "", env);
    return answer;
  }
  if (!at.only_positionals && support::starts_with(typed, "--") && typed.find('=') != std::string::npos) {
    const std::string name = typed.substr(0, typed.find('='));
    // An unknown option or a flag has no value to offer, so the answer stays empty and does not
    // fall through to subcommands.
    if (CLI::Option* option = at.app->get_option_no_throw(name); option && takes_value(option))
      add_values(answer, option, typed, name + "=", env);
    return answer;
  }
  if (!at.only_positionals && support::starts_with(typed, "-")) {
    add_options(answer, at.app, typed);
    return answer;
  }
  if (at.plain_words == 0 && !at.only_positionals) {
    for (CLI::App* sub : at.app->get_subcommands({}))
      if (!hidden(sub) && support::starts_with(sub->get_name(), typed))
        answer.words.push_back({sub->get_name(), first_line(sub->get_description())});
    // A group whose shorthand takes a bare value (a contribution id after `eval`) offers those too.
    if (const CLI::App* found = shorthand_target(*at.app)) {
      auto* target = const_cast<CLI::App*>(found);
      // The target may still be unfilled, and its positionals can only be found after this. Only
      // values of a known kind are added, so fixed choices and file names of the target stay out
      // of the group's list.
      if (reach) reach(*target);
      if (CLI::Option* positional = next_positional(target, 0))
        if (suggestion_kind(positional) != commands::Suggest::nothing) add_values(answer, positional, typed, "", env);
    }
  }
  if (CLI::Option* positional = next_positional(at.app, at.plain_words)) {
    const bool had_commands = !answer.words.empty();
    add_values(answer, positional, typed, "", env);
    // File names would drown the words already found. When the prefix matched none, the
    // positional's request for files stands.
    if (had_commands) answer.files = false;
  }
  return answer;
}

std::optional<int> answer_completion_request(CLI::App& root, const std::vector<std::string>& args, const Reach& reach,
                                             const support::Environment& env) {
  const auto request = env.value(COMPLETE_VARIABLE);
  if (!request) return std::nullopt;
  for (const std::string name : SHELLS) {
    if (*request == name + "_source") {
      sys::write_fd(STDOUT_FILENO, commands::completion_script(name));
      return shell::EXIT_OK;
    }
    if (*request == name + "_complete") {
      std::vector<std::string> words = name == "bash" ? join_bash_equals(args) : args;
      // With no arguments the user is at the first word, which is still empty.
      if (words.empty()) words.emplace_back();
      sys::write_fd(STDOUT_FILENO, commands::format_completion_answer(complete_words(root, words, env, reach), name));
      return shell::EXIT_OK;
    }
  }
  // A value that fits no shell ends the run with an error; returning nothing would let the command
  // line go on to be run as usual.
  logging::logger().error(
      "Unexpected error: {}={} is not a completion request (bash_source, zsh_source or fish_source)", COMPLETE_VARIABLE,
      *request);
  return shell::EXIT_GENERAL;
}

}  // namespace vorlix::app
