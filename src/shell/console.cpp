#include "shell/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "support/display.h"
#include "support/text.h"
#include "support/utf8.h"
#include "sys/output.h"
#include "sys/terminal.h"

namespace vorlix::shell {

namespace {

using support::display_width;

class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view data) override { sys::write_fd(fd_, data); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The descriptor behind a sink of the process's streams (a command's context hands its console one),
// -1 for any other sink.
int fd_of(const std::shared_ptr<Sink>& sink) {
  const auto* fd = dynamic_cast<const FdSink*>(sink.get());
  return fd ? fd->fd() : -1;
}

std::string sgr_codes(Style style, bool color) {
  std::string codes;
  auto add = [&](const char* c) {
    if (!codes.empty()) codes += ';';
    codes += c;
  };
  if (style.bold) add("1");
  if (style.dim) add("2");
  if (color) {
    switch (style.color) {
      case Color::red: add("31"); break;
      case Color::green: add("32"); break;
      case Color::yellow: add("33"); break;
      case Color::cyan: add("36"); break;
      case Color::none: break;
    }
  }
  return codes;
}

}  // namespace

std::shared_ptr<Sink> fd_sink(int fd) { return std::make_shared<FdSink>(fd); }

Console::Console(int fd, bool no_color, bool dumb_terminal, bool ascii)
    : sink_(std::make_shared<FdSink>(fd)),
      options_{sys::is_terminal(fd), !no_color, dumb_terminal, 0, ascii},
      fd_(fd) {}

Console::Console(std::shared_ptr<Sink> sink, ConsoleOptions options)
    : sink_(std::move(sink)), options_(options), fd_(fd_of(sink_)) {}

std::size_t Console::width() const {
  if (options_.width != 0 || fd_ < 0 || !options_.terminal) return options_.width;
  return sys::terminal_width(fd_);
}

// Neutralised whether or not the stream is a terminal: a pipe into a pager, a CI log viewer or
// `cat` ends on one just the same.
std::string Console::clean(std::string_view text) const {
  return options_.ascii ? support::ascii_form(support::neutralize_controls(text)) : support::neutralize_controls(text);
}

std::string Console::styled(std::string_view text, Style style) const {
  const std::string cleaned = clean(text);
  // Without colour, no attribute either: NO_COLOR, --no-color and CI mode mean no escape codes.
  if (!styled_terminal() || !options_.color) return cleaned;
  const std::string codes = sgr_codes(style, options_.color);
  if (codes.empty() || cleaned.empty()) return cleaned;
  // Style each line on its own so a line break never carries a colour into the next line's prefix.
  std::string out;
  std::size_t start = 0;
  while (start <= cleaned.size()) {
    std::size_t nl = cleaned.find('\n', start);
    if (nl == std::string::npos) nl = cleaned.size();
    if (nl > start) out += "\x1b[" + codes + "m" + cleaned.substr(start, nl - start) + "\x1b[0m";
    if (nl < cleaned.size()) out += '\n';
    start = nl + 1;
  }
  return out;
}

std::string Console::render(const Line& line) const {
  std::string out;
  for (const auto& span : line) out += styled(span.text, span.style);
  return out;
}

void Console::print(std::string_view text, Style style) { sink_->write(styled(text, style) + "\n"); }

void Console::print(const Line& line) { sink_->write(render(line) + "\n"); }

