// Numbers as the program writes and reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlix::support {

// Number formatting. `format_fixed` rounds half to even on the exact binary value (as glibc's %.Nf does);
// `round_half_even` is the same rounding returned as a number.
std::string format_fixed(double value, int decimals);
double round_half_even(double value, int decimals);
// "1,234,567"
std::string format_thousands(long long value);
// Thousands separators on a value rounded to `decimals` places, e.g. 12,345.7
std::string format_thousands(double value, int decimals);
// Shortest text that reads back as the same double, with ".0" kept on integral values ("1.0", "0.1", "1e+16").
std::string format_shortest(double value);
// The same without the ".0" of an integral value, for a quantity in a sentence: "5", "0.3".
std::string format_quantity(double value);

// A decimal number written as people write one ("5", " 0.5 ", "-2", "1e3", "inf"); nullopt for
// anything else, NaN and hexadecimal forms included.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vorlix::support
