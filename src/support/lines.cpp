#include "support/lines.h"

#include "support/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace vorlix::support {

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

}  // namespace vorlix::support
