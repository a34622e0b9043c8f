// Lines: splitting, universal newlines, counting, and the capped decoder of long outputs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::support {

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

}  // namespace vorlix::support
