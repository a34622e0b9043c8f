// Text on a terminal: display widths (utf8proc, the one place they are measured), one-line fits,
// and the forms that keep outside text from driving the terminal or that an ASCII terminal shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlix::support {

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

// Replaces control characters (other than line feed and tab) with visible forms, and C1 controls,
// bidirectional overrides and invalid UTF-8 with U+FFFD, so text shown on a terminal cannot move
// the cursor, change colours, retitle it or show itself in another order.
std::string neutralize_controls(std::string_view text);

// Text for a terminal whose character set is not UTF-8: the marks, frames and punctuation the
// program draws in their ASCII forms ("✓" "v", "✗" "x", "⚠" "!", "╭─╮" "+-+", "…" "..."), every
// other character beyond ASCII as an escape ("\u00e9", "\U0001f680"). ASCII text is unchanged.
std::string ascii_form(std::string_view text);

}  // namespace vorlix::support
