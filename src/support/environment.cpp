/*
 * Copies the process's variables into an ordered map once and answers lookups from that copy, so
 * later changes to the process's environment do not show in it.
 */
#include "support/environment.h"

#include <cstring>

extern char** environ;

namespace vorlix::support {

Environment Environment::of_process() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Only the first '=' splits an entry, so "A=b=c" gives the name "A" and the value "b=c".
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    // The first of two entries of one name is the one getenv(3) finds.
    env.variables_.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
  }
  return env;
}

Environment& Environment::set(std::string_view name, std::optional<std::string> value) {
  // No value erases the name, while the empty text is stored and still found by raw().
  if (value) {
    variables_.insert_or_assign(std::string(name), std::move(*value));
  } else if (const auto it = variables_.find(name); it != variables_.end()) {
    variables_.erase(it);
  }
  return *this;
}

std::optional<std::string> Environment::raw(std::string_view name) const {
  const auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Environment::value(std::string_view name) const {
  auto v = raw(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace vorlix::support
