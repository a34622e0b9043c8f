#include "support/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace vorlix::support {

namespace {

// Length of the sequence a lead byte announces, 0 for a byte that cannot start one.
int sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at `i`; returns the number of bytes consumed (at least 1) and sets `cp`
// to U+FFFD for a maximal invalid subpart, as the Unicode standard recommends.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const int len = sequence_length(b0);
  if (len == 1) {
    cp = b0;
    return 1;
  }
  if (len == 0) {
    cp = REPLACEMENT_CHAR;
    return 1;
  }
  char32_t value = b0 & (0xFF >> (len + 1));
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size()) {
      cp = REPLACEMENT_CHAR;
      return j - i;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    // The second byte has tighter bounds for some lead bytes (overlongs, surrogates, > U+10FFFF).
    bool ok = is_cont(b);
    if (ok && k == 1) {
      if (b0 == 0xE0 && b < 0xA0) ok = false;
      if (b0 == 0xED && b > 0x9F) ok = false;
      if (b0 == 0xF0 && b < 0x90) ok = false;
      if (b0 == 0xF4 && b > 0x8F) ok = false;
    }
    if (!ok) {
      cp = REPLACEMENT_CHAR;
      return j - i;
    }
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  return static_cast<std::size_t>(len);
}

}  // namespace

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    i += decode_one(s, i, cp);
    out.push_back(cp);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t n = decode_one(s, i, cp);
    if (cp == REPLACEMENT_CHAR && !(n == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += n;
  }
  return true;
}

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string sanitize_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  return encode_utf8(decode_utf8(s));
}

std::size_t cp_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !is_cont(static_cast<unsigned char>(c));
  return n;
}

std::size_t cp_offset(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!is_cont(static_cast<unsigned char>(s[i]))) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return s.size();
}

std::string cp_prefix(std::string_view s, std::size_t n) { return std::string(s.substr(0, cp_offset(s, n))); }

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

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

std::vector<std::string> splitlines(std::string_view s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t term = 0;  // bytes of the terminator at i
    if (b == '\n' || b == 0x0B || b == 0x0C || b == 0x1C || b == 0x1D || b == 0x1E) {
      term = 1;
    } else if (b == '\r') {
      term = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      term = 2;
    } else if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      term = 3;
    }
    if (term) {
      lines.emplace_back(s.substr(start, i - start));
      i += term;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

std::string normalize_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::size_t count_lines(std::string_view s) {
  LineCounter counter;
  counter.feed(s);
  return counter.lines();
}

std::size_t count_lines_wide(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  std::size_t ends = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    // Each byte lane counts its LFs (a match is -1, so subtracting adds one) for at most 255 steps
    // before the lanes are summed, so none can overflow.
    __m128i counts = _mm_setzero_si128();
    __m128i crs = _mm_setzero_si128();
    const char* const stop = p + std::min<std::ptrdiff_t>((end - p) / 16, 255) * 16;
    for (; p < stop; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
      crs = _mm_or_si128(crs, _mm_cmpeq_epi8(v, cr));
    }
    if (_mm_movemask_epi8(crs) != 0) return count_lines(s);
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\n') {
      ++ends;
    } else if (*p == '\r') {
      return count_lines(s);
    }
  }
  return ends + (!s.empty() && s.back() != '\n' ? 1 : 0);
}

void LineCounter::feed(std::string_view piece) {
  if (piece.empty()) return;
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (skip_lf_ && *p == '\n') ++p;
  skip_lf_ = false;
  last_ = piece.back();
  // memchr runs over a block many bytes at a time; most files hold no CR at all.
  if (!std::memchr(p, '\r', static_cast<std::size_t>(end - p))) {
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++ends_;
      p = static_cast<const char*>(lf) + 1;
    }
    return;
  }
  for (; p < end; ++p) {
    if (*p == '\n') {
      ++ends_;
    } else if (*p == '\r') {
      ++ends_;
      if (p + 1 == end) {
        skip_lf_ = true;
      } else if (p[1] == '\n') {
        ++p;
      }
    }
  }
}

std::size_t LineCounter::lines() const { return ends_ + (last_ != '\n' && last_ != '\r' ? 1 : 0); }

