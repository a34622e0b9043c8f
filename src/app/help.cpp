#include "app/help.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <map>

#include "app/cli.h"
#include "app/suggestions.h"
#include "commands/command.h"
#include "support/display.h"
#include "support/text.h"
#include "sys/terminal.h"

namespace vorlix::app {

namespace {

using support::display_width;

constexpr std::size_t HELP_WIDTH_OFF_TERMINAL = 80;
// Past this, a term's description starts on the line below it rather than pushing every
// description of the list to the right.
constexpr std::size_t MOST_TERM_COLUMNS = 26;
// A description column narrower than this reads worse than descriptions under their terms.
constexpr std::size_t LEAST_DESCRIPTION_COLUMNS = 22;

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    // The parser passes the program's name alone; the whole path reads better and can be typed.
    std::string path = app->get_name();
    for (const CLI::App* a = app->get_parent(); a != nullptr; a = a->get_parent())
      path = a->get_name() + (path.empty() ? "" : " " + path);
    return render_help(*app, path.empty() ? name : path, help_width());
  }
  std::map<const CLI::App*, std::string> deprecated;
};

std::string lower_dashed(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

using support::strip;

std::string in_words(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

bool is_flag(const CLI::Option& option) { return option.get_items_expected_max() == 0; }

// The value's name in angle brackets: the one the command gave, else the option's long name.
std::string value_term(const CLI::Option& option) {
  // The parser appends its checks' descriptions to the type name ("TEXT:{a,b}").
  std::string name = option.get_type_name();
  name = name.substr(0, name.find(':'));
  if (name.empty() || name == "TEXT" || name == "INT") {
    const auto& longs = option.get_lnames();
    name = longs.empty() ? option.get_name() : longs.front();
  }
  return "<" + lower_dashed(name) + ">";
}

struct Item {
  std::string term;
  std::string help;
};

// Items as a two-column list, descriptions wrapped; on a narrow terminal each description goes
// under its term.
// The column where descriptions start, the same for every list of one help text.
std::size_t description_column(const std::vector<std::vector<Item>>& lists) {
  std::size_t term_columns = 0;
  for (const auto& items : lists)
    for (const auto& item : items) {
      const std::size_t w = display_width(item.term);
      if (w <= MOST_TERM_COLUMNS) term_columns = std::max(term_columns, w);
    }
  return 2 + term_columns + 2;
}

std::string render_items(const std::vector<Item>& items, std::size_t width, std::size_t column) {
  const bool stacked = width < column + LEAST_DESCRIPTION_COLUMNS;
  std::string out;
  for (const auto& item : items) {
    out += "  " + item.term;
    if (item.help.empty()) {
      out += "\n";
      continue;
    }
    const std::size_t used = 2 + display_width(item.term);
    const std::size_t indent = stacked ? 6 : column;
    std::size_t first = indent;
    if (stacked || used + 2 > column) {
      out += "\n" + std::string(indent, ' ');
    } else {
      out += std::string(column - used, ' ');
    }
    const auto lines = wrap_words(item.help, width, first, indent);
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? std::string(indent, ' ') : "") + lines[i] + "\n";
  }
  return out;
}

// A footer as help shows it: prose lines joined and wrapped again to the width; indented lines
// (examples, commands to type) kept whole, with an example's comment put on a line of its own
// above it when the two do not fit on one.
std::string render_footer(const std::string& footer, std::size_t width) {
  std::string out;
  std::string paragraph;
  const auto flush = [&] {
    if (paragraph.empty()) return;
    for (const auto& line : wrap_words(paragraph, width)) out += line + "\n";
    paragraph.clear();
  };
  for (const auto& raw : support::split(footer, "\n")) {
    const std::string line = std::string(support::rstrip(raw));
    if (line.empty()) {
      flush();
      out += "\n";
      continue;
    }
    if (line[0] != ' ') {
      // A heading ("Examples:") stands on its own line.
      if (line.back() == ':' && support::split(line, " ").size() <= 2) {
        flush();
        if (!out.empty() && out.compare(out.size() - 2, 2, "\n\n") != 0) out += "\n";
        out += line + "\n";
        continue;
      }
      paragraph += (paragraph.empty() ? "" : " ") + strip(line);
      continue;
    }
    flush();
    for (const auto& l : fit_example(line, width)) out += l + "\n";
  }
  flush();
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out;
}

std::vector<const CLI::Option*> options_of(const CLI::App& app, bool positional, const std::string& group) {
  std::vector<const CLI::Option*> out;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() != positional || option->get_group().empty()) continue;
    if (!positional && option->get_group() != group) continue;
    out.push_back(option);
  }
  return out;
}

std::vector<std::string> option_groups(const CLI::App& app) {
  std::vector<std::string> groups;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() || option->get_group().empty()) continue;
    if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
      groups.push_back(option->get_group());
  }
  return groups;
}

const HelpFormatter* formatter_of(const CLI::App& app) {
  return dynamic_cast<const HelpFormatter*>(const_cast<CLI::App&>(app).get_formatter().get());
}

}  // namespace

