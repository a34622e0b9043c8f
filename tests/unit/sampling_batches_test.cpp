// The batcher's packing and cutting, and the prompt text built from a batch.
#include <gtest/gtest.h>

#include "sampling/batcher.h"
#include "sampling/prompt_context.h"
#include "support/utf8.h"

using namespace vorlix::sampling;

namespace {

// A selected file whose content estimates at exactly `tokens`.
ScoredFile scored(const std::string& path, std::int64_t tokens, double priority = 0.5, std::int64_t lines = 10,
                  const std::string& reason = "all") {
  auto info = std::make_shared<FileInfo>();
  info->path = path;
  info->lines = lines;
  // Four one-byte characters per token: 18001 tokens give 72,004 characters, and as many bytes.
  return {info, std::string(static_cast<std::size_t>(tokens * 4), 'x'), priority, tokens, reason};
}

// Reduces each batch to its files' token estimates, so a whole packing compares as one nested
// list. On the way it checks that batch_index counts up from 0 and that total_tokens is the sum
// over the batch.
std::vector<std::vector<std::int64_t>> shape(const std::vector<Batch>& batches) {
  std::vector<std::vector<std::int64_t>> out;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    EXPECT_EQ(batches[i].batch_index, static_cast<std::int64_t>(i));
    std::vector<std::int64_t> tokens;
    std::int64_t sum = 0;
    for (const auto& f : batches[i].files) {
      tokens.push_back(f.tokens_est);
      sum += f.tokens_est;
    }
    EXPECT_EQ(batches[i].total_tokens, sum);
    out.push_back(tokens);
  }
  return out;
}

}  // namespace

// The default limit is 18,000 tokens a batch, and reaching it exactly is allowed: three files of
// 6000 share a batch, and one more token opens the next. Earlier batches are not filled up later:
// after 5000 and a cut 18001, the last 5000 starts a third batch, which keeps the input order.
TEST(ContentBatcher, GreedyPackingKeepsOrderAndIndexes) {
  using Shape = std::vector<std::vector<std::int64_t>>;
  struct Case {
    std::vector<std::int64_t> files;
    Shape batches;
  } cases[] = {
      {{}, {}},
      {{6000, 6000, 6000}, {{6000, 6000, 6000}}},
      {{6000, 6000, 6000, 1}, {{6000, 6000, 6000}, {1}}},
      {{10000, 9000}, {{10000}, {9000}}},
      {{18000}, {{18000}}},
      {{5000, 18001, 5000}, {{5000}, {18000}, {5000}}},
      {{18001, 18001}, {{18000}, {18000}}},
      {{0, 18000, 0}, {{0, 18000, 0}}},
  };
  // One batcher serves all cases, so each call must number its batches from 0 again.
  ContentBatcher batcher;
  for (const auto& c : cases) {
    std::vector<ScoredFile> files;
    for (std::size_t i = 0; i < c.files.size(); ++i) files.push_back(scored("f" + std::to_string(i), c.files[i]));
    const auto batches = batcher.batch(files);
    EXPECT_EQ(shape(batches), c.batches);
    std::vector<std::string> order;
    for (const auto& b : batches)
      for (const auto& f : b.files) order.push_back(f.info->path);
    std::vector<std::string> expected;
    for (const auto& f : files) expected.push_back(f.info->path);
    EXPECT_EQ(order, expected);
  }
}

