#include "support/text.h"

#include "support/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <functional>

namespace vorlix::support {

namespace {

// Byte range of `s` without leading/trailing Unicode whitespace.
std::pair<std::size_t, std::size_t> strip_bounds(std::string_view s, bool left, bool right) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  if (left) {
    while (begin < end) {
      char32_t cp;
      const std::size_t n = decode_one(s, begin, cp);
      if (!is_unicode_space(cp)) break;
      begin += n;
    }
  }
  if (right) {
    while (end > begin) {
      // UTF-8 can be decoded only forwards, so this walks back over continuation bytes to a
      // possible lead byte and decodes from there.
      std::size_t start = end - 1;
      while (start > begin && is_cont(static_cast<unsigned char>(s[start]))) --start;
      char32_t cp;
      decode_one(s, start, cp);
      if (!is_unicode_space(cp)) break;
      end = start;
    }
  }
  return {begin, end};
}

}  // namespace

std::string strip(std::string_view s) {
  auto [b, e] = strip_bounds(s, true, true);
  return std::string(s.substr(b, e - b));
}
std::string rstrip(std::string_view s) {
  auto [b, e] = strip_bounds(s, false, true);
  return std::string(s.substr(b, e - b));
}

// Code points are mapped one by one, so the byte length may change and malformed bytes come out as
// U+FFFD. Pure ASCII takes the shortcut through ascii_lower and is never decoded.
std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return ascii_lower(s);
  for (char32_t cp : decode_utf8(s)) {
    if (cp == 0x130) {  // the one code point whose full lower-case mapping is two code points
      out += "i\xCC\x87";
      continue;
    }
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

// Changes only the bytes A to Z, so multibyte sequences, valid or not, pass through intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Empty parts are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty part. An
// empty separator would match everywhere without advancing, hence the early return.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  if (sep.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Scans left to right and does not look again at what it inserted, so `to` may contain `from`.
// Matches do not overlap: replacing "aa" with "b" in "aaa" gives "ba".
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// Similarity from 0 to 1 in code points: twice the matched length over the combined length. "abcd"
// and "bcde" share the run "bcd", so 2 * 3 / 8 = 0.75. Two empty texts count as equal.
double gestalt_ratio(std::string_view a, std::string_view b) {
  const std::u32string ua = decode_utf8(a);
  const std::u32string ub = decode_utf8(b);
  const std::size_t total = ua.size() + ub.size();
  if (total == 0) return 1.0;
  // Longest common run within [alo, ahi) x [blo, bhi); the strict '>' keeps the earliest run in `a`,
  // then in `b`, among runs of equal length.
  std::function<std::size_t(std::size_t, std::size_t, std::size_t, std::size_t)> matched =
      [&](std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) -> std::size_t {
    std::size_t best_i = alo, best_j = blo, best = 0;
    for (std::size_t i = alo; i < ahi; ++i) {
      for (std::size_t j = blo; j < bhi; ++j) {
        std::size_t k = 0;
        while (i + k < ahi && j + k < bhi && ua[i + k] == ub[j + k]) ++k;
        if (k > best) {
          best = k;
          best_i = i;
          best_j = j;
        }
      }
    }
    if (best == 0) return 0;
    // Only what lies left of the run in both texts, or right of it in both, is compared further,
    // so matched runs keep the same order in each.
    return best + matched(alo, best_i, blo, best_j) + matched(best_i + best, ahi, best_j + best, bhi);
  };
  const std::size_t m = matched(0, ua.size(), 0, ub.size());
  return 2.0 * static_cast<double>(m) / static_cast<double>(total);
}

// Tab is the only control byte let through; LF and CR count. Bytes from 0x80 up are ignored, so C1
// controls encoded in UTF-8 go unnoticed here, whereas neutralize_controls replaces them.
bool has_control_bytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// Writes the quotes and the five short escapes itself. Every other code point goes to `other`,
// plain letters and remaining control characters included, so that callback must append whatever
// is to appear. Malformed bytes reach it as U+FFFD.
void append_double_quoted(std::string& out, std::string_view text, AppendCodePoint other) {
  out.push_back('"');
  for (char32_t cp : decode_utf8(text)) {
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: other(out, cp);
    }
  }
  out.push_back('"');
}

}  // namespace vorlix::support