std::vector<std::string> Console::render_table(const Table& table) const {
  const std::size_t ncols = table.columns.size();
  if (piped()) {
    // For a script: each row on one line, every value whole, the cells apart by tabs; no header,
    // no padding, no style. A line break or tab inside a value would split the row or the cell.
    std::vector<std::string> out;
    for (const auto& row : table.rows) {
      std::vector<std::string> cells;
      for (std::size_t c = 0; c < ncols; ++c) {
        std::string cell = clean(c < row.size() ? row[c] : std::string());
        for (char& ch : cell)
          if (ch == '\n' || ch == '\t' || ch == '\r') ch = ' ';
        cells.push_back(std::move(cell));
      }
      out.push_back(support::join(cells, "\t"));
    }
    return out;
  }
  std::vector<std::size_t> widths(ncols, 0);
  std::vector<std::size_t> natural(ncols, 0);  // what the header and the cells need, without min_width
  // Cells as cleaned lines, so widths are measured on what is shown.
  auto cell_lines = [&](const std::string& cell) { return support::split(clean(cell), "\n"); };
  std::vector<std::vector<std::vector<std::string>>> rows;
  for (std::size_t c = 0; c < ncols; ++c) natural[c] = display_width(clean(table.columns[c].header));
  for (const auto& row : table.rows) {
    std::vector<std::vector<std::string>> cells;
    for (std::size_t c = 0; c < ncols; ++c) {
      cells.push_back(cell_lines(c < row.size() ? row[c] : std::string()));
      for (const auto& l : cells.back()) natural[c] = std::max(natural[c], display_width(l));
    }
    rows.push_back(std::move(cells));
  }
  for (std::size_t c = 0; c < ncols; ++c) widths[c] = std::max(table.columns[c].min_width, natural[c]);
  std::size_t gap = 2;
  if (const std::size_t limit = width(); limit != 0 && ncols != 0) {
    // The room the table needs before any text is cut but a title's, which keeps its minimum width.
    std::size_t needed = ncols - 1;
    for (std::size_t c = 0; c < ncols; ++c)
      needed += table.columns[c].fit == Fit::last ? std::min(natural[c], table.columns[c].min_width) : natural[c];
    if (needed > limit) {
      for (std::size_t c = ncols; c-- > 0;) {
        if (!table.columns[c].optional) continue;
        Table fewer = table;
        fewer.columns.erase(fewer.columns.begin() + static_cast<std::ptrdiff_t>(c));
        for (auto& row : fewer.rows)
          if (c < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(c));
        return render_table(fewer);
      }
    }
    std::size_t total = gap * (ncols - 1);
    for (const std::size_t w : widths) total += w;
    // What gives way first, so that the text that matters most keeps its room: the blanks a minimum
    // width adds, then the space between columns, then the text columns (below).
    for (std::size_t c = 0; c < ncols && total > limit; ++c) {
      const std::size_t spare = std::min(widths[c] - natural[c], total - limit);
      widths[c] -= spare;
      total -= spare;
    }
    if (total > limit) {
      gap = 1;
      total -= ncols - 1;
    }
    // A text column gives up no more than keeps its header (and a few characters) readable.
    std::vector<std::size_t> floor(ncols);
    for (std::size_t c = 0; c < ncols; ++c)
      floor[c] = std::min(widths[c], std::max<std::size_t>(display_width(clean(table.columns[c].header)), 4));
    // A title first gives up what it has beyond its minimum width, then the other text columns give
    // what they can, and the title the rest.
    std::vector<std::size_t> title_floor(ncols);
    for (std::size_t c = 0; c < ncols; ++c) title_floor[c] = std::max(floor[c], table.columns[c].min_width);
    const std::vector<std::pair<Fit, const std::vector<std::size_t>*>> passes = {
        {Fit::last, &title_floor}, {Fit::shrink, &floor}, {Fit::last, &floor}};
    for (const auto& [pass, lowest] : passes) {
      while (total > limit) {
        std::size_t widest = ncols;
        for (std::size_t c = 0; c < ncols; ++c)
          if (table.columns[c].fit == pass && widths[c] > (*lowest)[c] &&
              (widest == ncols || widths[c] > widths[widest]))
            widest = c;
        if (widest == ncols) break;  // what is left may not be cut: the terminal wraps it
        --widths[widest];
        --total;
      }
    }
  }

  std::vector<std::string> out;
  const std::string between(gap, ' ');
  auto emit = [&](const std::vector<std::vector<std::string>>& cells, bool header) {
    std::size_t height = 1;
    for (const auto& c : cells) height = std::max(height, c.size());
    for (std::size_t l = 0; l < height; ++l) {
      std::string line;
      for (std::size_t c = 0; c < ncols; ++c) {
        const auto& col = table.columns[c];
        std::string text = l < cells[c].size() ? cells[c][l] : std::string();
        if (display_width(text) > widths[c]) text = support::fit_width(text, widths[c], options_.ascii ? "..." : "…");
        const std::size_t w = display_width(text);
        const std::string fill(widths[c] > w ? widths[c] - w : 0, ' ');
        const Style style = header ? Style{col.style.color, true, col.style.dim} : col.style;
        if (c) line += between;
        // Styling is applied to already-cleaned text; neutralising is idempotent on it.
        line += col.justify == Justify::right ? fill + styled(text, style) : styled(text, style) + fill;
      }
      // No padding at the table's right edge.
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
    }
  };
  std::vector<std::vector<std::string>> header;
  for (const auto& col : table.columns) header.push_back(cell_lines(col.header));
  emit(header, true);
  for (const auto& row : rows) emit(row, false);
  return out;
}

