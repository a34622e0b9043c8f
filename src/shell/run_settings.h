// Per-run settings, filled once by the root command and handed to the command's context; nothing
// keeps them anywhere else.
#pragma once

#include <memory>
#include <string>

#include "support/environment.h"

namespace vorlix::shell {

class JsonFilter;

struct RunSettings {
  std::string output = "table";  // "table", "json" or "yaml"
  bool no_color = false;
  bool verbose = false;
  bool debug = false;
  bool ci = false;
  bool dumb_terminal = false;  // TERM=dumb: a terminal that takes no escape codes
  bool ascii = false;          // the locale's character set is not UTF-8: symbols drawn in ASCII
  // The command chosen, as hints name it ("vorlix eval code"); "vorlix" until one is.
  std::string command_line = "vorlix";
  // --json FIELD,… and --jq EXPR: what every JSON document of the run goes through; none: as it is.
  std::shared_ptr<const JsonFilter> json_filter{};
};

// CI detection from the environment: CI, GITHUB_ACTIONS or GITLAB_CI set to any non-empty value.
bool ci_from_environment(const support::Environment& env);
// NO_COLOR read as a yes/no value; absent, empty, "0", "false", "no" and "off" mean no.
bool no_color_from_environment(const support::Environment& env);

// TERM=dumb: the terminal shows text but takes no escape codes, so no colour and no spinner.
bool dumb_terminal_from_environment(const support::Environment& env);

// Whether the character-type locale the environment names (LC_ALL, LC_CTYPE, LANG) has UTF-8 as its
// character set; "C", "POSIX", a Latin-1 locale or one that is not installed do not.
bool utf8_locale_from_environment(const support::Environment& env);

}  // namespace vorlix::shell
