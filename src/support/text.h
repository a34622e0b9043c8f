// Text helpers shared by every layer. Text is UTF-8 std::string throughout; every length, cut and
// budget of the program counts Unicode code points, so the code-point helpers live here and only here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::support {

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// Decodes UTF-8, replacing each invalid or truncated sequence with U+FFFD.
std::u32string decode_utf8(std::string_view s);
std::string encode_utf8(std::u32string_view s);
void append_utf8(std::string& out, char32_t cp);
// Re-encodes `s` so that it is valid UTF-8 (invalid sequences become U+FFFD).
std::string sanitize_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Bytes in the sequence that `lead` starts in valid UTF-8 (1 for ASCII, and for a byte that starts none).
std::size_t utf8_sequence_length(unsigned char lead);

// Code-point length of valid UTF-8 text.
std::size_t cp_length(std::string_view s);
// The first `n` code points of `s`.
std::string cp_prefix(std::string_view s, std::size_t n);
// Byte offset of code point `n` (or s.size() when the text is shorter).
std::size_t cp_offset(std::string_view s, std::size_t n);

// Whitespace and line handling with the Unicode rules that users' text needs.
bool is_unicode_space(char32_t cp);
std::string strip(std::string_view s);
std::string rstrip(std::string_view s);
// Lower-case mapping of every code point (full mapping where it differs from the simple one).
std::string to_lower(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
// Splits at \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085, U+2028 and U+2029; terminators are dropped
// and a final terminator does not start an empty line.
std::vector<std::string> splitlines(std::string_view s);
// Universal newlines as text files are read: CR LF and a lone CR become LF. Only these three end a
// line here, unlike splitlines, which also breaks at form feeds, vertical tabs and Unicode separators.
std::string normalize_newlines(std::string_view s);
// Lines of a text read with universal newlines: every LF, CR LF or lone CR ends one, and a last line
// without a terminator counts too. Invalid UTF-8 cannot hide or add a CR or LF, so raw bytes do.
std::size_t count_lines(std::string_view s);
// The same count, sixteen bytes a step where the processor has SSE2 (a memchr call per line costs
// more than the line on short-lined code); a text holding a CR is handed to count_lines.
std::size_t count_lines_wide(std::string_view s);
// The same count over a text that arrives in pieces (a file read block by block): a CR at the end of
// one piece and an LF at the start of the next are one line end.
class LineCounter {
 public:
  void feed(std::string_view piece);
  std::size_t lines() const;

 private:
  std::size_t ends_ = 0;
  bool skip_lf_ = false;  // the last piece ended in CR: an LF next completes that line end
  char last_ = '\n';      // the last byte fed ('\n' before any: no unterminated line yet)
};
// The start of what git::decode_output makes of a text (UTF-8 with U+FFFD for invalid bytes, CR LF
// and lone CR as LF, Unicode blanks trimmed at both ends) that arrives in pieces, keeping no more
// than its first `max_code_points`: a 300 MB blob or patch costs its cap, never its size. The kept
// text is exactly the first code points of the whole decoded text.
class CappedDecoder {
 public:
  explicit CappedDecoder(std::size_t max_code_points) : max_(max_code_points) {}
  void feed(std::string_view piece);
  // The text has ended (what is still pending is decoded; trailing blanks are dropped).
  void finish();
  // The whole decoded text is longer than the cap; nothing more fed can change text().
  bool cut() const { return cut_; }
  // The decoded text, or its first `max_code_points` when cut().
  const std::string& text() const { return text_; }

 private:
  void take(char32_t cp);
  std::size_t take_ascii(std::string_view piece, std::size_t i);
  std::size_t max_;
  std::string pending_;  // the last bytes of a piece, which may be the start of a sequence
  std::string text_;
  std::size_t count_ = 0;  // code points in text_
  // Blanks after the text so far (UTF-8, `blank_count_` code points): kept while they could still
  // fit, as a later non-blank keeps them.
  std::string blanks_;
  std::size_t blank_count_ = 0;
  bool blanks_overflow_ = false;
  bool started_ = false;  // a non-blank has been seen (leading blanks are dropped)
  bool after_cr_ = false;
  bool cut_ = false;
};
// Splits at every occurrence of `sep` (an empty trailing piece is kept).
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);

// Terminal display width of a text (wide characters count 2, combining marks 0).
std::size_t display_width(std::string_view s);
// Byte length of the longest prefix of `s` that takes at most `columns` display columns (zero-width
// marks after the last character that fits stay with it; escape sequences ESC [ … count zero).
std::size_t width_prefix(std::string_view s, std::size_t columns);
// `s` as one terminal line of at most `columns` display columns: control characters (line breaks,
// tabs) become blanks, escape sequences ESC [ … are kept and take no room, and a text that does not fit
// is cut and ends with "…" (and a style reset when it holds escape sequences).
// `ellipsis` marks the cut ("..." where only ASCII may be shown).
std::string fit_width(std::string_view s, std::size_t columns, std::string_view ellipsis = "…");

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

// Ratcliff/Obershelp similarity 2*M/T: the longest common run (earliest in `a`, then earliest in `b`),
// counted and repeated on both sides of it.
double gestalt_ratio(std::string_view a, std::string_view b);

// Replaces control characters (other than line feed and tab) with visible forms, and C1 controls,
// bidirectional overrides and invalid UTF-8 with U+FFFD, so text shown on a terminal cannot move
// the cursor, change colours, retitle it or show itself in another order.
std::string neutralize_controls(std::string_view text);

// Text for a terminal whose character set is not UTF-8: the marks, frames and punctuation the
// program draws in their ASCII forms ("✓" "v", "✗" "x", "⚠" "!", "╭─╮" "+-+", "…" "..."), every
// other character beyond ASCII as an escape ("\u00e9", "\U0001f680"). ASCII text is unchanged.
std::string ascii_form(std::string_view text);

// Appends `text` in double quotes as the JSON and YAML writers write it: the quote, the backslash,
// line feed, carriage return and tab by their short escapes, every other code point by `other`,
// which appends it in its format's own form (as it is, or escaped).
using AppendCodePoint = void (*)(std::string& out, char32_t cp);
void append_double_quoted(std::string& out, std::string_view text, AppendCodePoint other);

// Whether `text` holds an ASCII control byte other than tab (line breaks and NUL included) or DEL:
// bytes that may not appear in an HTTP header value.
bool has_control_bytes(std::string_view text);

}  // namespace vorlix::support
