// How the listing commands (projects, contributions) show a list: structured, ids only, CSV or a
// table.
#pragma once

#include <functional>
#include <string>

#include "commands/command.h"
#include "support/json.h"

namespace vorlix::commands {

// The list in a listing's answer: a bare list, or a list wrapped in `data`; an answer without
// content lists nothing. Any other shape is a fault of the service: a runtime error that names
// `request` ("GET /v1/projects").
Json answer_list(const Json& answer, const std::string& request);

// How a listing command shows its list. The forms are tried in order: structured (JSON or YAML,
// the list as given), `none` for an empty list, ids only (`quiet`), CSV, and the table, followed by
// a "Showing first <limit>" note when the list is as long as the limit.
struct Listing {
  std::string none;
  bool quiet = false;
  bool csv = false;
  int limit = 0;
  std::function<void(const Json&)> print_csv;
  std::function<void(const Json&)> print_table;
};
void print_listing(const Context& ctx, const Json& list, const Listing& listing);

// A CSV field from the service's text: a line break would end the record, so it becomes a blank,
// and control characters are neutralised (a pipe to a viewer is a terminal too). With
// `no_commas`, commas become semicolons.
std::string csv_text(const std::string& text, bool no_commas = false);

}  // namespace vorlix::commands
