#include "support/lines.h"
#include "support/text.h"
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <random>

using namespace vorlix::support;

TEST(Text, SplitlinesKnowsEveryLineBoundary) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitlines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(splitlines("a\x0b"
                       "b\x0c"
                       "c\x1c"
                       "d\x1d"
                       "e\x1e"
                       "f"),
            (V{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(splitlines("a\xC2\x85"
                       "b\xE2\x80\xA8"
                       "c\xE2\x80\xA9"
                       "d"),
            (V{"a", "b", "c", "d"}));
  EXPECT_EQ(splitlines("a\n\nb\n"), (V{"a", "", "b"}));
  EXPECT_EQ(splitlines(""), V{});
  EXPECT_EQ(splitlines("\xE2\x80\x94"), V{"\xE2\x80\x94"});  // an em dash shares a lead byte, not a boundary
}

TEST(Text, UniversalNewlinesEndLinesOnlyAtLfCrLfAndCr) {
  struct Case {
    std::string in;
    std::size_t lines;
    std::string normalized;
  } cases[] = {
      {"", 0, ""},
      {"a", 1, "a"},
      {"a\n", 1, "a\n"},
      {"a\r\nb\rc\nd", 4, "a\nb\nc\nd"},
      {"\n\n", 2, "\n\n"},
      {"a\r", 1, "a\n"},
      {"\r\r\n", 2, "\n\n"},
      {"x\fy\vz\xE2\x80\xA8w", 1, "x\fy\vz\xE2\x80\xA8w"},  // no break here, unlike splitlines
      {"\xFF\n\xE2\x80\n", 2, "\xFF\n\xE2\x80\n"},          // invalid bytes never swallow a line end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_lines(c.in), c.lines) << c.in;
    EXPECT_EQ(count_lines_wide(c.in), c.lines) << c.in;
    EXPECT_EQ(normalize_newlines(c.in), c.normalized) << c.in;
    // Read in two pieces split anywhere (a CR LF torn apart included), the count is the same.
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      LineCounter counter;
      counter.feed(std::string_view(c.in).substr(0, cut));
      counter.feed(std::string_view(c.in).substr(cut));
      EXPECT_EQ(counter.lines(), c.lines) << c.in << " cut at " << cut;
    }
  }
}

// The wide count steps sixteen bytes at a time and sums its lanes every 255 steps: texts whose line
// ends, CRs and last bytes fall on either side of those boundaries must count as count_lines does.
TEST(Text, WideLineCountAgreesWithTheByteCount) {
  std::mt19937 rng(20270104);
  const char alphabet[] = {'a', 'b', '\n', '\n', '\n', ' ', '\r', '\xFF'};
  for (const std::size_t size :
       {15u, 16u, 17u, 31u, 32u, 33u, 255u * 16u - 1u, 255u * 16u, 255u * 16u + 1u, 2u * 255u * 16u + 7u, 100'000u}) {
    for (const bool with_cr : {false, true}) {
      std::string text(size, 'x');
      for (auto& ch : text) ch = alphabet[rng() % (with_cr ? 8 : 6)];
      SCOPED_TRACE(std::to_string(size) + (with_cr ? " with CR" : ""));
      EXPECT_EQ(count_lines_wide(text), count_lines(text));
      text.back() = '\n';
      EXPECT_EQ(count_lines_wide(text), count_lines(text));
      // Every byte a line end: each lane reaches its limit of 255 before the sum.
      EXPECT_EQ(count_lines_wide(std::string(size, '\n')), size);
    }
  }
  // A lone CR after a long run without one, and one at the very end.
  EXPECT_EQ(count_lines_wide(std::string(5000, '\n') + "\r"), 5001u);
  EXPECT_EQ(count_lines_wide(std::string(5000, 'a') + "\r\n" + std::string(40, 'a')), 2u);
}

// The capped decoder must give exactly the start of what decoding the whole text gives, however the
// text is cut into pieces: sequences, CR LF pairs and runs of blanks may straddle any cut.
TEST(Text, CappedDecoderKeepsTheStartOfTheWholeDecodedText) {
  const auto whole = [](std::string_view raw) { return strip(normalize_newlines(sanitize_utf8(raw))); };
  const std::string blanks_300 = std::string(300, ' ');
  struct Case {
    const char* name;
    std::string raw;
    std::size_t cap;
  } cases[] = {
      {"short text, blanks trimmed", " \t\r\n  hello\r\nworld\r\r\n  \n", 100},
      {"exactly the cap", "abcdefghij", 10},
      {"one over the cap", "abcdefghijk", 10},
      {"blanks after the cap are not text", "abcdefghij" + blanks_300, 10},
      {"blanks then text after the cap", "abcde" + blanks_300 + "x", 10},
      {"blanks inside, text fits", "ab" + std::string(5, '\n') + "cd", 10},
      {"leading blanks longer than the cap", blanks_300 + "abc", 5},
      {"Unicode blanks and separators", "\xE3\x80\x80\xC2\x85x\xE2\x80\xA8y\xE2\x80\xA9", 4},
      {"multi-byte characters count once", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80xyz", 4},
      {"invalid and truncated sequences",
       "a\xFF\xC3(\xE2\x82\xF0\x9F\x98"
       "b\xED\xA0\x80"
       "c\xF4\x90\x80\x80",
       30},
      {"a truncated sequence at the end", "ab\xF0\x9F\x98", 30},
      {"CR LF at the cap", "abcd\r\nefgh", 5},
      {"only blanks", " \r\n\t\xE3\x80\x80", 10},
      {"empty", "", 10},
      {"a long line past the cap", std::string(200, 'x') + " tail", 150},
      {"a long line up to the cap, then blanks", std::string(150, 'x') + "  ", 150},
      {"lone CRs between words", "abc\r\r\ndef\rghi~\x7F!", 100},
      {"indented code", "def f():\n    return 1\n\n\n \t  x = 2  \n", 100},
      {"blanks fill the cap exactly", "ab" + std::string(8, ' ') + "c", 10},
  };
  for (const auto& c : cases) {
    const std::string decoded = whole(c.raw);
    const bool longer = cp_length(decoded) > c.cap;
    const std::string expected = longer ? cp_prefix(decoded, c.cap) : decoded;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
      CappedDecoder d(c.cap);
      for (std::size_t i = 0; i < c.raw.size(); i += piece) d.feed(std::string_view(c.raw).substr(i, piece));
      d.finish();
      EXPECT_EQ(d.text(), expected) << c.name << ", pieces of " << piece;
      EXPECT_EQ(d.cut(), longer) << c.name << ", pieces of " << piece;
    }
  }
  // Mixed texts of every kind of piece the decoder takes apart (runs of ASCII, blanks, CRs,
  // multi-byte and invalid sequences), against the whole text decoded at once.
  const std::string parts[] = {"a",        "xyz",          " ",    "\t",   "\n",  "\r", "\r\n",
                               "\xC3\xA9", "\xE3\x80\x80", "\xFF", "\x7F", "\x1C"};
  unsigned seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 500; ++round) {
    std::string raw;
    for (unsigned n = next() % 40; n > 0; --n) raw += parts[next() % std::size(parts)];
    const std::size_t cap = next() % 30;
    const std::string decoded = whole(raw);
    const bool longer = cp_length(decoded) > cap;
    const std::size_t piece = 1 + next() % 9;
    CappedDecoder d(cap);
    for (std::size_t i = 0; i < raw.size(); i += piece) d.feed(std::string_view(raw).substr(i, piece));
    d.finish();
    ASSERT_EQ(d.text(), longer ? cp_prefix(decoded, cap) : decoded) << ::testing::PrintToString(raw) << " cap " << cap;
    ASSERT_EQ(d.cut(), longer) << ::testing::PrintToString(raw) << " cap " << cap;
  }
}