TEST(ContentBatcher, OversizedFileIsCutToTheLimitAndSharesItsRecord) {
  ContentBatcher batcher;
  const auto big = scored("big.py", 18001, 0.7, 900, "key directory");
  const auto exact = scored("exact.py", 18000);
  const auto batches = batcher.batch({big, exact});
  ASSERT_EQ(batches.size(), 2u);
  const ScoredFile& cut = batches[0].files[0];
  // 18,000 tokens at four characters each keep 72,000 characters, and the marker adds 35.
  EXPECT_EQ(vorlix::support::cp_length(cut.content), 72'035u);
  EXPECT_EQ(cut.content, std::string(72'000, 'x') + "\n... (truncated to fit batch limit)");
  // The estimate is the limit itself; counted from the text with its marker, 72,035 / 4 would come
  // out above 18,000.
  EXPECT_EQ(cut.tokens_est, 18'000);
  EXPECT_EQ(batches[0].total_tokens, 18'000);
  EXPECT_EQ(cut.info.get(), big.info.get());
  EXPECT_EQ(cut.priority, 0.7);
  EXPECT_EQ(cut.reason, "key directory");
  EXPECT_EQ(big.content.size(), 72'004u);                 // the input is left alone
  EXPECT_EQ(batches[1].files[0].content, exact.content);  // equal to the limit: not cut

  // Cuts count characters: a multi-byte content is cut after 4,000 code points with a limit of 1,000.
  ScoredFile wide = scored("wide.py", 0);
  // 5000 characters of two bytes make 1250 tokens by characters, but 10,000 bytes. The cut at 1000
  // * 4 = 4000 characters therefore falls at byte 8000; a cut by bytes would keep half as much.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "\xC3\xA9";
  wide.content = text;
  wide.tokens_est = 1250;
  const auto small = ContentBatcher(1000).batch({wide});
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].total_tokens, 1000);
  EXPECT_EQ(small[0].files[0].content, text.substr(0, 8000) + "\n... (truncated to fit batch limit)");
}

namespace {

// The figures are independent of each other (the languages sum to 13,150 lines, not 56,789), so
// the expected text shows which field each line is taken from.
RepoSummary summary_of(std::int64_t batches, std::vector<std::string> dirs) {
  RepoSummary s;
  s.name = "acme/widgets";
  s.total_files = 1234;
  s.total_lines = 56789;
  s.languages = {{".py", 12345}, {".ts", 800}, {"", 5}};
  s.top_directories = std::move(dirs);
  s.tier = RepoSizeTier::LARGE;
  s.strategy = SamplingStrategy::RECENT_PLUS_SAMPLE;
  s.total_batches = batches;
  s.files_sampled = 40;
  return s;
}

}  // namespace

TEST(ContextBuilder, ExactLayout) {
  Batch batch;
  // 0.508 rounds to 0.51. 0.125 is exact in binary and lies midway, and the tie goes to the even
  // digit, giving 0.12.
  batch.files = {scored("src/main.py", 1, 0.508, 120, "entry point, key directory"),
                 scored("lib/util.ts", 2, 0.125, 3, "recent_plus_sample")};
  batch.files[0].content = "print('hi')\n```\nraw fence";
  batch.files[1].content = "export {}";
  batch.total_tokens = 20'000;
  batch.batch_index = 0;

  // With total_batches at 1 the heading carries no batch number. Totals get thousands separators,
  // the pair after "Files sampled" does not, and the empty extension leaves two spaces before its
  // line count. The text ends at the closing fence without a newline.
  const std::string expected =
      "REPOSITORY OVERVIEW:\n"
      "- Name: acme/widgets\n"
      "- Total files: 1,234\n"
      "- Total lines: 56,789\n"
      "- Languages: .py (12,345 lines), .ts (800 lines),  (5 lines)\n"
      "- Files sampled: 40 / 1234\n"
      "- Sampling: recent_plus_sample (large repo)\n"
      "\n"
      "DIRECTORY STRUCTURE (top dirs by LOC):\n"
      "  src/\n"
      "  ./\n"
      "\n"
      "SELECTED FILES (2 files, ~20,000 tokens)\n"
      "Note: Files are selected by priority (recency, structural importance, dependency weight). This is a "
      "representative sample, not the full repo.\n"
      "\n"
      "\n"
      "SOURCE CODE:\n"
      "--- src/main.py (120 lines) [priority=0.51, entry point, key directory]\n"
      "```\n"
      "print('hi')\n```\nraw fence\n"
      "```\n"
      "\n"
      "--- lib/util.ts (3 lines) [priority=0.12, recent_plus_sample]\n"
      "```\n"
      "export {}\n"
      "```";
  EXPECT_EQ(ContextBuilder().build(batch, summary_of(1, {"src", "."})), expected);
}

TEST(ContextBuilder, BatchLineLanguagesAndDirectoryLimits) {
  Batch batch;
  batch.files = {scored("a.py", 3)};
  batch.total_tokens = 3;
  batch.batch_index = 0;
  RepoSummary s = summary_of(3, {});
  // Five languages are listed, by falling line count. .b, .c and .g tie at 7 and keep their given
  // order; .f with 3 takes the last place, so .d and .a drop out.
  s.languages = {{".a", 1}, {".b", 7}, {".c", 7}, {".d", 2}, {".e", 9}, {".f", 3}, {".g", 7}};
  for (int i = 0; i < 12; ++i) s.top_directories.push_back("d" + std::to_string(i));

  const std::string text = ContextBuilder().build(batch, s);
  EXPECT_NE(text.find("\n- Languages: .e (9 lines), .b (7 lines), .c (7 lines), .g (7 lines), .f (3 lines)\n"),
            std::string::npos)
      << text;
  // More than one batch switches the heading to the numbered form, where index 0 prints as 1. Of
  // the twelve directories the list stops after ten, at d9.
  EXPECT_NE(text.find("\n  d9/\n\nBATCH 1 of 3 (1 files, ~3 tokens)\nNote: "), std::string::npos) << text;
  EXPECT_EQ(text.find("d10/"), std::string::npos);

  // No directories and no languages: the empty sections keep their places.
  s.top_directories.clear();
  s.languages.clear();
  s.total_batches = 1;
  const std::string bare = ContextBuilder().build(batch, s);
  EXPECT_NE(bare.find("- Languages: \n"), std::string::npos);
  EXPECT_NE(bare.find("(large repo)\n\n\n\nSELECTED FILES (1 files, ~3 tokens)\n"), std::string::npos) << bare;
}

TEST(ContextBuilder, SummaryFromASampleResult) {
  SampleResult r;
  r.files = {scored("a.py", 1), scored("b.py", 1)};
  r.tier = RepoSizeTier::MEDIUM;
  r.strategy = SamplingStrategy::TOP_DIRS_PLUS_SAMPLE;
  r.total_files_scanned = 7;
  r.total_lines_scanned = 12'000;
  r.languages = {{".py", 12'000}};
  r.top_directories = {"."};
  const RepoSummary s = RepoSummary::from_sample_result(r, "demo", 2);
  EXPECT_EQ(s.name, "demo");
  EXPECT_EQ(s.total_files, 7);
  EXPECT_EQ(s.total_lines, 12'000);
  EXPECT_EQ(s.languages, r.languages);
  EXPECT_EQ(s.top_directories, r.top_directories);
  EXPECT_EQ(s.tier, RepoSizeTier::MEDIUM);
  EXPECT_EQ(s.strategy, SamplingStrategy::TOP_DIRS_PLUS_SAMPLE);
  EXPECT_EQ(s.total_batches, 2);
  EXPECT_EQ(s.files_sampled, 2);

  Batch second;
  second.files = {r.files[1]};
  second.total_tokens = 1;
  second.batch_index = 1;
  // build_single derives the summary from the result itself, so its text must equal that of build
  // with s. The batch has one file, yet "Files sampled" reads 2 because it counts the whole
  // selection.
  const std::string text = ContextBuilder().build_single(r, second, "demo", 2);
  EXPECT_EQ(text, ContextBuilder().build(second, s));
  EXPECT_NE(text.find("BATCH 2 of 2 (1 files, ~1 tokens)"), std::string::npos);
  EXPECT_NE(text.find("- Files sampled: 2 / 7\n- Sampling: top_dirs_plus_sample (medium repo)"), std::string::npos);
}
