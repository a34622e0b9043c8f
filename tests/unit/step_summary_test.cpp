// The Markdown of a CI step summary: text from outside stays literal text in a table cell.
#include "commands/step_summary.h"

#include <gtest/gtest.h>

using vorlix::commands::markdown_text;
using vorlix::commands::StepSummary;

// Markdown marks get a backslash, `<`, `>` and `&` become entities, and line breaks and tabs
// become spaces. Other control characters turn into caret text before the escaping: 0x1b gives
// `^[`, whose bracket then becomes `\[`.
TEST(StepSummary, OutsideTextStaysLiteralOnOneLine) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text 1.5", "plain text 1.5"},
      {"a|b", "a\\|b"},
      {"<script>x</script> & co", "&lt;script&gt;x&lt;/script&gt; &amp; co"},
      {"`code` **bold** _it_ ~~gone~~", "\\`code\\` \\*\\*bold\\*\\* \\_it\\_ \\~\\~gone\\~\\~"},
      {"[link](http://x) # not a heading", "\\[link\\](http://x) \\# not a heading"},
      {"back\\slash", "back\\\\slash"},
      {"- not a list", "\\- not a list"},
      {"line\nbreak\ttab", "line break tab"},
      {"bell\x07 esc\x1b", "bell^G esc^\\["},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_text(c.in), c.out) << c.in;
}

TEST(StepSummary, ALaterRowOfAKeyReplacesItsEarlierOne) {
  StepSummary s("vorlix submit");
  s.columns({"Commit", "Result"});
  s.row("a", {"a", "received"});
  s.row("b", {"b", ""});
  s.row("a", {"a", "scored"});
  // Row `a` keeps its first place with its new result, and an empty cell shows as `-`. Status 0
  // adds no line, while 130 adds the interrupted one.
  EXPECT_EQ(s.markdown(0), "\n### vorlix submit\n\n| Commit | Result |\n| --- | --- |\n| a | scored |\n| b | - |\n\n");
  EXPECT_EQ(StepSummary("vorlix eval repo").markdown(130),
            "\n### vorlix eval repo\n\n**Interrupted** (exit status 130)\n\n");
}
