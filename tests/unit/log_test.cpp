#include "logging/log.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/text.h"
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