std::vector<std::string> option_choices(const CLI::Option& option, bool offered_too) {
  for (int i = 0;; ++i) {
    const CLI::Validator* check = nullptr;
    try {
      check = const_cast<CLI::Option&>(option).get_validator(i);
    } catch (const CLI::Error&) {
      // Past the last check.
    }
    if (check == nullptr) return {};
    std::string text = check->get_description();
    if (offered_too && text.empty() && support::starts_with(check->get_name(), OFFERED_TAG))
      text = check->get_name().substr(OFFERED_TAG.size());
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') continue;
    std::vector<std::string> out;
    for (const auto& item : support::split(text.substr(1, text.size() - 2), ",")) {
      const auto arrow = item.find("->");
      out.push_back(arrow == std::string::npos ? item : item.substr(0, arrow));
    }
    return out;
  }
}

std::vector<std::string> wrap_words(const std::string& text, std::size_t width, std::size_t first_used,
                                    std::size_t indent) {
  std::vector<std::string> lines(1);
  std::size_t used = first_used;
  for (const auto& word : support::split(text, " ")) {
    if (word.empty()) continue;
    const std::size_t w = display_width(word);
    if (!lines.back().empty() && used + 1 + w > width) {
      lines.emplace_back();
      used = indent;
    }
    if (!lines.back().empty()) {
      lines.back() += ' ';
      ++used;
    }
    lines.back() += word;
    used += w;
  }
  return lines;
}

std::string option_term(const CLI::Option& option) {
  if (option.get_positional()) {
    std::string term = "<" + lower_dashed(option.get_name()) + ">";
    if (option.get_items_expected_max() > 1) term += "...";
    return term;
  }
  std::vector<std::string> names;
  for (const auto& s : option.get_snames()) names.push_back("-" + s);
  const auto& longs = option.get_lnames();
  const auto& negated = option.get_fnames();
  for (const auto& l : longs) {
    // "--wait" with "--no-wait" reads as one switch.
    if (std::find(negated.begin(), negated.end(), l) != negated.end() && l.rfind("no-", 0) == 0 &&
        std::find(longs.begin(), longs.end(), l.substr(3)) != longs.end())
      continue;
    if (std::find(longs.begin(), longs.end(), "no-" + l) != longs.end() &&
        std::find(negated.begin(), negated.end(), "no-" + l) != negated.end()) {
      names.push_back("--[no-]" + l);
      continue;
    }
    names.push_back("--" + l);
  }
  std::string term = support::join(names, ", ");
  // A value that may be left out is shown as such: "--json [<fields>]".
  if (!is_flag(option))
    term += option.get_expected_min() == 0 ? " [" + value_term(option) + "]" : " " + value_term(option);
  return term;
}

std::string option_help(const CLI::Option& option) {
  // The help text stays whole (scripts and users quote it); choices and default follow it.
  std::string text = strip(option.get_description());
  std::string tail;
  if (const auto choices = option_choices(option); !choices.empty()) {
    // A text that lists them already ("bash, zsh or fish") is not given them twice.
    // A list of values ("comma-separated") takes any of them, a single value one.
    const bool list = text.find("comma-separated") != std::string::npos;
    if (text.find(in_words(choices)) == std::string::npos)
      text += (text.empty() ? (list ? "Any of " : "One of ") : (list ? "; any of " : "; one of ")) + in_words(choices);
  }
  if (text.find("(default: ") == std::string::npos) {
    std::string shown = option.get_default_str();
    const std::string& marked = option.get_option_text();
    if (shown.empty() && marked.rfind("[default: ", 0) == 0 && marked.back() == ']')
      shown = marked.substr(10, marked.size() - 11);
    if (!shown.empty()) tail = " (default: " + shown + ")";
  }
  if (option.get_required() && !option.get_positional()) tail += " (required)";
  return text + tail;
}

std::string usage_line(const CLI::App& app, const std::string& path) {
  std::string line = path;
  bool has_options = false;
  for (const CLI::Option* option : app.get_options())
    if (!option->get_positional() && !option->get_group().empty()) has_options = true;
  if (has_options) line += " [options]";
  for (const CLI::Option* option : options_of(app, true, {})) {
    const std::string term = option_term(*option);
    line += " " + (option->get_required() ? term : "[" + term + "]");
  }
  bool has_commands = false;
  for (const CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) has_commands = true;
  if (has_commands)
    line += app.get_require_subcommand_min() > 0 || app.get_parent() != nullptr ? " <command>" : " [<command>]";
  return line;
}

std::string command_help(const CLI::App& command) {
  std::string text = strip(command.get_description());
  if (const HelpFormatter* f = formatter_of(command)) {
    if (const auto it = f->deprecated.find(&command); it != f->deprecated.end())
      text += " Deprecated: use '" + it->second + "'.";
  }
  return text;
}

