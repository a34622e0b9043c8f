/*
 * Runs git as a child process and gives back its output as text, raw bytes or a stream of pieces.
 * The blocking calls build on one another: run_git decodes what run_git_raw returns, and
 * run_git_capped feeds a decoder through run_git_streamed, which makes a StartedGit and reads it
 * at once. StartedGit and BackgroundGit start git in their constructors and wait for it only when
 * read, the first passing pieces to a callback, the second reading back an in-memory file. Both
 * check the exit status after the wait.
 */
#include "git/git.h"

#include <algorithm>
#include <functional>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "git/spawn.h"
#include "logging/log.h"
#include "support/lines.h"
#include "support/text.h"
#include "support/utf8.h"
#include "sys/process.h"

namespace vorlix::git {

// The base class is initialised before the members, so the message is joined from args and
// git_message before either is moved away.
GitError::GitError(std::vector<std::string> args, int status, std::string git_message)
    : support::KnownFailure("git " + support::join(args, " ") + " failed: " + git_message),
      args_(std::move(args)),
      status_(status),
      git_message_(std::move(git_message)) {}

std::string GitError::reason() const {
  std::string line = git_message_.substr(0, git_message_.find('\n'));
  for (const std::string_view prefix : {"fatal: ", "error: "}) {
    if (line.starts_with(prefix)) {
      line.erase(0, prefix.size());
      break;
    }
  }
  line = support::strip(line);
  return line.empty() ? std::string(what()) : line;
}

std::string GitError::reported() const {
  if (args_.empty()) return reason();
  const std::string command = "git " + args_.front() + " failed";
  // A blank message is answered here because reason() would fall back to what(), which holds all
  // the arguments. With args_ {"log", "x"} and status 128 this gives "git log failed (exit status
  // 128)".
  if (support::strip(git_message_).empty()) return command + " (exit status " + std::to_string(status_) + ")";
  return command + ": " + reason();
}

std::string run_git_raw(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
  sys::ProcessResult r = start_git(args, cwd, input);
  if (r.exit_code != 0) throw_failed(args, r);
  return std::move(r.out);
}

std::string run_git(const std::vector<std::string>& args, const std::string& cwd) {
  return decode_output(run_git_raw(args, cwd));
}

std::string decode_output(const std::string& raw) {
  return support::strip(support::normalize_newlines(support::sanitize_utf8(raw)));
}

std::string quote_path(std::string_view path) {
  static constexpr char LETTER_ESCAPES[] = "abtnvfr";  // for 0x07 to 0x0D
  // The byte is taken as unsigned: as a signed char, anything from 0x80 up would be negative, pass
  // c < 0x20 and be escaped.
  const auto must_quote = [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; };
  if (std::none_of(path.begin(), path.end(), [&](char c) { return must_quote(static_cast<unsigned char>(c)); })) {
    return std::string(path);
  }
  std::string out = "\"";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (!must_quote(c)) {
      out += ch;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x07 && c <= 0x0D) {
      out += '\\';
      out += LETTER_ESCAPES[c - 0x07];
    } else {
      // Three digits are written even for small values, so byte 0x01 followed by the character 2
      // gives \0012 and the digit stays separate.
      out += fmt::format("\\{:03o}", c);
    }
  }
  out += '"';
  return out;
}

CappedText run_git_capped(const std::vector<std::string>& args, const std::string& cwd, std::size_t max_code_points) {
  support::CappedDecoder decoder(max_code_points);
  run_git_streamed(args, cwd, [&](std::string_view piece) { decoder.feed(piece); });
  decoder.finish();
  return {decoder.text(), decoder.cut()};
}

void run_git_streamed(const std::vector<std::string>& args, const std::string& cwd,
                      const std::function<void(std::string_view)>& sink) {
  StartedGit(args, cwd).read(sink);
}

StartedGit::StartedGit(const std::vector<std::string>& args, const std::string& cwd, std::size_t ahead) : args_(args) {
  logging::logger().debug("git {}", support::join(args_, " "));
  sys::ProcessOptions options;
  options.cwd = cwd;
  // sink_ is empty until read() sets it, and the callback holds this, so the object must stay at
  // one address while git runs.
  options.on_stdout = [this](std::string_view piece) { sink_(piece); };
  options.stdout_capacity = ahead;
  ++g_git_processes;
  process_ = std::make_unique<sys::Process>(git_argv(args), options);
}

StartedGit::~StartedGit() = default;

void StartedGit::read(const std::function<void(std::string_view)>& sink) {
  sink_ = sink;
  const sys::ProcessResult r = process_->wait();
  if (r.exit_code != 0) throw GitError(args_, r.exit_code, decode_output(r.err));
}

BackgroundGit::BackgroundGit(const std::vector<std::string>& args, const std::string& cwd) : args_(args) {
  logging::logger().debug("git {}", support::join(args_, " "));
  fd_ = ::memfd_create("git-output", MFD_CLOEXEC);
  if (fd_ < 0) throw sys::SpawnError(errno, "cannot create a file for the output of git");
  sys::ProcessOptions options;
  options.cwd = cwd;
  options.capture_stdout = false;
  options.stdout_fd = fd_;
  ++g_git_processes;
  try {
    // An object whose constructor throws gets no destructor call, so the descriptor is closed here
    // before the error goes on.
    process_ = std::make_unique<sys::Process>(git_argv(args), options);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

BackgroundGit::~BackgroundGit() {
  process_.reset();  // stops git first, if it is still running
  ::close(fd_);
}

std::string BackgroundGit::output() { return decode_output(raw_output()); }

std::string BackgroundGit::raw_output() {
  const sys::ProcessResult r = process_->wait();
  if (r.exit_code != 0) throw GitError(args_, r.exit_code, decode_output(r.err));
  std::string raw;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    // pread takes its own offset, so reading begins at byte 0 wherever the descriptor's position
    // stands.
    const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw GitError("git " + support::join(args_, " ") + ": cannot read its output");
    if (n == 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return raw;
}

}  // namespace vorlix::git
