// The plain endpoint of `vorlix submit`: a long range in consecutive requests within limits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "git/history.h"

namespace vorlix::commands {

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

}  // namespace vorlix::commands
