// UTF-8 and code points. Text is UTF-8 std::string throughout; every length, cut and budget of the
// program counts Unicode code points, so the code-point helpers live here and only here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Unicode whitespace, as strip and the decoders of outputs trim it.
bool is_unicode_space(char32_t cp);

// The decoding step every reader of UTF-8 here shares, inline because display widths and the capped
// decoder call it once a code point.
namespace detail {
// Length of the sequence a lead byte announces, 0 for a byte that cannot start one.
inline int sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}
}  // namespace detail

// Whether `b` continues a sequence rather than starting one.
inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at `i`; returns the number of bytes consumed (at least 1) and sets `cp`
// to U+FFFD for a maximal invalid subpart, as the Unicode standard recommends.
inline std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const int len = detail::sequence_length(b0);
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

}  // namespace vorlix::support