void CappedDecoder::feed(std::string_view piece) {
  if (cut_ || piece.empty()) return;
  // A sequence is decoded once its four bytes (the longest) are there, so that it decodes alike
  // wherever the pieces were cut. The bytes held back join the first bytes of the next piece.
  std::size_t i = 0;
  if (!pending_.empty()) {
    const std::string head = pending_ + std::string(piece.substr(0, 3));
    while (i < pending_.size() && head.size() >= i + 4 && !cut_) {
      char32_t cp;
      i += decode_one(head, i, cp);
      take(cp);
    }
    if (cut_) return;
    if (i < pending_.size()) {  // the piece was shorter than three bytes: all of it is in `head`
      pending_ = head.substr(i);
      return;
    }
    i -= pending_.size();
    pending_.clear();
  }
  while (!cut_ && piece.size() >= i + 4) {
    i = take_ascii(piece, i);
    if (cut_ || piece.size() < i + 4) break;
    char32_t cp;
    i += decode_one(piece, i, cp);
    take(cp);
  }
  if (!cut_ && i < piece.size()) pending_.assign(piece.substr(i));
}

// Source text is mostly ASCII: runs of visible characters and of blanks go in as they stand, as
// take() would put them one code point at a time (a byte below 0x80 is a whole code point wherever
// the piece was cut). CRs, other control characters and everything from 0x80 up go through
// take(). Returns where the run ended.
std::size_t CappedDecoder::take_ascii(std::string_view piece, std::size_t i) {
  if (after_cr_) return i;
  while (i < piece.size() && !cut_) {
    const char c = piece[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (started_) {
        if (count_ + blank_count_ < max_) {
          blanks_ += c;
          ++blank_count_;
        } else {
          blanks_overflow_ = true;
        }
      }
      ++i;
      continue;
    }
    if (c <= ' ' || c >= 0x7f) break;
    if (blank_count_ > 0 || blanks_overflow_ || !started_) {
      take(static_cast<char32_t>(c));  // settles the blanks before it
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < piece.size() && piece[end] > ' ' && piece[end] < 0x7f) ++end;
    const std::size_t taken = std::min(end - i, max_ - count_);
    text_.append(piece.data() + i, taken);
    count_ += taken;
    // A visible character past the cap: the text is longer than the cap.
    if (taken < end - i) cut_ = true;
    i += taken;
  }
  return i;
}

void CappedDecoder::finish() {
  for (std::size_t i = 0; i < pending_.size() && !cut_;) {
    char32_t cp;
    i += decode_one(pending_, i, cp);
    take(cp);
  }
  pending_.clear();
  blanks_.clear();
  blank_count_ = 0;
}

void CappedDecoder::take(char32_t cp) {
  if (after_cr_ && cp == '\n') {
    after_cr_ = false;
    return;
  }
  after_cr_ = cp == '\r';
  if (after_cr_) cp = '\n';
  if (is_unicode_space(cp)) {
    if (!started_) return;
    if (count_ + blank_count_ < max_) {
      append_utf8(blanks_, cp);
      ++blank_count_;
    } else {
      blanks_overflow_ = true;
    }
    return;
  }
  started_ = true;
  // Blanks are held only while they fit under the cap, so all of them go in.
  text_ += blanks_;
  count_ += blank_count_;
  const bool lost_blanks = blanks_overflow_ || count_ == max_;
  blanks_.clear();
  blank_count_ = 0;
  blanks_overflow_ = false;
  if (lost_blanks) {
    cut_ = true;
    return;
  }
  append_utf8(text_, cp);
  ++count_;
}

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

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

namespace {

std::size_t char_width(char32_t cp) {
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  if (w > 0) return static_cast<std::size_t>(w);
  // Symbols that utf8proc leaves without a width still take a cell on a terminal.
  if (w == 0 && utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_SO) return 1;
  return 0;
}

// One unit of a terminal line at byte `i`: an escape sequence (ESC [ … final byte), a control byte, or
// a code point. Sets `end` and returns the columns it takes: a control byte is shown as a blank.
std::size_t line_unit(std::string_view s, std::size_t i, std::size_t& end) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
    std::size_t j = i + 2;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) < 0x40 || static_cast<unsigned char>(s[j]) > 0x7E)) ++j;
    end = std::min(j + 1, s.size());
    return 0;
  }
  if (b < 0x80) {
    end = i + 1;
    return 1;
  }
  char32_t cp;
  end = i + decode_one(s, i, cp);
  return char_width(cp);
}

}  // namespace

std::size_t display_width(std::string_view s) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      width += (b >= 0x20 && b != 0x7F) ? 1 : 0;
      ++i;
      continue;
    }
    char32_t cp;
    i += decode_one(s, i, cp);
    width += char_width(cp);
  }
  return width;
}

