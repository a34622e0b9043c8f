/*
 * Turns microsecond UTC time points into ISO-8601 text and back. The parser walks the text once
 * with a single position that each step moves forward, and gives up with nullopt at the first
 * character that does not fit. Local times with an offset are converted to UTC on the way in, so
 * the formatter has only "+00:00" to write.
 */
#include "support/iso_time.h"

#include <cctype>
#include <cstdio>

namespace vorlix::support {

namespace {

using namespace std::chrono;

// Reads exactly `count` digits. `pos` and `out` change only on success, so a failed read leaves
// both as they were.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

}  // namespace

SysMicros now_utc() { return time_point_cast<microseconds>(system_clock::now()); }

std::string format_iso_utc(SysMicros t) {
  // Rounding down rather than towards zero keeps the time of day non-negative for moments before
  // 1970: one second before the epoch is 1969-12-31 at 23:59:59.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char buf[64];
  const long long micros = hms.subseconds().count();
  if (micros) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%06lld+00:00", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), static_cast<long long>(hms.hours().count()),
                  static_cast<long long>(hms.minutes().count()), static_cast<long long>(hms.seconds().count()), micros);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld+00:00", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), static_cast<long long>(hms.hours().count()),
                  static_cast<long long>(hms.minutes().count()), static_cast<long long>(hms.seconds().count()));
  }
  return buf;
}

std::optional<SysMicros> parse_iso(std::string_view s) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0;
  if (!read_digits(s, pos, 4, y)) return std::nullopt;
  if (pos >= s.size() || s[pos] != '-') return std::nullopt;
  ++pos;
  if (!read_digits(s, pos, 2, mo)) return std::nullopt;
  if (pos >= s.size() || s[pos] != '-') return std::nullopt;
  ++pos;
  if (!read_digits(s, pos, 2, d)) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Refuses dates the calendar lacks, such as month 13. Without this, sys_days would roll
  // 2023-02-30 over to 2023-03-02.
  if (!ymd.ok()) return std::nullopt;
  int h = 0, mi = 0, sec = 0;
  long long micros = 0;
  long long offset_minutes = 0;
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
    ++pos;
    if (!read_digits(s, pos, 2, h)) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!read_digits(s, pos, 2, mi)) return std::nullopt;
      if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!read_digits(s, pos, 2, sec)) return std::nullopt;
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
          ++pos;
          std::size_t digits = 0;
          long long scale = 100000;
          while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            // Digits past the sixth are read but dropped, not rounded. ".25" gives 2 * 100000 + 5
            // * 10000 = 250000 microseconds.
            if (digits < 6) micros += (s[pos] - '0') * scale;
            scale /= 10;
            ++digits;
            ++pos;
          }
          if (digits == 0) return std::nullopt;
        }
      }
    }
    // Two digits can hold up to 99, so the ranges are checked here; "24:00" and a leap second
    // "23:59:60" are refused too.
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    if (pos < s.size()) {
      if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
      } else if (s[pos] == '+' || s[pos] == '-') {
        const int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!read_digits(s, pos, 2, oh)) return std::nullopt;
        if (pos < s.size() && s[pos] == ':') ++pos;
        if (pos < s.size() && !read_digits(s, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset_minutes = sign * (oh * 60 + om);
      } else {
        return std::nullopt;
      }
    }
    if (pos != s.size()) return std::nullopt;
  }
  SysMicros t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + microseconds{micros};
  // The offset is how far local time is ahead of UTC, so it is subtracted: 2024-05-01T01:30+02:00
  // has 120 minutes and becomes 2024-04-30T23:30 UTC.
  return t - minutes{offset_minutes};
}

}  // namespace vorlix::support
