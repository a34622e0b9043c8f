// `vorlix projects`: the user's projects on the service: list, search, create, delete.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"
#include "support/json.h"

namespace vorlix::commands {

Command projects_command();

namespace detail {

// Names of the projects that resemble `query`, best first: a name that contains it scores 100,
// another scores the share of the query's characters that occur anywhere in the name, and only
// shares above 40 % count. Equal scores keep list order.
std::vector<std::string> fuzzy_matches(const std::string& query, const support::Json& projects);

}  // namespace detail

}  // namespace vorlix::commands
