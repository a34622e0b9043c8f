/*
 * Formats the numbers in the service's answers for display. Lookups go through helpers that turn a
 * missing member into null, and the formatters turn null into a zero, "Pending" or a text the
 * caller picks, so callers need no checks of their own.
 */
#include "commands/figures.h"

#include <cstdlib>

#include "api/records.h"
#include "support/numbers.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

// Text must be a number from start to end: "12.5" gives 12.5, but "12abc" gives 0 because parsing
// stops before the terminator. Booleans count as 1 or 0.
double number_or_zero(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    // A number sent as text still reads as the number it names.
    const std::string text = support::strip(value.get<std::string>());
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (!text.empty() && end && *end == '\0') return d;
  }
  return 0.0;
}

}  // namespace

std::string format_units(const Json& value) { return support::format_fixed(number_or_zero(value), 0); }

std::string format_percent(const Json& value) { return support::format_fixed(number_or_zero(value) * 100, 0) + "%"; }

std::string units_or_pending(const Json* value) {
  const auto number = value ? api::number_value(*value) : std::nullopt;
  return number ? support::format_fixed(*number, 1) : "Pending";
}

// The result refers into `record` when the member exists, so it must not outlive it. The shared
// static null makes the other case safe to return by reference.
const Json& member_or_null(const Json& record, std::string_view name) {
  static const Json null;
  if (!record.is_object()) return null;
  const auto it = record.find(name);
  return it != record.end() ? *it : null;
}

// Units 12 and confidence 0.8 without a scope give "12 units (quality: 80%)".
std::string scored_figures(const Json& data) {
  std::string line = format_units(member_or_null(data, "units")) +
                     " units (quality: " + format_percent(member_or_null(data, "confidence"));
  if (const Json* scope = api::field(data, {"scope"})) line += ", scope: " + format_percent(*scope);
  return line + ")";
}

std::vector<std::pair<std::string, std::string>> score_rows(const Json& scores) {
  std::vector<std::pair<std::string, std::string>> rows = {
      {"Confidence", format_percent(member_or_null(scores, "confidence_score"))},
      {"Novelty", format_percent(member_or_null(scores, "novelty_score"))},
      {"Impact", format_percent(member_or_null(scores, "impact_score"))},
      {"Alignment", format_percent(member_or_null(scores, "alignment_score"))},
  };
  if (const Json* scope = api::field(scores, {"scope_score"})) rows.emplace_back("Scope", format_percent(*scope));
  return rows;
}

void print_score_rows(shell::Console& console, const Json& scores) {
  for (const auto& [name, value] : score_rows(scores)) {
    std::string label = "  " + name + ":";
    // The longest label, "  Confidence:", takes 13 columns, so 14 leaves one space before the
    // figure. A longer name would be cut by this resize.
    label.resize(14, ' ');
    console.print(label + value);
  }
}

std::string format_count(const Json& value, std::string_view missing) {
  if (value.is_null()) return std::string(missing);
  if (value.is_number_integer()) return support::format_thousands(value.get<long long>());
  return support::value_text(value);
}

}  // namespace vorlix::commands
