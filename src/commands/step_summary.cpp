/*
 * Collects a command's table rows, lines and failures in memory and appends them as Markdown to a
 * CI job's file when the command ends. run_with_step_summary hands the command a context carrying
 * the collector, and code further down records through that shared pointer. Text is stored raw and
 * escaped only while the Markdown is built, so callers must not escape it first.
 */
#include "commands/step_summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/display.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

namespace {

// An empty cell becomes "-": the cells "a" and "" give "| a | - |".
std::string table_row(const std::vector<std::string>& cells) {
  std::string out = "|";
  for (const auto& cell : cells) {
    const std::string text = markdown_text(cell);
    out += " " + (text.empty() ? std::string("-") : text) + " |";
  }
  return out + "\n";
}

// The two fixed numbers follow the shell convention of 128 plus the signal: 2 for SIGINT, 15 for
// SIGTERM.
std::string ending(int exit_status) {
  if (exit_status == shell::EXIT_SIGINT) return "**Interrupted** (exit status 130)";
  if (exit_status == shell::EXIT_SIGTERM) return "**Terminated** (exit status 143)";
  return "**Failed** (exit status " + std::to_string(exit_status) + ")";
}

// Appends the whole text or says why not. The file is the job's (the runner creates it); a FIFO
// without a reader fails at once rather than holding the command up.
std::string append_to(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return std::strerror(errno);
  std::size_t done = 0;
  std::string failure;
  // write may take only part of the text, so the loop goes on from done; an interrupted call is
  // repeated.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since retrying it could loop without end.
    if (n <= 0) {
      failure = n < 0 ? std::strerror(errno) : "nothing was written";
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a late write error, which counts only if no earlier failure is already there
  // to return.
  if (::close(fd) != 0 && failure.empty() && errno != EINTR) failure = std::strerror(errno);
  return failure;
}

void write_summary(const Context& ctx, const std::string& path, const StepSummary& summary, int exit_status) {
  try {
    const std::string failure = append_to(path, summary.markdown(exit_status));
    if (failure.empty()) return;
    ctx.err_console().print("⚠ Cannot write the step summary to " + path + ": " + failure, shell::styles::yellow);
  } catch (const std::exception&) {
    // The summary is an extra; nothing about it may change how the command ended.
  }
}

}  // namespace

StepSummary::StepSummary(std::string title) : title_(std::move(title)) {}

void StepSummary::columns(std::vector<std::string> names) { columns_ = std::move(names); }

// A replaced row keeps its place, so rows stay in the order their keys first came. The key itself
// is not printed; to be seen it must also be a cell.
void StepSummary::row(const std::string& key, std::vector<std::string> cells) {
  for (auto& [k, existing] : rows_) {
    if (k == key) {
      existing = std::move(cells);
      return;
    }
  }
  rows_.emplace_back(key, std::move(cells));
}

void StepSummary::line(std::string text) { lines_.push_back(std::move(text)); }

void StepSummary::failure(std::string message) { failures_.push_back(std::move(message)); }

std::string StepSummary::markdown(int exit_status) const {
  // The blank line first keeps the heading a heading after whatever the file held.
  std::string out = "\n### " + markdown_text(title_) + "\n\n";
  // Without rows the header is dropped as well. The rule takes its width from columns_, so
  // columns() must have been called by now, with as many names as the rows have cells.
  if (!rows_.empty()) {
    out += table_row(columns_);
    std::string rule = "|";
    for (std::size_t i = 0; i < columns_.size(); ++i) rule += " --- |";
    out += rule + "\n";
    for (const auto& [key, cells] : rows_) out += table_row(cells);
    out += "\n";
  }
  for (const auto& text : lines_) out += markdown_text(text) + "\n\n";
  if (!failures_.empty()) {
    out += "**Failures**\n\n";
    for (const auto& message : failures_) out += "- " + markdown_text(message) + "\n";
    out += "\n";
  }
  if (exit_status != shell::EXIT_OK) out += ending(exit_status) + "\n\n";
  return out;
}

std::string markdown_text(std::string_view text) {
  const std::string clean = support::neutralize_controls(text);
  std::string out;
  out.reserve(clean.size());
  // A single pass, so an added backslash or entity is not escaped again: "a|<b" becomes
  // "a\|&lt;b".
  for (char c : clean) {
    switch (c) {
      case '\n':
      case '\t': out += ' '; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\\':
      case '|':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '#':
      case '~':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  // A leading list or quote marker would start a block of its own inside a list item.
  if (!out.empty() && (out[0] == '-' || out[0] == '+')) out.insert(0, "\\");
  return out;
}

// The name doubles as the row's key, so a repeated name overwrites the earlier figure.
void record_figures(const Context& ctx, const std::vector<std::pair<std::string, std::string>>& figures) {
  if (!ctx.summary) return;
  ctx.summary->columns({"Figure", "Value"});
  for (const auto& [name, value] : figures) ctx.summary->row(name, {name, value});
}

int run_with_step_summary(const Context& ctx, const std::string& title, const Run& body) {
  const auto path = ctx.env.value(STEP_SUMMARY_VARIABLE);
  if (!path) return body(ctx);
  // A copy, so the caller's context does not gain the collector; copies made from this one share
  // the same summary.
  Context recording = ctx;
  recording.summary = std::make_shared<StepSummary>(title);
  const StepSummary& summary = *recording.summary;
  int code = shell::EXIT_GENERAL;
  // Handlers are tried in order, so the specific outcomes come before std::exception, the one that
  // adds its message to the failures. Each handler writes the summary and then rethrows the same
  // exception.
  try {
    code = body(recording);
  } catch (const shell::CommandExit& e) {
    write_summary(ctx, *path, summary, e.code);
    throw;
  } catch (const sys::Interrupted&) {
    write_summary(ctx, *path, summary, shell::EXIT_SIGINT);
    throw;
  } catch (const shell::Aborted&) {
    write_summary(ctx, *path, summary, shell::EXIT_SIGINT);
    throw;
  } catch (const sys::Terminated&) {
    write_summary(ctx, *path, summary, shell::EXIT_SIGTERM);
    throw;
  } catch (const std::exception& e) {
    recording.summary->failure(e.what());
    write_summary(ctx, *path, summary, shell::EXIT_GENERAL);
    throw;
  }
  write_summary(ctx, *path, summary, code);
  return code;
}

}  // namespace vorlix::commands
