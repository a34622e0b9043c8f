// The terminal helper types only when the screen asks for it, so the end-to-end tests that press keys
// do not depend on how fast a loaded machine gets the program to that point.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>

#include "test_support.h"

namespace vt = vorlix::testing;

TEST(PtyHelperTest, TypesOnceTheExpectedTextIsShownAndFailsWhenItNeverIs) {
  // Ctrl-C is ignored for the first moment; typed any earlier it is lost and the script finishes normally.
  const auto r = vt::run_in_pty(
      {"/bin/sh", "-c", "trap '' INT; sleep 0.3; trap - INT; echo ready; sleep 3; echo missed"}, {}, "\x03", "ready");
  EXPECT_EQ(r.signal, SIGINT) << r.out;
  EXPECT_EQ(r.out.find("missed"), std::string::npos) << r.out;

  EXPECT_NONFATAL_FAILURE(vt::run_in_pty({"/bin/sh", "-c", "echo other"}, {}, "x", "ready"),
                          "the terminal never showed \"ready\"");
}
