// `vorlix submit`: local commits become contributions, and the service's evaluation of each commit
// is shown as it streams back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/sse.h"
#include "commands/command.h"
#include "shell/console.h"
#include "support/json.h"

namespace vorlix::commands {

Command submit_command();

// The most commits sent through the streaming endpoint; more go to the plain one, whose answer
// carries no evaluation.
inline constexpr std::size_t STREAM_MAX_COMMITS = 10;

// Shows the events of a streaming submission: one JSON object per event in JSON mode, otherwise a
// line per received / scored / error event, a spinner (or in CI mode a plain line) while a commit
// is evaluated, and the summary of the complete event once the stream ends.
class SubmitStreamRenderer {
 public:
  SubmitStreamRenderer(shell::Console console, bool json, bool ci);
  ~SubmitStreamRenderer();
  SubmitStreamRenderer(const SubmitStreamRenderer&) = delete;
  SubmitStreamRenderer& operator=(const SubmitStreamRenderer&) = delete;

  void handle(const api::StreamEvent& event);
  // The stream ended normally.
  void finish();
  void stop_spinner();
  // SHAs of the received events in arrival order ("?" for one without a sha).
  const std::vector<std::string>& received() const { return received_; }

 private:
  void human(const api::StreamEvent& event);

  shell::Console console_;
  bool json_;
  bool ci_;
  std::vector<std::string> received_;
  std::unique_ptr<shell::Spinner> spinner_;
  std::optional<support::Json> complete_;
};

// What an interrupted streaming submission says about the commits the service already holds.
std::string interrupted_message(const std::vector<std::string>& received);

}  // namespace vorlix::commands