std::string render_help(const CLI::App& app, const std::string& path, std::size_t width) {
  std::string out;
  if (const std::string description = strip(app.get_description()); !description.empty()) {
    for (const auto& line : wrap_words(description, width)) out += line + "\n";
    out += "\n";
  }
  const auto usage = wrap_words(usage_line(app, path), width, 7, 4);
  for (std::size_t i = 0; i < usage.size(); ++i) out += (i == 0 ? "Usage: " : "    ") + usage[i] + "\n";

  // Each list under its heading: arguments, commands by group (deprecated ones last), options.
  std::vector<std::pair<std::string, std::vector<Item>>> lists;
  if (const auto arguments = options_of(app, true, {}); !arguments.empty()) {
    lists.emplace_back("Arguments", std::vector<Item>{});
    for (const CLI::Option* option : arguments)
      lists.back().second.push_back({option_term(*option), option_help(*option)});
  }
  std::vector<std::string> headings = {commands::GROUP_EVALUATE, commands::GROUP_ACCOUNT, commands::GROUP_SETUP};
  std::map<std::string, std::vector<Item>> listed;
  const HelpFormatter* formatter = formatter_of(app);
  for (const CLI::App* sub : app.get_subcommands({})) {
    std::string group = sub->get_group();
    if (group.empty()) continue;
    if (formatter != nullptr && formatter->deprecated.count(sub) != 0) group = DEPRECATED_GROUP;
    if (std::find(headings.begin(), headings.end(), group) == headings.end()) headings.push_back(group);
    listed[group].push_back({sub->get_name(), command_help(*sub)});
  }
  std::stable_partition(headings.begin(), headings.end(), [](const std::string& h) { return h != DEPRECATED_GROUP; });
  bool has_commands = false;
  for (const auto& heading : headings) {
    if (listed[heading].empty()) continue;
    lists.emplace_back(heading, listed[heading]);
    has_commands = true;
  }
  for (const auto& group : option_groups(app)) {
    lists.emplace_back(group, std::vector<Item>{});
    for (const CLI::Option* option : options_of(app, false, group))
      lists.back().second.push_back({option_term(*option), option_help(*option)});
  }
  std::vector<std::vector<Item>> all;
  for (const auto& [heading, items] : lists) all.push_back(items);
  // One column for every list where it leaves room; on a narrow terminal each list takes its own, so
  // short command names keep their descriptions beside them.
  const std::size_t shared = description_column(all);
  std::vector<std::vector<Item>> command_lists;
  for (const auto& heading : headings) command_lists.push_back(listed[heading]);
  const std::size_t commands_column = description_column(command_lists);
  for (const auto& [heading, items] : lists) {
    const bool of_commands = listed.count(heading) != 0;
    const std::size_t column = width >= shared + LEAST_DESCRIPTION_COLUMNS ? shared
                               : of_commands                               ? commands_column
                                                                           : description_column({items});
    out += "\n" + heading + ":\n" + render_items(items, width, column);
  }

  if (const std::string footer = app.get_footer(); !strip(footer).empty()) out += "\n" + render_footer(footer, width);
  if (has_commands) {
    out += "\n";
    for (const auto& line : wrap_words("Run '" + path + " <command> --help' for more about a command.", width))
      out += line + "\n";
  }
  return out;
}

std::vector<std::string> fit_example(const std::string& line, std::size_t width) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) return {line};
  const bool comment_only = line[indent] == '#';
  const auto hash = comment_only ? indent - 1 : line.find(" # ");
  if (display_width(line) <= width || hash == std::string::npos) return {line};
  // A comment that does not fit beside its command goes on lines of its own, each a comment; the
  // command stays whole, so that it can be copied.
  const std::size_t at = comment_only ? std::min<std::size_t>(indent, 2) : indent;
  std::string comment = strip(line.substr(hash + 1));
  comment = strip(comment.substr(1));
  std::vector<std::string> out;
  for (const auto& l : wrap_words(comment, width, at + 2, at + 2)) out.push_back(std::string(at, ' ') + "# " + l);
  if (!comment_only) out.push_back(support::rstrip(line.substr(0, hash)));
  return out;
}

std::string render_definitions(const std::vector<std::pair<std::string, std::string>>& items, std::size_t width) {
  std::vector<Item> list;
  for (const auto& [term, text] : items) list.push_back({term, text});
  return render_items(list, width, description_column({list}));
}

std::size_t help_width() {
  const std::size_t columns = sys::is_terminal(STDOUT_FILENO) ? sys::terminal_width(STDOUT_FILENO) : 0;
  return columns == 0 ? HELP_WIDTH_OFF_TERMINAL : columns;
}

std::shared_ptr<CLI::FormatterBase> make_help_formatter() { return std::make_shared<HelpFormatter>(); }

void mark_deprecated(CLI::App& command, const std::string& replacement) {
  if (auto* f = dynamic_cast<HelpFormatter*>(command.get_formatter().get())) f->deprecated[&command] = replacement;
}

}  // namespace vorlix::app
