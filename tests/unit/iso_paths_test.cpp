/*
 * Pins down, as tables of input and expected result, how timestamps turn into ISO text and back
 * and how paths are rewritten as text. The time cases are built around one base instant, so
 * different spellings of it must parse to the same microsecond value. Parsing gives an empty
 * result for malformed text, and formatting followed by parsing must return the starting instant.
 * The path cases use names that need not exist on disk.
 */
#include <gtest/gtest.h>

#include "support/iso_time.h"
#include "support/paths.h"

using namespace vorlix::support;
using namespace std::chrono;

TEST(IsoTime, WritesMicrosecondsOnlyWhenThereAreAny) {
  const SysMicros t = sys_days{2026y / 12 / 15} + 10h + 5min + 7s;
  EXPECT_EQ(format_iso_utc(t), "2026-12-15T10:05:07+00:00");
  EXPECT_EQ(format_iso_utc(t + 123456us), "2026-12-15T10:05:07.123456+00:00");
  EXPECT_EQ(format_iso_utc(t + 5us), "2026-12-15T10:05:07.000005+00:00");
}

TEST(IsoTime, ReadsCommonFormsAndOffsets) {
  const SysMicros base = sys_days{2026y / 12 / 15} + 10h;
  struct Case {
    const char* text;
    SysMicros expect;
  } cases[] = {
      {"2026-12-15T10:00:00+00:00", base},
      {"2026-12-15T10:00:00Z", base},
      {"2026-12-15T10:00:00", base},  // no offset: UTC
      {"2026-12-15 10:00:00", base},
      {"2026-12-15T12:00:00+02:00", base},
      {"2026-12-15T05:30:00-0430", base},
      {"2026-12-15T10:00:00.5+00:00", base + 500000us},
      {"2026-12-15T10:00:00.1234567Z", base + 123456us},
      {"2026-12-15T10:00", base},
      {"2026-12-15", sys_days{2026y / 12 / 15}},
  };
  // The offset is subtracted to reach UTC: 05:30 at -0430 is 10:00. A fraction beyond six digits
  // is cut, not rounded, so .1234567 gives 123456 microseconds.
  for (const auto& c : cases) {
    auto got = parse_iso(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.expect) << c.text;
  }
  // Ranges count as well as syntax: month 13, hour 25 and 30 February fail although their digits
  // are well placed.
  for (const char* bad : {"", "yesterday", "2026-13-01T00:00:00", "2026-12-15T25:00:00", "2026-12-15Tx",
                          "2026-12-15T10:00:00+0", "2026-02-30"}) {
    EXPECT_FALSE(parse_iso(bad)) << bad;
  }
  const auto now = now_utc();
  EXPECT_EQ(parse_iso(format_iso_utc(now)), now);
}

TEST(Paths, LexicalNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b/../c", "a/c"}, {"./a//b/./c", "a/b/c"},
      {"../a", "../a"},    {"a/../../b", "../b"},
      {"a/..", "."},       {"", "."},
      {"/a/../..", "/"},   {"src/app/./__init__.py", "src/app/__init__.py"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

TEST(Paths, JoinDirnameBasename) {
  EXPECT_EQ(join_path("", "x.py"), "x.py");
  EXPECT_EQ(join_path("src", "x.py"), "src/x.py");
  EXPECT_EQ(join_path("src/", "x.py"), "src/x.py");
  EXPECT_EQ(join_path("src", "/abs"), "/abs");
  EXPECT_EQ(dir_name("a/b/c.py"), "a/b");
  EXPECT_EQ(dir_name("c.py"), "");
  EXPECT_EQ(base_name("a/b/c.py"), "c.py");
}

TEST(Paths, RelativePaths) {
  EXPECT_EQ(relative_path("/r/src/a.py", "/r", "/"), "src/a.py");
  EXPECT_EQ(relative_path("src/a.py", ".", "/r"), "src/a.py");
  EXPECT_EQ(relative_path("/r/other/x", "/r/src", "/"), "../other/x");
  EXPECT_EQ(relative_path("/r", "/r", "/"), ".");
  // Both relative arguments are resolved against the third one: /up.py seen from /r/sub is two
  // levels up, hence ../../up.py.
  EXPECT_EQ(relative_path("../up.py", "sub", "/r"), "../../up.py");
}
