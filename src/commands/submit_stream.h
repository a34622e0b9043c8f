// The streaming endpoint of `vorlix submit`: the lines and objects its events show.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/sse.h"
#include "shell/console.h"
#include "support/json.h"

namespace vorlix::commands {

// Shows the events of a streaming submission: one JSON object per event in JSON mode, otherwise a
// line per received / scored / error event, a spinner (or in CI mode a plain line) while a commit
// is evaluated, and the summary of the complete event once the stream ends.
class SubmitStreamRenderer {
 public:
  SubmitStreamRenderer(shell::Console console, bool json, bool ci);
  // With `err`, the line of an `error` event goes there (standard error) instead.
  SubmitStreamRenderer(shell::Console console, shell::Console err, bool json, bool ci);
  ~SubmitStreamRenderer();
  SubmitStreamRenderer(const SubmitStreamRenderer&) = delete;
  SubmitStreamRenderer& operator=(const SubmitStreamRenderer&) = delete;

  void handle(const api::StreamEvent& event);
  // JSON mode prints each event through this (the run's --json and --jq), when set.
  void print_json_with(std::function<void(const support::Json&)> print) { print_json_ = std::move(print); }
  // The stream ended normally.
  void finish();
  void stop_spinner();
  // SHAs of the received events in arrival order ("?" for one without a sha).
  const std::vector<std::string>& received() const { return received_; }
  // An `error` event came: a commit the service could not evaluate.
  bool failed() const { return failed_; }
  // In JSON mode the `complete` event's object carries them (the credential guard's findings), so
  // the run's final result says what was redacted.
  void set_secret_findings(support::Json findings) { secret_findings_ = std::move(findings); }

 private:
  void human(const api::StreamEvent& event);

  shell::Console console_;
  shell::Console err_;
  bool json_;
  bool ci_;
  std::vector<std::string> received_;
  bool failed_ = false;
  std::function<void(const support::Json&)> print_json_;
  std::unique_ptr<shell::Spinner> spinner_;
  std::optional<support::Json> complete_;
  support::Json secret_findings_;
};

}  // namespace vorlix::commands
