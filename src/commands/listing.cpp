/*
 * Checks the filters of a listing command, unwraps the service's answer and shows the resulting
 * list in a single form. A command runs check_limit, checked_choice or check_date before its
 * request, since a bad value ends it there through refuse. The answer then goes through
 * answer_list to print_listing, where the first form that applies returns before the later ones.
 * The CSV and table layouts come from callbacks in Listing.
 */
#include "commands/listing.h"

#include "api/records.h"
#include "commands/report.h"
#include "shell/exit_codes.h"
#include "support/display.h"
#include "support/iso_time.h"
#include "support/text.h"

namespace vorlix::commands {

Json answer_list(const Json& answer, const std::string& request) {
  const Json list = api::unwrap_data(answer);
  if (list.is_array()) return list;
  if (list.is_null()) return Json::array();
  throw std::runtime_error("The service's answer to " + request + " is not a list");
}

namespace {

[[noreturn]] void refuse(const Context& ctx, std::string_view option, const std::string& typed,
                         const std::string& why) {
  fail(ctx, Structured::json_or_yaml, "Invalid value for " + std::string(option) + ": '" + typed + "' " + why,
       shell::EXIT_VALIDATION);
}

}  // namespace

void check_limit(const Context& ctx, int limit) {
  if (limit < 1) refuse(ctx, "--limit", std::to_string(limit), "is not a positive number of results.");
}

// Both sides are upper-cased to compare, but the listed spelling is returned: "Active" against
// "active" gives "active". No return follows the loop because refuse does not come back.
std::string checked_choice(const Context& ctx, std::string_view option, const std::string& typed,
                           std::span<const std::string_view> valid, std::string_view what) {
  const std::string upper = support::ascii_upper(typed);
  std::vector<std::string> listed;
  for (const auto v : valid) {
    if (support::ascii_upper(std::string(v)) == upper) return std::string(v);
    listed.emplace_back(v);
  }
  refuse(ctx, option, typed, "is not " + std::string(what) + ".\n  Valid values: " + support::join(listed, ", "));
}

// A Z suffix is parsed as an offset: 2025-01-31T08:00:00Z is read as 2025-01-31T08:00:00+00:00.
void check_date(const Context& ctx, std::string_view option, const std::string& typed) {
  // The service reads ISO 8601; a word such as "yesterday" would come back as a refusal at best.
  if (!support::parse_iso(support::replace_all(typed, "Z", "+00:00")))
    refuse(ctx, option, typed, "is not a date in ISO 8601 form (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS).");
}

std::string csv_text(const std::string& text, bool no_commas) {
  // The pair goes first, so "a\r\nb" becomes "a b" with one blank, not two.
  std::string one_line = support::replace_all(support::replace_all(text, "\r\n", " "), "\n", " ");
  one_line = support::replace_all(one_line, "\r", " ");
  if (no_commas) one_line = support::replace_all(one_line, ",", ";");
  return support::neutralize_controls(one_line);
}

void print_listing(const Context& ctx, const Json& list, const Listing& listing) {
  // Tested before emptiness, so a script that asked for JSON or YAML gets an empty list, not the
  // sentence in `none`.
  if (ctx.structured()) {
    ctx.print_structured(list);
    return;
  }
  if (list.empty()) {
    ctx.console().print(listing.none);
    return;
  }
  if (listing.quiet) {
    std::string out;
    for (const auto& item : list) out += csv_text(api::text_field(item, {"id"})) + "\n";
    ctx.write(out);
    return;
  }
  if (listing.csv) {
    listing.print_csv(list);
    return;
  }
  listing.print_table(list);
  // Equality only hints at more: 20 rows at limit 20 print the note even if no others exist.
  if (list.size() == static_cast<std::size_t>(listing.limit)) {
    // A note for the reader: a script reading the rows gets it on standard error.
    auto console = ctx.console().piped() ? ctx.err_console() : ctx.console();
    if (!ctx.console().piped()) console.print();
    console.print("Showing first " + std::to_string(listing.limit) + ". Use --limit to see more.", shell::styles::dim);
  }
}

}  // namespace vorlix::commands
