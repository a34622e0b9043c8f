// The console: styled lines, borderless tables, framed panels and a transient spinner, written to
// standard output (or standard error). Styles come only from the program's own spans; outside text
// is never read as markup. Control characters in printed text are neutralised, on a terminal or
// not (a pipe often ends on one), so that outside text can never drive the terminal; off a
// terminal no escape codes are added either.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::shell {

enum class Color : std::uint8_t { none, red, green, yellow, cyan };

struct Style {
  Color color = Color::none;
  bool bold = false;
  bool dim = false;
};

namespace styles {
inline constexpr Style plain{};
inline constexpr Style bold{Color::none, true, false};
inline constexpr Style dim{Color::none, false, true};
inline constexpr Style red{Color::red, false, false};
inline constexpr Style green{Color::green, false, false};
inline constexpr Style yellow{Color::yellow, false, false};
inline constexpr Style cyan{Color::cyan, false, false};
inline constexpr Style bold_green{Color::green, true, false};
inline constexpr Style bold_red{Color::red, true, false};
}  // namespace styles

struct Span {
  std::string text;
  Style style{};
};
using Line = std::vector<Span>;

enum class Justify : std::uint8_t { left, right };

// What a column does when the table is wider than the terminal: text shrinks (cut with "…"), numbers
// and ids keep their full text, as a cut one would read as another value; a title shrinks only once
// the other text columns have given what they can.
enum class Fit : std::uint8_t { shrink, keep, last };

struct Column {
  std::string header;
  Style style{};
  std::size_t min_width = 0;
  Justify justify = Justify::left;
  Fit fit = Fit::shrink;
  // Left out, the rightmost first, on a terminal too narrow for the table without cutting its text
  // (a title down to its minimum width aside), so that what is shown need not be cut to nothing.
  bool optional = false;
};

// On a terminal narrower than the table, the blanks of minimum widths go first, then the space
// between columns, then a title down to its minimum width, then the widest columns that may
// shrink, and the title last. Off a terminal (a pipe, a file) a
// table is rows of tab-separated whole values, without its header: what scripts read.
struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // cells are outside text; a cell may span lines
};

// Sized to its content; on a terminal narrower than that, its lines wrap at word boundaries inside the frame.
struct Panel {
  std::vector<Line> lines;
  std::string title;
  Color border = Color::none;
};

// Where a console writes. Tests use a string sink to see exactly what a terminal would get.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view data) = 0;
};

// A sink on a file descriptor of the process (1 or 2), written through sys::write_fd.
std::shared_ptr<Sink> fd_sink(int fd);

struct ConsoleOptions {
  bool terminal = false;  // escape codes and control-character neutralising
  bool color = true;  // colours and attributes (bold, dim); off: no escape code at all but the spinner's line control
  bool dumb = false;  // a terminal without escape codes: plain text, no spinner, controls still neutralised
  std::size_t width = 0;  // the columns tables and panels fit in; 0: no limit (a pipe, a file)
  bool ascii = false;     // ASCII only: symbols and frames in their ASCII forms, other text escaped
};

class Console {
 public:
  // A console on a file descriptor of the process (1 or 2) in the run's colour and terminal settings;
  // terminal detection from the descriptor.
  Console(int fd, bool no_color, bool dumb_terminal, bool ascii = false);
  // A console on any sink, for tests.
  Console(std::shared_ptr<Sink> sink, ConsoleOptions options);

  bool is_terminal() const { return options_.terminal; }
  bool color() const { return options_.color; }
  bool ascii() const { return options_.ascii; }
  // Escape codes may be written: a terminal that is not a dumb one.
  bool styled_terminal() const { return options_.terminal && !options_.dumb; }
  // Tables go out as tab-separated rows of whole values: neither a terminal nor a width to fit.
  bool piped() const { return !options_.terminal && options_.width == 0; }
  // The columns that tables and panels fit in, 0 for no limit. A console on a terminal reads its width
  // at each use, so output after a resize fits the new one.
  std::size_t width() const;

  void print(std::string_view text = {}, Style style = {});
  void print(const Line& line);
  void print_table(const Table& table);
  void print_panel(const Panel& panel);

  // Renders without writing (what print would write, without the final line break).
  std::string render(const Line& line) const;
  std::vector<std::string> render_table(const Table& table) const;
  std::vector<std::string> render_panel(const Panel& panel) const;

 private:
  std::string styled(std::string_view text, Style style) const;
  std::string clean(std::string_view text) const;

  std::shared_ptr<Sink> sink_;
  ConsoleOptions options_;
  int fd_ = -1;  // the process's descriptor the console writes to, -1 for another sink
};

// A transient status line with a dots spinner, redrawn in place while it lives and erased without
// a trace when stopped or destroyed. Only a terminal console shows it; elsewhere it does nothing.
class Spinner {
 public:
  Spinner(const Console& console, std::string text);
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  void update(std::string text);
  void stop();
  bool active() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorlix::shell