void Console::print_table(const Table& table) {
  std::string text;
  for (const auto& line : render_table(table)) text += line + "\n";
  sink_->write(text);
}

namespace {

// A run of blanks or of other characters, possibly across spans of different styles.
struct Word {
  Line spans;
  std::size_t width = 0;
  bool blank = false;
};

std::vector<Word> words_of(const Line& line) {
  std::vector<Word> words;
  for (const auto& span : line) {
    std::size_t i = 0;
    while (i < span.text.size()) {
      const bool blank = span.text[i] == ' ';
      std::size_t j = i;
      while (j < span.text.size() && (span.text[j] == ' ') == blank) ++j;
      if (words.empty() || words.back().blank != blank) words.push_back(Word{{}, 0, blank});
      words.back().spans.push_back(Span{span.text.substr(i, j - i), span.style});
      words.back().width += display_width(words.back().spans.back().text);
      i = j;
    }
  }
  return words;
}

// Splits off the first `columns` columns of a word too long for a line of its own (at least one
// character, so that a very narrow panel still ends).
Word take_columns(Word& word, std::size_t columns) {
  Word head;
  while (!word.spans.empty()) {
    Span& span = word.spans.front();
    const std::size_t room = columns - std::min(columns, head.width);
    std::size_t bytes = support::width_prefix(span.text, room);
    if (bytes == 0 && head.width == 0) bytes = support::utf8_sequence_length(static_cast<unsigned char>(span.text[0]));
    if (bytes == 0) break;
    head.spans.push_back(Span{span.text.substr(0, bytes), span.style});
    head.width += display_width(head.spans.back().text);
    span.text.erase(0, bytes);
    if (!span.text.empty()) break;
    word.spans.erase(word.spans.begin());
  }
  word.width -= std::min(word.width, head.width);
  return head;
}

// The line as rows of at most `columns` columns, broken at blanks; the blanks at a break go, and a word
// longer than a row is cut where the row ends.
std::vector<std::pair<Line, std::size_t>> wrap_line(const Line& line, std::size_t columns) {
  std::vector<std::pair<Line, std::size_t>> rows;
  std::vector<Word> row;
  std::size_t used = 0;
  const auto finish = [&](bool at_break) {
    while (at_break && !row.empty() && row.back().blank) {
      used -= row.back().width;
      row.pop_back();
    }
    Line spans;
    for (auto& w : row)
      for (auto& piece : w.spans) {
        // Pieces of one style join again, so a row is styled as the line was.
        const Style& st = piece.style;
        if (!spans.empty() && spans.back().style.color == st.color && spans.back().style.bold == st.bold &&
            spans.back().style.dim == st.dim) {
          spans.back().text += piece.text;
        } else {
          spans.push_back(std::move(piece));
        }
      }
    rows.emplace_back(std::move(spans), used);
    row.clear();
    used = 0;
  };
  for (auto& word : words_of(line)) {
    if (word.blank && used == 0 && !rows.empty()) continue;  // no blanks at the start of a continued row
    if (used + word.width <= columns) {
      used += word.width;
      row.push_back(std::move(word));
      continue;
    }
    if (word.blank) {
      finish(true);
      continue;
    }
    if (used > 0) finish(true);
    while (word.width > columns) {
      Word head = take_columns(word, columns);
      if (head.spans.empty()) break;
      used = head.width;
      row.push_back(std::move(head));
      finish(true);
    }
    if (word.width > 0) {
      used = word.width;
      row.push_back(std::move(word));
    }
  }
  if (!row.empty() || rows.empty()) finish(false);
  return rows;
}

}  // namespace

