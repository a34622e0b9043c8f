// How the plain submission of a long range is cut into requests: consecutive commits, within the
// limits of body size and commit count, each body the text the whole payload of its commits gives.
#include <gtest/gtest.h>

#include "api/client.h"
#include "commands/submit_plain.h"
#include "git/history.h"
#include "support/json.h"

using namespace vorlix;
using support::Json;

namespace {

git::CommitRecord record(std::size_t i, std::size_t message_bytes) {
  git::CommitRecord c;
  c.sha = "c" + std::to_string(i);
  c.message = std::string(message_bytes, 'm');
  c.author_name = "Zoë";
  c.committed_at = "2026-01-01T00:00:00+00:00";
  c.files_changed = {"src/a.py"};
  return c;
}

std::size_t wire_size(const git::CommitRecord& c) { return api::wire_text(c.to_json()).size(); }

std::vector<commands::SubmitChunk> chunks_of(const std::vector<git::CommitRecord>& records, std::size_t max_body,
                                             std::size_t max_commits) {
  commands::SubmitChunker chunker("example.com/acme/tool", "main", max_body, max_commits);
  std::vector<commands::SubmitChunk> out;
  for (const auto& r : records)
    if (auto full = chunker.add(r)) out.push_back(std::move(*full));
  if (auto last = chunker.finish()) out.push_back(std::move(*last));
  return out;
}

}  // namespace

TEST(SubmitChunks, ConsecutiveCommitsWithinTheBodyAndCountLimits) {
  // The body of one commit of 100 message bytes, alone in its request.
  const std::size_t one =
      api::wire_text(git::CommitSubmission{"example.com/acme/tool", "main", {record(0, 100)}}.to_json()).size();
  const std::size_t each = wire_size(record(0, 100)) + 1;  // and its comma
  struct Case {
    std::string name;
    std::vector<std::size_t> messages;  // message bytes of each commit
    std::size_t max_body;
    std::size_t max_commits;
    std::vector<std::vector<std::string>> shas;
  };
  const std::vector<Case> cases = {
      {"all fit", {100, 100, 100}, one + 2 * each, 10, {{"c0", "c1", "c2"}}},
      {"exactly two fit", {100, 100, 100, 100, 100}, one + each, 10, {{"c0", "c1"}, {"c2", "c3"}, {"c4"}}},
      {"one byte short of two", {100, 100, 100}, one + each - 1, 10, {{"c0"}, {"c1"}, {"c2"}}},
      {"the count limit", {100, 100, 100, 100, 100}, SIZE_MAX, 2, {{"c0", "c1"}, {"c2", "c3"}, {"c4"}}},
      {"a commit over the limit goes alone", {100, 100, 5000, 100}, one + each, 10, {{"c0", "c1"}, {"c2"}, {"c3"}}},
      {"only one commit, over the limit", {5000}, one, 10, {{"c0"}}},
      {"no commits", {}, one, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<git::CommitRecord> records;
    for (std::size_t i = 0; i < c.messages.size(); ++i) records.push_back(record(i, c.messages[i]));
    const auto chunks = chunks_of(records, c.max_body, c.max_commits);
    std::vector<std::vector<std::string>> shas;
    for (const auto& chunk : chunks) {
      shas.push_back(chunk.shas);
      if (chunk.shas.size() > 1) {
        EXPECT_LE(chunk.body.size(), c.max_body);
      }
    }
    EXPECT_EQ(shas, c.shas);
  }
}

TEST(SubmitChunks, EachBodyIsThePayloadOfItsCommits) {
  // Diffs, bundles, text that needs escaping and bytes that are not UTF-8: each body is exactly what
  // the payload of the same commits gives.
  std::vector<git::CommitRecord> records;
  for (std::size_t i = 0; i < 7; ++i) {
    auto c = record(i, 10);
    c.message = "Fix \"quotes\"\n\ttabs, \x01 and \xff in commit " + std::to_string(i);
    c.diff = "+print('é')\n" + std::string(i * 50, 'x');
    c.context_bundle = Json{{"import_targets", Json::array({Json{{"path", "a.py"}, {"content", "ü\xc3"}}})}};
    c.additions = static_cast<long long>(i);
    records.push_back(std::move(c));
  }
  const auto chunks = chunks_of(records, 1500, 3);
  ASSERT_GT(chunks.size(), 2u);
  std::size_t next = 0;
  for (const auto& chunk : chunks) {
    git::CommitSubmission payload{"example.com/acme/tool", "main", {}};
    for (std::size_t i = 0; i < chunk.shas.size(); ++i) payload.commits.push_back(records[next++]);
    EXPECT_EQ(chunk.body, api::wire_text(payload.to_json()));
  }
  EXPECT_EQ(next, records.size());
}
