// The evaluation categories and the option that takes one.
#pragma once

#include <string>

#include "commands/command.h"

namespace vorlix::commands {

// The evaluation categories, sent in upper case.
inline constexpr const char* CATEGORIES[] = {"TECHNICAL", "RESEARCH", "DESIGN", "MARKETING", "BUSINESS", "STEWARDSHIP"};
// `--category`: one of CATEGORIES in any letter case, stored in upper case; default TECHNICAL.
Option category_option(std::string* category, std::string help);

}  // namespace vorlix::commands
