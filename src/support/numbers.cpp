/*
 * Turns numbers into text and decimal text back into doubles, along one fixed-point path and one
 * shortest-digits path. Rounding a double and grouping its digits both start from the text of
 * format_fixed, so they share its rounding and its unsigned zero, while format_quantity trims what
 * format_shortest produces. The functions share no state and can be called in any order.
 */
#include "support/numbers.h"

#include "support/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vorlix::support {

std::string format_fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so this leaves room for about 200
  // decimals; snprintf truncates anything longer.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string out(buf);
  // "-0" and "-0.0" read oddly in user-facing figures; the sign of zero carries no meaning here.
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // Going through text makes the number agree with the printed figure: 2.5 at 0 decimals prints as
  // 2 and reads back as 2.0.
  return std::strtod(format_fixed(value, decimals).c_str(), nullptr);
}

std::string format_thousands(long long value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the lowest long long well defined, as its magnitude does
  // not fit the signed type.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in where a multiple of three digits remains: for 1234567, before i = 1 and i =
    // 4.
    if (i && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

std::string format_thousands(double value, int decimals) {
  std::string fixed = format_fixed(value, decimals);
  const bool negative = !fixed.empty() && fixed[0] == '-';
  if (negative) fixed.erase(0, 1);
  const std::size_t dot = fixed.find('.');
  std::string whole = fixed.substr(0, dot);
  std::string out;
  const std::size_t n = whole.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(whole[i]);
  }
  if (dot != std::string::npos) out += fixed.substr(dot);
  return negative ? "-" + out : out;
}

std::string format_quantity(double value) {
  std::string t = format_shortest(value);
  if (ends_with(t, ".0")) t.resize(t.size() - 2);
  return t;
}

std::string format_shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci is "[-]d[.ddd]e[+-]XX": split into sign, digits and decimal exponent.
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const std::size_t e = sci.find('e');
  const int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out;
  // Plain notation covers 0.0001 up to, but not including, 1e16. 0.00012 has digits 12 and
  // exponent -4, so three zeros follow the point; 1500 has digits 15 and exponent 3, so two zeros
  // are appended.
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      const auto point = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= point) {
        out = digits + std::string(point - digits.size(), '0') + ".0";
      } else {
        out = digits.substr(0, point) + "." + digits.substr(point);
      }
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp;
  }
  return sign + out;
}

std::optional<double> parse_decimal(std::string_view text) {
  const std::string t = ascii_lower(strip(text));
  if (t.empty()) return std::nullopt;
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  const std::string_view body = std::string_view(t).substr(i);
  const bool infinite = body == "inf" || body == "infinity";
  // strtod alone would also accept hexadecimal and nan, whose letters this filter stops.
  if (!infinite && body.find_first_not_of("0123456789.e+-") != std::string_view::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // Requiring strtod to consume the whole string rejects 1e and 1-2, which pass the character
  // filter.
  if (end != t.c_str() + t.size() || std::isnan(v)) return std::nullopt;
  return v;
}

}  // namespace vorlix::support
