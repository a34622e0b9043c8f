// `vorlix submit`: local commits become contributions, and the service's evaluation of each commit
// is shown as it streams back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/sse.h"
#include "commands/command.h"
#include "git/history.h"
#include "shell/console.h"
#include "support/json.h"

namespace vorlix::commands {

Command submit_command();

// The most commits sent through the streaming endpoint; more go to the plain one, whose answer
// carries no evaluation.
inline constexpr std::size_t STREAM_MAX_COMMITS = 10;

// The plain endpoint receives a long range in consecutive requests of at most this much body and
// this many commits each; a single commit larger than the limit goes alone.
inline constexpr std::size_t SUBMIT_MAX_BODY_BYTES = std::size_t{8} << 20;
inline constexpr std::size_t SUBMIT_MAX_COMMITS = 100;

// The commits of one request to the plain endpoint.
struct SubmitChunk {
  std::string body;  // the request body, in wire form
  std::vector<std::string> shas;
};

// Groups commit records, in their order, into request bodies within the limits. A body is the
// text api::wire_text gives for the CommitSubmission of its commits, assembled from the texts of
// the records so that a chunk is held once and a record's diff and bundle can go as soon as it
// has been added.
class SubmitChunker {
 public:
  SubmitChunker(const std::string& repository_url, const std::string& branch,
                std::size_t max_body = SUBMIT_MAX_BODY_BYTES, std::size_t max_commits = SUBMIT_MAX_COMMITS);
  // Takes the next record; gives the chunk before it when the record does not fit in that one.
  std::optional<SubmitChunk> add(const git::CommitRecord& record);
  // The last chunk, when a record is left.
  std::optional<SubmitChunk> finish();

 private:
  std::string head_;  // the body up to the first record: {"repository_url":…,"branch":…,"commits":[
  std::size_t max_body_;
  std::size_t max_commits_;
  SubmitChunk current_;
};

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

// What an interrupted submission says about the commits the service already holds.
std::string interrupted_message(const std::vector<std::string>& received);
// "<n> commit(s) already saved: <sha>, <sha>"; a long list only by its first and last commit, so
// that a range of thousands never makes a line of thousands of hashes (JSON carries them all).
std::string saved_message(const std::vector<std::string>& saved);
// The commits of a list as a line shows them: all of a short list, the ends of a long one.
std::string shown_commits(const std::vector<std::string>& shas);
// Lists up to this many commits in full.
inline constexpr std::size_t COMMITS_LISTED_IN_FULL = 10;

}  // namespace vorlix::commands
