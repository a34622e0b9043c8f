// How the listing commands (projects, contributions) show a list: structured, ids only, CSV or a
// table.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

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

// The checks of a listing's filters, made before anything is sent: a value the service would refuse
// or, worse, answer with an empty list (so that a typo reads as "nothing there") ends the command
// with exit 4, reported in JSON or YAML as well.
// `--limit`: a positive count.
void check_limit(const Context& ctx, int limit);
// `option`'s value as one of `valid` in any letter case, given back in the form listed; a value
// that is none of them fails, listing them.
std::string checked_choice(const Context& ctx, std::string_view option, const std::string& typed,
                           std::span<const std::string_view> valid, std::string_view what);
// `option`'s value as an ISO 8601 date, or a date and time ("2025-01-31", "2025-01-31T08:00:00Z").
void check_date(const Context& ctx, std::string_view option, const std::string& typed);

// A CSV field from the service's text: a line break would end the record, so it becomes a blank,
// and control characters are neutralised (a pipe to a viewer is a terminal too). With
// `no_commas`, commas become semicolons.
std::string csv_text(const std::string& text, bool no_commas = false);

}  // namespace vorlix::commands
