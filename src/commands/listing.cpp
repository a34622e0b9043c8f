/*
 * Turns a service answer into a list and prints it in one chosen form. A command passes its answer
 * through answer_list first, then hands the array with a Listing to print_listing, which stops at
 * the first form that applies. CSV and table layout stay with the command's callbacks.
 */
#include "commands/listing.h"

#include "api/records.h"

namespace vorlix::commands {

Json answer_list(const Json& answer, const std::string& request) {
  const Json list = api::unwrap_data(answer);
  if (list.is_array()) return list;
  if (list.is_null()) return Json::array();
  throw std::runtime_error("The service's answer to " + request + " is not a list");
}

std::string csv_text(const std::string& text, bool no_commas) {
  // The pair \r\n goes first, so a Windows line break becomes one blank; replaced singly it would
  // leave two.
  std::string one_line = support::replace_all(support::replace_all(text, "\r\n", " "), "\n", " ");
  one_line = support::replace_all(one_line, "\r", " ");
  if (no_commas) one_line = support::replace_all(one_line, ",", ";");
  return support::neutralize_controls(one_line);
}

void print_listing(const Context& ctx, const Json& list, const Listing& listing) {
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
  // With a limit of 20, 20 rows bring the note and 19 do not.
  if (list.size() == static_cast<std::size_t>(listing.limit)) {
    auto console = ctx.console();
    console.print();
    console.print("Showing first " + std::to_string(listing.limit) + ". Use --limit to see more.", shell::styles::dim);
  }
}

}  // namespace vorlix::commands
