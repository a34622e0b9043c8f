#include "commands/listing.h"

#include "api/records.h"

namespace vorlix::commands {

Json answer_list(const Json& answer, const std::string& request) {
  const Json list = api::unwrap_data(answer);
  if (list.is_array()) return list;
  if (list.is_null()) return Json::array();
  throw std::runtime_error("The service's answer to " + request + " is not a list");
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
    for (const auto& item : list) out += api::text_field(item, {"id"}) + "\n";
    ctx.write(out);
    return;
  }
  if (listing.csv) {
    listing.print_csv(list);
    return;
  }
  listing.print_table(list);
  if (list.size() == static_cast<std::size_t>(listing.limit)) {
    auto console = ctx.console();
    console.print();
    console.print("Showing first " + std::to_string(listing.limit) + ". Use --limit to see more.", shell::styles::dim);
  }
}

}  // namespace vorlix::commands
