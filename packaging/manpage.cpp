#include "manpage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/help.h"

namespace vorlix::manpage {

namespace {

// The next code point of UTF-8 text, or the byte itself when the text is not valid there.
std::uint32_t next_code_point(const std::string& text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra >= text.size()) {
    ++i;
    return lead;
  }
  std::uint32_t cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += extra + 1;
  return cp;
}

// Lines of text; the last one kept even without a line break.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What a line kept as it is may take: a page at 80 columns indents its sections by 7 and a block
// by 4 more.
constexpr std::size_t BLOCK_COLUMNS = 80 - 7 - 4;

// Roff for free text as help footers write it: lines of prose joined into paragraphs (the pager
// fills them to the reader's width), indented lines kept as they are, an example's comment put
// above it when the two do not fit the page side by side.
std::string prose(const std::vector<std::string>& lines) {
  std::string out;
  std::string paragraph;
  bool in_block = false;
  auto flush_paragraph = [&] {
    if (paragraph.empty()) return;
    out += ".PP\n" + escape(paragraph) + "\n";
    paragraph.clear();
  };
  for (const auto& line : lines) {
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (indented) {
      flush_paragraph();
      if (!in_block) out += ".PP\n.RS 4\n.nf\n";
      in_block = true;
      const std::size_t indent = line.find_first_not_of(" \t");
      for (const auto& fitted : app::fit_example("  " + line.substr(indent), BLOCK_COLUMNS + 2))
        out += escape(fitted.substr(std::min<std::size_t>(2, fitted.find_first_not_of(' ')))) + "\n";
      continue;
    }
    if (in_block) {
      out += ".fi\n.RE\n";
      in_block = false;
    }
    if (trim(line).empty()) {
      flush_paragraph();
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + trim(line);
    }
  }
  flush_paragraph();
  if (in_block) out += ".fi\n.RE\n";
  return out;
}

// A comma followed by more text is a place the line may break (a list of choices without blanks). One
// followed by a blank already is, and a break point there too makes groff 1.23 warn "cannot adjust line"
// where the list fills the line.
std::string replace_commas(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == ',' && i + 1 < text.size() && text[i + 1] != ' ') out += "\\:";
  }
  return out;
}

std::string upper_case(const std::string& text) {
  std::string out;
  for (char c : text) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

std::string section(const std::string& title) { return ".SH " + title + "\n"; }

// The options of one help group or the arguments of a command as tagged paragraphs, worded as
// --help words them.
std::string option_list(const CLI::App& app, bool positional, const std::string& group = {}) {
  std::string out;
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional() != positional || opt->get_group().empty()) continue;  // hidden
    if (!positional && opt->get_group() != group) continue;
    // The term and its text as --help words them: the value named, choices and default in words.
    const std::string term = app::option_term(*opt);
    const std::string desc = app::option_help(*opt);
    const auto value = term.find(" <");
    out += desc.empty() ? ".PP\n\\fB" : ".TP\n\\fB";
    if (value == std::string::npos || positional) {
      out += escape(term) + "\\fR\n";
    } else {
      out += escape(term.substr(0, value)) + "\\fR \\fI" + escape(term.substr(value + 1)) + "\\fR\n";
    }
    // A long list of choices may break after its commas.
    if (!desc.empty()) out += replace_commas(escape(desc)) + "\n";
  }
  return out;
}

bool has_options(const CLI::App& app, bool positional) {
  for (const CLI::Option* opt : app.get_options())
    if (opt->get_positional() == positional && (positional || !opt->get_group().empty())) return true;
  return false;
}

// The help groups of a command's options in the order --help shows them; hidden ones left out.
std::vector<std::string> option_groups(const CLI::App& app) {
  std::vector<std::string> groups;
  for (const CLI::Option* opt : app.get_options()) {
    const std::string& group = opt->get_group();
    if (opt->get_positional() || group.empty()) continue;
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
  }
  return groups;
}

}  // namespace

