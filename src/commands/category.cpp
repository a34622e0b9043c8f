/*
 * Builds the category option; the target gets the first category before parsing, so help can show
 * it as default.
 */
#include "commands/category.h"

#include <iterator>

namespace vorlix::commands {

Option category_option(std::string* category, std::string help) {
  *category = CATEGORIES[0];
  return value("--category", category, std::move(help))
      .one_of(std::vector<std::string>(std::begin(CATEGORIES), std::end(CATEGORIES)), true)
      .with_default();
}

}  // namespace vorlix::commands
