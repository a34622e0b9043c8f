// Help as people read it: option names with their values named (`-o, --output <format>`), choices
// and defaults in words, no parser type labels, commands grouped, and every line wrapped at word
// boundaries to the terminal's width. `--help`, `vorlix help <command>` and the manual pages read
// the same pieces.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
class FormatterBase;
}  // namespace CLI

namespace vorlix::app {

// The heading of the deprecated top-level commands, listed after every other group.
inline constexpr const char* DEPRECATED_GROUP = "Deprecated";

// What help prints for one option or argument: "-o, --output <format>", "--[no-]recursive",
// "<targets>...".
std::string option_term(const CLI::Option& option);
// Its description with the choices in words and the default: "Output format: table, json or yaml
// (default: table)".
std::string option_help(const CLI::Option& option);
// The fixed values an option or argument takes: what its set or map check accepts, read from the
// check's own description ("{table,json,yaml}", or "{key->value,…}" for a map); with `offered_too`,
// also the values completion offers for an option that takes others as well.
std::vector<std::string> option_choices(const CLI::Option& option, bool offered_too = false);
// "vorlix submit [options] [<commit-range>]", without "Usage:".
std::string usage_line(const CLI::App& app, const std::string& path);
// A command's one-line help as a listing shows it; a deprecated command names its replacement.
std::string command_help(const CLI::App& command);

// The whole help of `app`, reached by the words `path`, fitted to `width` columns.
std::string render_help(const CLI::App& app, const std::string& path, std::size_t width);
// An example line ("  vorlix submit HEAD  # what it does") in at most `width` columns where it can
// be: a comment too long to stand beside its command goes above it, on lines of its own.
std::vector<std::string> fit_example(const std::string& line, std::size_t width);
// Terms and their descriptions as help lists options: two columns, or each description under its
// term on a narrow terminal.
std::string render_definitions(const std::vector<std::pair<std::string, std::string>>& items, std::size_t width);
// The columns help fits in: the terminal's on standard output, 80 elsewhere.
std::size_t help_width();

// The formatter the parser calls for --help: render_help at help_width(). It also keeps which
// commands are deprecated, and for what.
std::shared_ptr<CLI::FormatterBase> make_help_formatter();
void mark_deprecated(CLI::App& command, const std::string& replacement);

// Text wrapped at blanks to `width` columns, each line after the first indented by `indent`
// blanks; a word longer than a line stands alone on its line, unbroken.
std::vector<std::string> wrap_words(const std::string& text, std::size_t width, std::size_t first_used = 0,
                                    std::size_t indent = 0);

}  // namespace vorlix::app