std::size_t width_prefix(std::string_view s, std::size_t columns) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = i;
    const std::size_t w = line_unit(s, i, end);
    if (used + w > columns) break;
    used += w;
    i = end;
  }
  return i;
}

std::string fit_width(std::string_view s, std::size_t columns, std::string_view ellipsis) {
  std::size_t total = 0;
  for (std::size_t i = 0, end = 0; i < s.size(); i = end) total += line_unit(s, i, end);
  const bool cut = total > columns;
  const std::size_t mark = std::min(display_width(ellipsis), columns);
  const std::string_view kept = cut ? s.substr(0, width_prefix(s, columns - mark)) : s;
  std::string out;
  out.reserve(kept.size() + 8);
  for (std::size_t i = 0, end = 0; i < kept.size(); i = end) {
    line_unit(kept, i, end);
    const auto b = static_cast<unsigned char>(kept[i]);
    // A line break or a tab would take the cursor off the one line that was measured.
    if (end == i + 1 && (b < 0x20 || b == 0x7F)) {
      out += ' ';
    } else {
      out.append(kept.substr(i, end - i));
    }
  }
  if (!cut || columns == 0) return out;
  out += ellipsis.substr(0, width_prefix(ellipsis, columns));
  // A style started before the cut would otherwise run on past the line.
  if (kept.find('\x1b') != std::string_view::npos) out += "\x1b[0m";
  return out;
}

std::string format_fixed(double value, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string out(buf);
  // "-0" and "-0.0" read oddly in user-facing figures; the sign of zero carries no meaning here.
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  return std::strtod(format_fixed(value, decimals).c_str(), nullptr);
}

std::string format_thousands(long long value) {
  const bool negative = value < 0;
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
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
  if (!infinite && body.find_first_not_of("0123456789.e+-") != std::string_view::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || std::isnan(v)) return std::nullopt;
  return v;
}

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
    return best + matched(alo, best_i, blo, best_j) + matched(best_i + best, ahi, best_j + best, bhi);
  };
  const std::size_t m = matched(0, ua.size(), 0, ub.size());
  return 2.0 * static_cast<double>(m) / static_cast<double>(total);
}

bool has_control_bytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

std::string neutralize_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : decode_utf8(text)) {
    if (cp == '\n' || cp == '\t') {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x20) {
      out.push_back('^');
      out.push_back(static_cast<char>(cp + 0x40));
    } else if (cp == 0x7F) {
      out += "^?";
    } else if ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
      // C1 controls, and the bidirectional embeddings, overrides and isolates that make text show
      // in another order than it is.
      append_utf8(out, REPLACEMENT_CHAR);
    } else {
      append_utf8(out, cp);
    }
  }
  return out;
}

namespace {

// The ASCII forms of the symbols and punctuation the program itself draws, so that a terminal
// without UTF-8 shows them as marks rather than as escapes.
struct AsciiForm {
  char32_t cp;
  const char* form;
};
constexpr AsciiForm ASCII_FORMS[] = {
    {U'✓', "v"},   {U'✔', "v"},   {U'✅', "v"},  {U'✗', "x"},   {U'✘', "x"},   {U'❌', "x"},   {U'⚠', "!"},
    {U'⚡', "*"},   {U'⏳', "~"},   {U'👀', "o"},  {U'📤', "^"},  {U'🚫', "-"},  {U'📋', "?"},  {U'📝', "~"},
    {U'🚀', ">"},  {U'📦', "#"},  {U'—', "-"},   {U'–', "-"},   {U'…', "..."}, {U'→', "->"},  {U'←', "<-"},
    {U'‘', "'"},   {U'’', "'"},   {U'“', "\""},  {U'”', "\""},  {U'•', "*"},   {U'·', "-"},   {U'×', "x"},
    {U'╭', "+"},   {U'╮', "+"},   {U'╰', "+"},   {U'╯', "+"},   {U'─', "-"},   {U'│', "|"},   {U'\uFE0F', ""},
};

}  // namespace

std::string ascii_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : decode_utf8(text)) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const AsciiForm* known = nullptr;
    for (const auto& f : ASCII_FORMS)
      if (f.cp == cp) known = &f;
    if (known != nullptr) {
      out += known->form;
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, cp <= 0xFFFF ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(cp));
    out += escape;
  }
  return out;
}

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