std::string escape(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
      if (c == '\\') {
        out += "\\e";
      } else if (c == '-') {
        out += "\\-";
      } else if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) {
        out += "\\&";
        out += c;
      } else {
        out += c;
      }
      continue;
    }
    const std::uint32_t cp = next_code_point(text, i);
    switch (cp) {
      case 0x2014: out += "\\(em"; break;
      case 0x2013: out += "\\(en"; break;
      case 0x2026: out += "\\&..."; break;
      case 0x2018: out += "\\(oq"; break;
      case 0x2019: out += "\\(cq"; break;
      case 0x201C: out += "\\(lq"; break;
      case 0x201D: out += "\\(rq"; break;
      default: {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\[u%04X]", static_cast<unsigned>(cp));
        out += buffer;
      }
    }
  }
  return out;
}

std::string entries(const std::vector<Entry>& items) {
  std::string out;
  for (const auto& item : items) out += ".TP\n\\fB" + escape(item.term) + "\\fR\n" + escape(item.text) + "\n";
  return out;
}

std::string page_name(const std::string& command) {
  std::string name;
  for (char c : command) name += c == ' ' ? '-' : c;
  return name;
}

std::string render(const CLI::App& app, const Page& page) {
  const std::string upper = upper_case(page.name);
  std::string out;
  out += ".\\\" Generated from the program's command tree at build time; edit the command, not this page.\n";
  out += ".TH " + escape(upper) + " 1 \"\" \"vorlix " + escape(page.version) + "\" \"Vorlix Manual\"\n";
  // Command names and options read better unbroken and unstretched.
  out += ".nh\n.ad l\n";

  out += section("NAME");
  std::string summary = page.summary.empty() ? trim(app.get_description()) : page.summary;
  if (!summary.empty() && summary.back() == '.') summary.pop_back();
  out += escape(page.name) + " \\- " + escape(summary) + "\n";

  out += section("SYNOPSIS");
  const std::string usage = app::usage_line(app, page.command);
  std::string rest = usage.size() > page.command.size() ? usage.substr(page.command.size()) : std::string();
  out += "\\fB" + escape(page.command) + "\\fR" + escape(rest) + "\n";

  // The footer splits into description (prose) and examples (from the line "Examples:" on).
  std::vector<std::string> description;
  std::vector<std::string> examples;
  bool in_examples = false;
  for (const auto& line : lines_of(app.get_footer())) {
    if (trim(line) == "Examples:") {
      in_examples = true;
      continue;
    }
    (in_examples ? examples : description).push_back(line);
  }
  out += section("DESCRIPTION");
  out += escape(trim(app.get_description())) + "\n";
  out += prose(description);
  out += page.description;

  // The default group is OPTIONS; another (the global options a command accepts) is a section of
  // its own, titled as --help titles it.
  if (has_options(app, true)) out += section("ARGUMENTS") + option_list(app, true);
  for (const auto& group : option_groups(app)) {
    out += section(upper_case(group)) + option_list(app, false, group);
  }

  const auto subcommands = app.get_subcommands({});
  if (!subcommands.empty()) {
    out += section("COMMANDS");
    for (const CLI::App* sub : subcommands) {
      const std::string sub_page = page_name(page.command + " " + sub->get_name());
      if (sub->get_group().empty()) continue;
      out += ".TP\n\\fB" + escape(sub->get_name()) + "\\fR\n" + escape(app::command_help(*sub)) + " See \\fB" +
             escape(sub_page) + "\\fR(1).\n";
    }
  }

  for (const auto& extra : page.before_examples) out += section(extra.title) + extra.body;

  std::vector<std::string> all_examples = examples;
  for (const auto& line : page.examples) all_examples.push_back("  " + line);
  if (!all_examples.empty()) out += section("EXAMPLES") + prose(all_examples);

  if (!page.see_also.empty()) {
    out += section("SEE ALSO");
    for (std::size_t k = 0; k < page.see_also.size(); ++k)
      out += "\\fB" + escape(page.see_also[k]) + "\\fR(1)" + (k + 1 < page.see_also.size() ? ",\n" : "\n");
  }
  return out;
}

}  // namespace vorlix::manpage
