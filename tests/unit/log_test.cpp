/*
 * Checks what the shared logger writes to standard error before and after setup_logging. Each test
 * captures file descriptor 2, logs, releases the capture and only then compares the text. The two
 * setup flags choose the lowest level shown: the first lets info through, the second debug as
 * well. Since the state behind logger() outlives a test, the fixture resets it on both sides.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/lines.h"
#include "test_support.h"

using namespace vorlix::logging;
using vorlix::testing::CaptureFd;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { logger().reset(); }
  void TearDown() override { logger().reset(); }
};

TEST_F(LogTest, BeforeSetupOnlyWarningsAndAboveAsTheBareMessage) {
  CaptureFd err(2);
  logger().debug("hidden {}", 1);
  logger().info("hidden");
  logger().error("Unexpected error: {}", "bad option");
  err.release();
  EXPECT_EQ(err.text(), "Unexpected error: bad option\n");
}

TEST_F(LogTest, AfterSetupEachRecordIsOneLevelPrefixedLine) {
  CaptureFd err(2);
  setup_logging(false, true);
  logger().debug("git {}", "rev-parse --is-inside-work-tree");
  logger().info("Retrying GET /v1/projects (status 503, attempt 1/3, waiting 1.0s)");
  logger().warning("careful");
  logger().error("Unexpected error: {}", "x");
  err.release();
  EXPECT_EQ(err.text(),
            "DEBUG: git rev-parse --is-inside-work-tree\n"
            "INFO: Retrying GET /v1/projects (status 503, attempt 1/3, waiting 1.0s)\n"
            "WARNING: careful\n"
            "ERROR: Unexpected error: x\n");
}

TEST_F(LogTest, VerboseGivesInfoButNotDebug) {
  CaptureFd err(2);
  setup_logging(true, false);
  logger().debug("no");
  logger().info("yes");
  err.release();
  EXPECT_EQ(err.text(), "INFO: yes\n");
}

TEST_F(LogTest, LinesFromTwoThreadsNeverInterleave) {
  CaptureFd err(2);
  setup_logging(false, true);
  // Long enough that a message written in several parts could be split by the other thread. A
  // mixed line then equals neither expected string, and the count of 600 catches lost or broken
  // ones.
  const std::string a(300, 'a');
  const std::string b(300, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 300; ++i) logger().debug("{}", a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 300; ++i) logger().debug("{}", b);
  });
  t1.join();
  t2.join();
  err.release();
  const auto lines = vorlix::support::splitlines(err.text());
  ASSERT_EQ(lines.size(), 600u);
  for (const auto& line : lines) EXPECT_TRUE(line == "DEBUG: " + a || line == "DEBUG: " + b) << line;
}

TEST_F(LogTest, ControlBytesAreShownVisiblyWhereverTheLogGoes) {
  // The capture is a file, not a terminal: a pipe into a viewer or a CI log must not get them raw.
  CaptureFd err(2);
  setup_logging(false, true);
  // Control bytes appear in caret form, the byte with 0x40 flipped: ESC 0x1B becomes ^[ and CR
  // 0x0D becomes ^M. U+009B and U+202E, two and three bytes long, each become one U+FFFD.
  logger().debug("git failed for {}", "no\x1b[2Jsuch\rname\x07 \xc2\x9b\xe2\x80\xae");
  logger().warning("{}", "bare\x1b]0;title\x07");
  err.release();
  EXPECT_EQ(err.text(),
            "DEBUG: git failed for no^[[2Jsuch^Mname^G \xef\xbf\xbd\xef\xbf\xbd\n"
            "WARNING: bare^[]0;title^G\n");
}