std::vector<std::string> Console::render_panel(const Panel& panel) const {
  // The frame and one blank on each side take four columns.
  const std::size_t limit = width();
  const std::size_t most = limit == 0 ? std::numeric_limits<std::size_t>::max() : limit > 5 ? limit - 4 : 1;
  std::size_t inner = 0;
  std::vector<std::string> rendered;
  std::vector<std::size_t> widths;
  for (const auto& line : panel.lines) {
    Line cleaned;
    for (const auto& span : line) cleaned.push_back(Span{clean(span.text), span.style});
    for (auto& [row, w] : wrap_line(cleaned, most)) {
      widths.push_back(w);
      rendered.push_back(render(row));
      inner = std::max(inner, w);
    }
  }
  std::string title = panel.title.empty() ? std::string() : " " + clean(panel.title) + " ";
  std::size_t title_w = display_width(title);
  if (title_w > inner) inner = std::min(title_w, most);
  if (title_w > inner + 2) {
    title = " " + support::fit_width(clean(panel.title), inner, options_.ascii ? "..." : "…") + " ";
    title_w = display_width(title);
  }
  const Style border{panel.border, false, false};
  auto rule = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "─";
    return s;
  };
  const std::size_t span = inner + 2;
  std::vector<std::string> out;
  if (title.empty()) {
    out.push_back(styled("╭" + rule(span) + "╮", border));
  } else {
    const std::size_t left = (span - title_w) / 2;
    const std::size_t right = span - title_w - left;
    out.push_back(styled("╭" + rule(left), border) + title + styled(rule(right) + "╮", border));
  }
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    out.push_back(styled("│", border) + " " + rendered[i] + std::string(inner - widths[i], ' ') + " " +
                  styled("│", border));
  }
  out.push_back(styled("╰" + rule(span) + "╯", border));
  return out;
}

void Console::print_panel(const Panel& panel) {
  std::string text;
  for (const auto& line : render_panel(panel)) text += line + "\n";
  sink_->write(text);
}

// ---------------------------------------------------------------------------------------------
// Spinner

struct Spinner::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::thread thread;
  bool stopping = false;
  bool running = false;
  std::string text;
  Style spinner_style;
  bool terminal = false;
  bool color = false;
  bool ascii = false;
  int frame = 0;
};

namespace {

constexpr const char* FRAMES[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr int FRAME_COUNT = 10;
constexpr const char* ASCII_FRAMES[] = {"|", "/", "-", "\\"};
constexpr int ASCII_FRAME_COUNT = 4;

std::string spinner_line(int frame, const std::string& text, bool color, bool ascii) {
  const std::string shown = ascii ? ASCII_FRAMES[frame % ASCII_FRAME_COUNT] : FRAMES[frame % FRAME_COUNT];
  std::string out = color ? "\x1b[32m" + shown + "\x1b[0m" : shown;
  const std::string cleaned = support::neutralize_controls(text);
  return out + " " + (ascii ? support::ascii_form(cleaned) : cleaned);
}

}  // namespace

Spinner::Spinner(const Console& console, std::string text) : state_(std::make_shared<State>()) {
  state_->text = std::move(text);
  state_->terminal = console.styled_terminal();
  if (!state_->terminal) return;
  const bool color = console.color();
  const bool ascii = console.ascii();
  state_->color = color;
  state_->ascii = ascii;
  // One status line at a time: a spinner started while another shows takes over its line.
  sys::status_line_start(state_.get(), STDOUT_FILENO, spinner_line(0, state_->text, color, ascii));
  state_->running = true;
  auto st = state_;
  state_->thread = std::thread([st, color, ascii] {
    std::unique_lock lock(st->mutex);
    while (!st->stopping) {
      st->cv.wait_for(lock, std::chrono::milliseconds(80));
      if (st->stopping) break;
      // Both sets of frames go round within this count.
      st->frame = (st->frame + 1) % (FRAME_COUNT * ASCII_FRAME_COUNT);
      // Nothing shows when another spinner took over the line.
      sys::status_line_draw(st.get(), spinner_line(st->frame, st->text, color, ascii));
    }
  });
}

void Spinner::update(std::string text) {
  if (!state_->running) {
    state_->text = std::move(text);
    return;
  }
  std::lock_guard lock(state_->mutex);
  state_->text = std::move(text);
  // Drawn at once: a line that counts must not lag behind the count until the next frame.
  sys::status_line_draw(state_.get(), spinner_line(state_->frame, state_->text, state_->color, state_->ascii));
}

bool Spinner::active() const { return state_->running; }

void Spinner::stop() {
  if (!state_->running) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
  state_->running = false;
  sys::status_line_end(state_.get());
}

Spinner::~Spinner() { stop(); }

}  // namespace vorlix::shell
