#include "shell/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/display.h"
#include "support/lines.h"
#include "support/text.h"
#include "sys/output.h"
#include "test_support.h"

using namespace vorlix::shell;

namespace {

struct StringSink : Sink {
  std::string data;
  void write(std::string_view d) override { data += d; }
};

std::pair<Console, std::shared_ptr<StringSink>> make(bool terminal, bool color, std::size_t width = 0) {
  auto sink = std::make_shared<StringSink>();
  return {Console(sink, ConsoleOptions{terminal, color, false, width}), sink};
}

// What a pseudo-terminal's program side wrote, once it has been quiet a moment; closes both ends.
std::string drain(int master, int slave) {
  std::string shown;
  char buf[512];
  for (pollfd pfd{master, POLLIN, 0}; ::poll(&pfd, 1, 200) > 0;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  ::close(slave);
  ::close(master);
  return shown;
}

}  // namespace

TEST(Console, PlainTextWithoutEscapeCodesOffATerminal) {
  auto [c, sink] = make(false, true);
  c.print("✓ done", styles::bold_green);
  c.print(Line{{"Project: ", styles::bold}, {"demo", styles::cyan}});
  c.print();
  EXPECT_EQ(sink->data, "✓ done\nProject: demo\n\n");
}

TEST(Console, StylesOnATerminalAndColourOffIsPlainText) {
  auto [c, sink] = make(true, true);
  c.print("ok", styles::bold_green);
  c.print("x", styles::red);
  EXPECT_EQ(sink->data, "\x1b[1;32mok\x1b[0m\n\x1b[31mx\x1b[0m\n");
  // NO_COLOR, --no-color and CI mode: not a colour, not bold, not dim, on a terminal too.
  auto [nc, nsink] = make(true, false);
  nc.print("ok", styles::bold_green);
  nc.print("x", styles::red);
  nc.print("d", styles::dim);
  nc.print_table(Table{{Column{"Name"}}, {{"a"}}});
  nc.print_panel(Panel{{Line{{"p", styles::bold}}}, "T", Color::green});
  EXPECT_EQ(nsink->data.find('\x1b'), std::string::npos) << nsink->data;
  EXPECT_EQ(nsink->data.rfind("ok\nx\nd\nName\na\n", 0), 0u) << nsink->data;
}

TEST(Console, AnAsciiConsoleDrawsTheSameScreensInAscii) {
  // What the main screens are made of: marks, a table cut to the terminal, a framed panel, and
  // text from the service with characters no ASCII terminal can show.
  const auto draw = [](bool ascii) {
    auto sink = std::make_shared<StringSink>();
    Console c(sink, ConsoleOptions{false, false, false, 30, ascii});
    c.print("✓ Saved — 3 files… ✗ 1 failed ⚠ check");
    c.print_table(Table{{Column{"Title"}, Column{"Status"}},
                        {{"Café: a long title that is cut here", "✅ Approved"}, {"x", "⏳ Pending"}}});
    c.print_panel(Panel{{Line{{"Project: 🚀 naïve"}}}, "Connected"});
    return sink->data;
  };
  const std::string utf8 = draw(false);
  const std::string ascii = draw(true);
  for (const char c : ascii) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << ascii;
  EXPECT_EQ(ascii,
            "v Saved - 3 files... x 1 failed ! check\n"
            "Title               Status\n"
            "Caf\\u00e9: a lon... v Approved\n"
            "x                   ~ Pending\n"
            "+------ Connected ------+\n"
            "| Project: > na\\u00efve |\n"
            "+-----------------------+\n");
  // Line for line the same screen: every row of the UTF-8 one has its ASCII row.
  EXPECT_EQ(vorlix::support::split(utf8, "\n").size(), vorlix::support::split(ascii, "\n").size()) << utf8;
}

TEST(Console, OutsideTextCannotDriveATerminal) {
  const std::string hostile =
      "name\x1b]0;pwned\x07\x1b[2J\rX\x7f\xC2\x9b"
      "1m";
  auto [t, tsink] = make(true, false);
  t.print(hostile);
  EXPECT_EQ(tsink->data.find('\x1b'), std::string::npos);
  EXPECT_EQ(tsink->data.find('\r'), std::string::npos);
  EXPECT_EQ(tsink->data,
            "name^[]0;pwned^G^[[2J^MX^?\xEF\xBF\xBD"
            "1m\n");
  // A pipe often ends on a terminal too (a pager, a CI log viewer): the same text, without styles.
  auto [p, psink] = make(false, false);
  p.print(hostile);
  EXPECT_EQ(psink->data, tsink->data);
  // Bidirectional overrides would show the text in another order than it is.
  p.print("a\u202Eb\u2066c");
  EXPECT_EQ(psink->data.substr(tsink->data.size()),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\n");
}

TEST(Console, BorderlessTableWithMinimumWidthsAndJustification) {
  auto [c, sink] = make(false, false, 200);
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
  auto [c, sink] = make(false, false, 200);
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

// A script reads a table off a terminal: a row per line, whole values apart by tabs, no header, no
// padding, no style, and nothing inside a value that could split its row or its cell.
TEST(Console, OffATerminalATableIsTabSeparatedRowsOfWholeValues) {
  auto [c, sink] = make(false, true);
  Table t;
  t.columns = {{"SHA", styles::cyan, 8, Justify::left, Fit::keep},
               {"Title", {}, 20, Justify::left, Fit::last},
               {"N", {}, 0, Justify::right}};
  const std::string long_title(120, 'x');
  t.rows = {{"abc", long_title, "1"}, {"def", "two\nlines\tand a tab\x1b[2J", ""}};
  c.print_table(t);
  EXPECT_EQ(sink->data, "abc\t" + long_title + "\t1\ndef\ttwo lines and a tab^[[2J\t\n");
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
  p.lines = {Line{{"✓ Authenticated — 2 project(s) found"}}, Line{},
             Line{{"  vorlix projects", styles::dim}, {"  list"}}};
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

// On a narrow terminal the widest text column gives up room first; ids and numbers stay whole, and
// without a width (a pipe, a file) nothing is cut.
TEST(Console, TableShrinksItsWidestTextColumnsToFitTheTerminal) {
  Table t;
  t.columns = {{"Name", {}, 20, Justify::left},
               {"Title", {}, 0, Justify::left},
               {"Units", {}, 0, Justify::right, Fit::keep},
               {"ID", {}, 0, Justify::left, Fit::keep}};
  t.rows = {{"vorlix-demo", "Fix the parser of long event lines in streams", "12.5", "4f3a9c1e"},
            {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-docs-site", "Add\nbody of a commit message", "3.0", "77aa01bc"}};
  auto [wide, wide_sink] = make(false, false);
  wide.print_table(t);
  EXPECT_NE(wide_sink->data.find("Fix the parser of long event lines in streams"), std::string::npos);

  for (const std::size_t width : {40u, 60u}) {
    auto [c, sink] = make(false, false, width);
    c.print_table(t);
    const auto lines = vorlix::support::splitlines(sink->data);
    ASSERT_EQ(lines.size(), 4u) << sink->data;
    for (const auto& line : lines) EXPECT_LE(vorlix::support::display_width(line), width) << line;
    for (const char* whole : {"12.5", "4f3a9c1e", "3.0", "77aa01bc", "Units", "ID"})
      EXPECT_NE(sink->data.find(whole), std::string::npos) << whole << " in\n" << sink->data;
    EXPECT_NE(sink->data.find("…"), std::string::npos) << sink->data;
    // Ids still start in one column on every line.
    const auto id_at = vorlix::support::display_width(lines[0].substr(0, lines[0].find("ID")));
    EXPECT_EQ(vorlix::support::display_width(lines[1].substr(0, lines[1].find("4f3a9c1e"))), id_at) << sink->data;
  }
  // The blanks of the minimum widths go first, then one of the two between columns; then the
  // title, widest, shrinks until it is as wide as the name, and both give up room in turn.
  auto [c, sink] = make(false, false, 40);
  c.print_table(t);
  EXPECT_EQ(sink->data,
            "Name         Title        Units ID\n"
            "vorlix-demo  Fix the par…  12.5 4f3a9c1e\n"
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-docs… Add            3.0 77aa01bc\n"
            "             body of a c…\n");
}

// A listing at 80 columns: a short project name keeps no blanks of its minimum width, and the
// columns beside a title lose no letter while the title is wider than its minimum; a table that cannot fit even so leaves out its
// optional columns, the rightmost first, rather than wrap its rows.
TEST(Console, ATitleKeepsItsRoomAndOptionalColumnsGoBeforeARowWraps) {
  Table t;
  t.columns = {{"Project", {}, 16, Justify::left},
               {"Title", {}, 20, Justify::left, Fit::last},
               {"Status", {}, 12, Justify::left},
               {"Units", {}, 0, Justify::right, Fit::keep},
               {"Quality", {}, 0, Justify::right, Fit::keep},
               {"Submitted", {}, 0, Justify::right, Fit::keep, true}};
  const std::string title = "Teach the routing layer to read trailing slashes the way users type them";
  t.rows = {{"werkzeug", title, "Approved", "12.5", "84%", "3d ago"}};
  auto [c, sink] = make(false, false, 80);
  c.print_table(t);
  const auto lines = vorlix::support::splitlines(sink->data);
  ASSERT_EQ(lines.size(), 2u) << sink->data;
  EXPECT_LE(vorlix::support::display_width(lines[1]), 80u) << sink->data;
  // The title gives what it has beyond its minimum width before the columns beside it lose a letter.
  EXPECT_TRUE(vorlix::support::starts_with(lines[1], "werkzeug Teach the routing layer to read trail… Approved  12.5"))
      << sink->data;
  EXPECT_NE(lines[1].find("3d ago"), std::string::npos) << sink->data;

  t.columns.insert(t.columns.begin(), Column{"ID", {}, 0, Justify::left, Fit::keep});
  t.rows[0].insert(t.rows[0].begin(), "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b");
  auto [narrow, narrow_sink] = make(false, false, 80);
  narrow.print_table(t);
  const auto fewer = vorlix::support::splitlines(narrow_sink->data);
  ASSERT_EQ(fewer.size(), 2u) << narrow_sink->data;
  EXPECT_LE(vorlix::support::display_width(fewer[1]), 80u) << narrow_sink->data;
  EXPECT_EQ(fewer[0].find("Submitted"), std::string::npos) << narrow_sink->data;
  EXPECT_NE(fewer[1].find("3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b"), std::string::npos) << narrow_sink->data;
}

// A panel narrower than its content wraps at blanks inside its frame, keeps its styles, and every row
// of the frame is as wide as the others.
TEST(Console, PanelWrapsAtWordsInsideItsFrameOnANarrowTerminal) {
  Panel p;
  p.title = "Connected";
  p.lines = {Line{{"Repository: "}, {"https://example.com/some-org/a-rather-long-repository-name", styles::cyan}},
             Line{{"Project:    "}, {"vorlix demo", styles::bold}, {" (active)"}},
             Line{{"  vorlix contributions", styles::dim}, {"    view your contributions"}}};
  auto [c, sink] = make(false, false, 30);
  c.print_panel(p);
  EXPECT_EQ(sink->data,
            "╭──────── Connected ─────────╮\n"
            "│ Repository:                │\n"
            "│ https://example.com/some-o │\n"
            "│ rg/a-rather-long-repositor │\n"
            "│ y-name                     │\n"
            "│ Project:    vorlix demo    │\n"
            "│ (active)                   │\n"
            "│   vorlix contributions     │\n"
            "│ view your contributions    │\n"
            "╰────────────────────────────╯\n");
  // The styles follow the words onto their rows.
  auto [t, tsink] = make(true, true, 30);
  t.print_panel(p);
  EXPECT_NE(tsink->data.find("│ Project:    \x1b[1mvorlix demo\x1b[0m    │"), std::string::npos) << tsink->data;
  EXPECT_NE(tsink->data.find("│ \x1b[2m  vorlix contributions\x1b[0m"), std::string::npos) << tsink->data;
  // A title wider than the terminal is cut inside the border.
  p.title = "A title far too long for the narrow terminal";
  auto [n, nsink] = make(false, false, 30);
  n.print_panel(p);
  const auto lines = vorlix::support::splitlines(nsink->data);
  for (const auto& line : lines) EXPECT_EQ(vorlix::support::display_width(line), 30u) << nsink->data;
  EXPECT_EQ(lines[0], "╭ A title far too long for … ╮");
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

// A status line wider than its terminal would wrap, and erasing it would clear only its last row. It
// is cut to the width of the terminal read at each draw, so the next draw after a resize fits too.
TEST(Console, StatusLineIsCutToTheTerminalWidthReadAtEachDraw) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_col = 20;
  ws.ws_row = 10;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const std::string text = "Cannot reach http://127.0.0.1:8000 — retrying in 2 s (attempt 2 of 3)";
  vorlix::sys::status_line_message(slave, text);
  ws.ws_col = 40;
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  vorlix::sys::status_line_message(slave, text);
  vorlix::sys::status_line_message_end();
  const std::string shown = drain(master, slave);
  EXPECT_EQ(shown,
            "\rCannot reach http:…\x1b[K"
            "\r\x1b[2K\rCannot reach http://127.0.0.1:8000 — r…\x1b[K"
            "\r\x1b[2K");
}

TEST(Console, WithoutColourTheStatusLineWritesNoEscapeCode) {
  int master = -1;
  int slave = -1;
  const winsize ws{10, 40, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  vorlix::sys::set_status_line_escapes(false);
  vorlix::sys::status_line_message(slave, "Waiting for the lock, held by 12");
  vorlix::sys::status_line_message(slave, "Retrying in 2 s");
  vorlix::sys::status_line_message_end();
  vorlix::sys::set_status_line_escapes(true);
  const std::string shown = drain(master, slave);
  // Each line is blanked out, as wide as it was, before the next one or the end.
  EXPECT_EQ(shown,
            "\rWaiting for the lock, held by 12"
            "\r" +
                std::string(32, ' ') +
                "\r\rRetrying in 2 s"
                "\r" +
                std::string(15, ' ') + "\r");
}
