// The lines a streaming submission shows for each event, and its closing summary.
#include <gtest/gtest.h>

#include "commands/submit.h"
#include "commands/submit_stream.h"
#include "support/json.h"

using namespace vorlix;
using support::Json;

namespace {

// Keeps everything the console writes, so that a test can compare the output as one text.
struct RenderSink : shell::Sink {
  std::string data;
  void write(std::string_view d) override { data += d; }
};

// What a test looks at after a run: the whole output, and the shas that the renderer noted from
// received events.
struct Rendered {
  std::string text;
  std::vector<std::string> received;
};

// Renders `events` through a console that is not a terminal (or, with `terminal`, one that is, in
// CI mode so that no spinner thread writes to the real standard output).
Rendered render(const std::vector<api::StreamEvent>& events, bool ci = false, bool terminal = false) {
  // The sink is shared with the console, so its text can still be read here after the renderer has
  // written to it.
  auto sink = std::make_shared<RenderSink>();
  commands::SubmitStreamRenderer r(shell::Console(sink, shell::ConsoleOptions{terminal, true}), false, ci || terminal);
  for (const auto& e : events) r.handle(e);
  // The summary is held back until this call, so the text must not be read before it.
  r.finish();
  return {sink->data, r.received()};
}

Json parse(const char* text) { return support::parse_json(text); }

}  // namespace

// Numbers are rounded with ties going to the even neighbour: 12.5 units show as 12 and 13.5 as 14,
// and a confidence of 0.125 is 12.5 percent, shown as 12%. Missing or null units and confidence
// count as 0, but a missing or null scope is left out altogether. A scope given as the text "0.25"
// is still read as a number, and a missing sha shows as `?`.
TEST(SubmitRender, OneLinePerEvent) {
  struct Case {
    const char* event;
    const char* data;
    const char* line;  // "" when the event shows nothing
  } cases[] = {
      {"received", R"({"sha": "a1", "status": "PENDING"})", "✓ a1 — received\n"},
      {"received", R"({"sha": "a1"})", "✓ a1 — received\n"},
      {"received", R"({"sha": "a1", "status": "duplicate"})", "  a1 — already submitted\n"},
      {"received", R"({"sha": "a1", "status": "PENDING_CLAIM"})",
       "✓ a1 — received (unclaimed, author not on Vorlix)\n"},
      {"received", R"({"status": "pending_claim"})", "✓ ? — received\n"},
      {"scored", R"({"sha": "a1", "units": 12.5, "confidence": 0.855})", "  a1 ✓ 12 units (quality: 86%)\n"},
      {"scored", R"({"sha": "a1", "units": 12.5, "confidence": 0.855, "scope": 0.5})",
       "  a1 ✓ 12 units (quality: 86%, scope: 50%)\n"},
      {"scored", R"({"sha": "a1", "units": 13.5, "confidence": 0.125, "scope": null})",
       "  a1 ✓ 14 units (quality: 12%)\n"},
      {"scored", R"({"units": null, "scope": "0.25"})", "  ? ✓ 0 units (quality: 0%, scope: 25%)\n"},
      {"error", R"({"sha": "a1", "message": "model timed out"})", "  a1 ✗ model timed out\n"},
      {"error", R"({"sha": "a1"})", "  a1 ✗ unknown error\n"},
      {"evaluating", R"({"sha": "a1"})", ""},  // a spinner, which shows only on a terminal
      {"progress", R"({"sha": "a1"})", ""},
      {"", R"({"sha": "a1"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.data);
    // Each case gets a renderer of its own, so no event influences the next line.
    EXPECT_EQ(render({{c.event, parse(c.data)}}).text, c.line);
  }
}

TEST(SubmitRender, CiModeShowsEvaluatingAsAPlainLine) {
  // The first flag turns on CI mode without a terminal, where the same event would otherwise show
  // nothing.
  EXPECT_EQ(render({{"evaluating", parse(R"({"sha": "a1"})")}}, true).text, "  a1 evaluating...\n");
}

// The evaluated count is shown when it is above zero, else the submitted count, so 3 submitted
// with 0 evaluated reads "3 commit(s) submitted". Duplicates get a line of their own when there
// are any. With nothing to count, only the blank line that sets off the summary remains.
TEST(SubmitRender, TheSummaryComesFromTheCompleteEvent) {
  struct Case {
    const char* data;
    const char* text;
  } cases[] = {
      {R"({"submitted": 3, "evaluated": 2, "duplicates": 1})", "\n✓ 2 commit(s) evaluated\n  1 duplicate(s) skipped\n"},
      {R"({"submitted": 3, "evaluated": 0})", "\n✓ 3 commit(s) submitted\n"},
      {R"({"submitted": 0, "duplicates": 4})", "\n  4 duplicate(s) skipped\n"},
      {R"({"evaluated": null, "submitted": 1})", "\n✓ 1 commit(s) submitted\n"},
      {R"({"submitted": 0, "evaluated": 0, "duplicates": 0})", "\n"},
      {R"({})", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(render({{"complete", parse(c.data)}}).text, c.text);
  }
  // Only the last complete event counts, and the summary comes after every line.
  EXPECT_EQ(render({{"complete", parse(R"({"evaluated": 1})")},
                    {"scored", parse(R"({"sha": "b", "units": 1, "confidence": 0.5})")},
                    {"complete", parse(R"({"evaluated": 2})")}})
                .text,
            "  b ✓ 1 units (quality: 50%)\n\n✓ 2 commit(s) evaluated\n");
}

TEST(SubmitRender, StylesOnATerminal) {
  // Duplicates are dim (code 2), received lines green (32), errors red (31) and the closing count
  // bold green (1;32). Each style is reset before the line break, so it cannot run on into the
  // next line.
  const auto r = render({{"received", parse(R"({"sha": "a", "status": "duplicate"})")},
                         {"received", parse(R"({"sha": "b"})")},
                         {"error", parse(R"({"sha": "c", "message": "x"})")},
                         {"complete", parse(R"({"evaluated": 1, "duplicates": 1})")}},
                        true, true);
  EXPECT_EQ(r.text,
            "\x1b[2m  a — already submitted\x1b[0m\n"
            "\x1b[32m✓ b — received\x1b[0m\n"
            "\x1b[31m  c ✗ x\x1b[0m\n"
            "\n"
            "\x1b[1;32m✓ 1 commit(s) evaluated\x1b[0m\n"
            "\x1b[2m  1 duplicate(s) skipped\x1b[0m\n");
}

TEST(SubmitRender, ReceivedShasAreKeptForTheInterruptMessage) {
  // A duplicate counts as saved, since the service already holds it. The scored event for `zz`
  // adds nothing, because only received events are noted, and one without a sha is kept as `?` so
  // that the count stays right.
  const auto r = render({{"received", parse(R"({"sha": "a1", "status": "duplicate"})")},
                         {"scored", parse(R"({"sha": "zz"})")},
                         {"received", parse(R"({"status": "PENDING"})")}});
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(r.received, (std::vector<std::string>{"a1", "?"}));
  EXPECT_EQ(commands::interrupted_message(r.received), "Interrupted. 2 commit(s) already saved: a1, ?");
  EXPECT_EQ(commands::interrupted_message({}), "Interrupted before any commits were saved.");
}
