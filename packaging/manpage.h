// Manual pages rendered from a parser tree: the same tree, with the same option names, value
// descriptions and help texts, that `--help` prints, so a page cannot say what the program does
// not do.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vorlix::manpage {

// A section of a page beyond what the parser tree holds: a title and roff body text.
struct Section {
  std::string title;
  std::string body;
};

// A term and its description, rendered as a tagged paragraph.
struct Entry {
  std::string term;
  std::string text;
};

struct Page {
  std::string name{};                      // "vorlix-submit"
  std::string command{};                   // the words typed: "vorlix submit"
  std::string version{};                   // shown in the page footer
  std::string summary{};                   // the NAME line's text; empty: the command's help
  std::string description{};               // roff, after the command's own description
  std::vector<Section> before_examples{};  // ENVIRONMENT, FILES, EXIT STATUS, ...
  std::vector<std::string> examples{};     // extra example lines, besides the command's own
  std::vector<std::string> see_also{};     // page names, section 1
};

// Text as roff takes it literally: backslashes, hyphens, leading dots and quotes escaped, and every
// character beyond ASCII written as a groff escape, so the page reads the same in any locale.
std::string escape(const std::string& text);

// A tagged list of entries (ENVIRONMENT, EXIT STATUS).
std::string entries(const std::vector<Entry>& items);

// The page of one command of the tree (the root or any subcommand): NAME, SYNOPSIS, DESCRIPTION,
// OPTIONS, ARGUMENTS, COMMANDS, the page's extra sections, EXAMPLES and SEE ALSO. A command's
// help footer becomes its description's tail, and what follows "Examples:" its EXAMPLES.
std::string render(const CLI::App& app, const Page& page);

// The page name of a command path: "vorlix eval code" -> "vorlix-eval-code".
std::string page_name(const std::string& command);

}  // namespace vorlix::manpage
