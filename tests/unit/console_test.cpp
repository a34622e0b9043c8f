#include "shell/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/text.h"
#include "sys/output.h"
#include "test_support.h"

using namespace vorlix::shell;

namespace {

struct StringSink : Sink {
  std::string data;
  void write(std::string_view d) override { data += d; }
};

std::pair<Console, std::shared_ptr<StringSink>> make(bool terminal, bool color) {
  auto sink = std::make_shared<StringSink>();
  return {Console(sink, ConsoleOptions{terminal, color}), sink};
}

}  // namespace

TEST(Console, PlainTextWithoutEscapeCodesOffATerminal) {
  auto [c, sink] = make(false, true);
  c.print("✓ done", styles::bold_green);
  c.print(Line{{"Project: ", styles::bold}, {"demo", styles::cyan}});
  c.print();
  EXPECT_EQ(sink->data, "✓ done\nProject: demo\n\n");
}

TEST(Console, StylesOnATerminalAndColourOffKeepsAttributes) {
  auto [c, sink] = make(true, true);
  c.print("ok", styles::bold_green);
  c.print("x", styles::red);
  EXPECT_EQ(sink->data, "\x1b[1;32mok\x1b[0m\n\x1b[31mx\x1b[0m\n");
  auto [nc, nsink] = make(true, false);
  nc.print("ok", styles::bold_green);
  nc.print("x", styles::red);
  nc.print("d", styles::dim);
  EXPECT_EQ(nsink->data, "\x1b[1mok\x1b[0m\nx\n\x1b[2md\x1b[0m\n");
}

TEST(Console, OutsideTextCannotDriveATerminal) {
  const std::string hostile = "name\x1b]0;pwned\x07\x1b[2J\rX\x7f\xC2\x9b" "1m";
  auto [t, tsink] = make(true, false);
  t.print(hostile);
  EXPECT_EQ(tsink->data.find('\x1b'), std::string::npos);
  EXPECT_EQ(tsink->data.find('\r'), std::string::npos);
  EXPECT_EQ(tsink->data, "name^[]0;pwned^G^[[2J^MX^?\xEF\xBF\xBD" "1m\n");
  // A pipe often ends on a terminal too (a pager, a CI log viewer): the same text, without styles.
  auto [p, psink] = make(false, false);
  p.print(hostile);
  EXPECT_EQ(psink->data, tsink->data);
  // Bidirectional overrides would show the text in another order than it is.
  p.print("a\u202Eb\u2066c");
  EXPECT_EQ(psink->data.substr(tsink->data.size()), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\n");
}

TEST(Console, BorderlessTableWithMinimumWidthsAndJustification) {
  auto [c, sink] = make(false, true);
  Table t;
  t.columns = {{"SHA", styles::cyan, 8, Justify::left},
               {"Changes", {}, 0, Justify::right},
               {"Files", {}, 0, Justify::right},
               {"Message", {}, 0, Justify::left}};
  t.rows = {{"abc12345", "+10/-2", "3", "Fix parser"}, {"def", "+1/-0", "12", "Add\nbody"}};
  c.print_table(t);
  EXPECT_EQ(sink->data,
            "SHA       Changes  Files  Message\n"
            "abc12345   +10/-2      3  Fix parser\n"
            "def         +1/-0     12  Add\n"
            "                          body\n");
}

TEST(Console, TableAlignsWideCharactersByDisplayWidth) {
  auto [c, sink] = make(false, true);
  Table t;
  t.columns = {{"Name", {}, 0, Justify::left}, {"Status", {}, 0, Justify::left}, {"N", {}, 0, Justify::right}};
  t.rows = {{"日本", "✅ active", "1"}, {"abcdef", "📝 draft", "22"}};
  c.print_table(t);
  const auto lines = vorlix::support::split(sink->data, "\n");
  ASSERT_GE(lines.size(), 3u);
  // The last column ends at the same display column on every line.
  const auto w0 = vorlix::support::display_width(lines[0]);
  EXPECT_EQ(vorlix::support::display_width(lines[1]), w0) << sink->data;
  EXPECT_EQ(vorlix::support::display_width(lines[2]), w0) << sink->data;
}

TEST(Console, TableStylesCellsOnATerminal) {
  auto [c, sink] = make(true, true);
  Table t;
  t.columns = {{"ID", styles::dim, 0, Justify::left}};
  t.rows = {{"p1"}};
  c.print_table(t);
  EXPECT_EQ(sink->data, "\x1b[1;2mID\x1b[0m\n\x1b[2mp1\x1b[0m\n");
}

TEST(Console, PanelFitsItsContent) {
  auto [c, sink] = make(false, true);
  Panel p;
  p.title = "Connected";
  p.border = Color::green;
  p.lines = {Line{{"✓ Authenticated — 2 project(s) found"}}, Line{}, Line{{"  vorlix projects", styles::dim}, {"  list"}}};
  c.print_panel(p);
  // The longest line decides the width, not the terminal; the title sits centred in the top border.
  EXPECT_EQ(sink->data,
      "╭───────────── Connected ──────────────╮\n"
      "│ ✓ Authenticated — 2 project(s) found │\n"
      "│                                      │\n"
      "│   vorlix projects  list              │\n"
      "╰──────────────────────────────────────╯\n");
}

TEST(Console, PanelBorderColourFollowsTheColourSetting) {
  Panel p;
  p.border = Color::green;
  p.lines = {Line{{"hi"}}};
  auto [c, sink] = make(true, true);
  c.print_panel(p);
  EXPECT_NE(sink->data.find("\x1b[32m╭"), std::string::npos);
  auto [nc, nsink] = make(true, false);
  nc.print_panel(p);
  EXPECT_EQ(nsink->data, "╭────╮\n│ hi │\n╰────╯\n");
}

TEST(Console, SpinnerOffATerminalWritesNothing) {
  auto [c, sink] = make(false, true);
  {
    Spinner s(c, "working...");
    s.update("still working");
    EXPECT_FALSE(s.active());
  }
  c.print("after");
  EXPECT_EQ(sink->data, "after\n");
}

// The spinner's own thread redraws the status line while the main thread writes lines; every line
// lands whole, the frames come between them, and stopping leaves the line erased and the cursor shown.
TEST(Console, SpinnerOnATerminalShareTheLineWithOutputFromAnotherThread) {
  vorlix::testing::CaptureFd out(1);
  {
    Console terminal(std::make_shared<StringSink>(), ConsoleOptions{true, false});
    Spinner s(terminal, "working...");
    EXPECT_TRUE(s.active());
    for (int i = 0; i < 5; ++i) {
      vorlix::sys::write_fd(1, "line " + std::to_string(i) + "\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      s.update("step " + std::to_string(i));
    }
  }
  out.release();
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden first";
  EXPECT_TRUE(vorlix::support::ends_with(text, "\r\x1b[2K\x1b[?25h")) << "erased, cursor shown";
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(text.find("\r\x1b[2Kline " + std::to_string(i) + "\n"), std::string::npos) << "line " << i << " whole";
  EXPECT_NE(text.find(" step "), std::string::npos) << "a frame drawn by the spinner's thread";
}
