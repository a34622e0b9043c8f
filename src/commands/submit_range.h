// What the ways of `vorlix submit` share (its units: submit, the run; submit_plain, the plain
// endpoint; submit_stream, the streaming one): the transient progress line, the readers of the
// service's answers about commits, the CI summary's rows, and how a range that ends early says
// what is saved.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "git/git.h"
#include "git/history.h"
#include "shell/console.h"
#include "support/json.h"

namespace vorlix::api {
class VorlixClient;
}
namespace vorlix::net {
class TransportError;
}

namespace vorlix::commands {

class SecretGuard;

namespace detail {

// The transient line of a long preparation or submission: it draws only on a terminal, and JSON
// and CI runs get none at all.
class ProgressLine {
 public:
  explicit ProgressLine(const Context& ctx) : ctx_(ctx), on_(!ctx.json() && !ctx.settings.ci) {}
  void show(const std::string& text) {
    if (!on_) return;
    if (line_) {
      line_->update(text);
    } else {
      line_.emplace(ctx_.console(), text);
    }
  }
  void preparing(std::size_t done, std::size_t total) {
    show("Preparing " + std::to_string(done) + "/" + std::to_string(total) + " commits…");
  }
  void stop() { line_.reset(); }

 private:
  const Context& ctx_;
  bool on_;
  std::optional<shell::Spinner> line_;
};

// How a submission that ended early tells what the service holds: the commits it answered for,
// and those of a request still on its way, which it may have stored too.
struct RangeEnd {
  std::string message;  // what ended it ("Interrupted.", "Submission failed: …")
  std::vector<std::string> saved;
  std::vector<std::string> in_flight;
  bool interrupted = false;
};

std::string sha_of(const support::Json& data);
bool counted(const support::Json& data, std::string_view name);
// "  <sha> ✓ <figures>", a scored commit's line.
std::string scored_line(const support::Json& data);
void record_commit(const Context& ctx, const std::string& sha, const std::string& result);
void record_totals(const Context& ctx, const support::Json& answer);
void end_range(const Context& ctx, const RangeEnd& end);
std::string broke_off_message(const net::TransportError& e);

// The plain submission (submit_plain.cpp) and the streaming one (submit_stream.cpp).
int submit_basic(api::VorlixClient& client, const std::string& project_id, git::CommitSubmission& submission,
                 bool attach, const Context& ctx, SecretGuard& guard, bool redacted,
                 std::unique_ptr<git::DiffContentsReading> early = {});
int submit_streaming(api::VorlixClient& client, const std::string& project_id, git::CommitSubmission& submission,
                     const Context& ctx, SecretGuard& guard);

}  // namespace detail
}  // namespace vorlix::commands
