#include "support/display.h"

#include "support/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>

namespace vorlix::support {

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
    {U'✓', "v"}, {U'✔', "v"}, {U'✅', "v"},  {U'✗', "x"},  {U'✘', "x"},   {U'❌', "x"},  {U'⚠', "!"},
    {U'⚡', "*"}, {U'⏳', "~"}, {U'👀', "o"},  {U'📤', "^"},  {U'🚫', "-"},   {U'📋', "?"},  {U'📝', "~"},
    {U'🚀', ">"}, {U'📦', "#"}, {U'—', "-"},  {U'–', "-"},  {U'…', "..."}, {U'→', "->"}, {U'←', "<-"},
    {U'‘', "'"}, {U'’', "'"}, {U'“', "\""}, {U'”', "\""}, {U'•', "*"},   {U'·', "-"},  {U'×', "x"},
    {U'╭', "+"}, {U'╮', "+"}, {U'╰', "+"},  {U'╯', "+"},  {U'─', "-"},   {U'│', "|"},  {U'\uFE0F', ""},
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

}  // namespace vorlix::support
