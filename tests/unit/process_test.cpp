/*
 * Runs small real programs to check how a child is started, fed, read and waited for. A finished
 * child yields its two streams and its exit status, a non-zero one included, as a plain result,
 * while a failed start and an interrupt arrive as exceptions. ProcessOptions carries the input,
 * directory and environment. The pending interrupt is state shared between threads, so the test
 * that raises one clears it first.
 */
#include "sys/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sys/interrupt.h"
#include "test_support.h"

using namespace vorlix::sys;

TEST(Process, CapturesBothStreamsAndTheExitStatus) {
  const auto r = run_process({"sh", "-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err");
  EXPECT_EQ(r.exit_code, 3);
}

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  // No shell sits in between, which would split the space and expand the star and $HOME. printf
  // repeats its format for each argument, so a bar marks where each one ended.
  const auto r = run_process({"printf", "%s|", "a b", "*", "$HOME", "'q'", "--format=%H"});
  EXPECT_EQ(r.out, "a b|*|$HOME|'q'|--format=%H|");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Each stream is far larger than a pipe holds. A reader that drained standard output to its end
  // first would hang: the child blocks on a full standard error pipe and never closes the other.
  const auto r =
      run_process({"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2"});
  EXPECT_EQ(r.out.size(), 3000000u);
  EXPECT_EQ(r.err.size(), 3000000u);
}

TEST(Process, StandardInputIsEmptyByDefault) {
  // `cat` would wait forever on an inherited terminal; with an empty input it ends at once.
  const auto r = run_process({"cat"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  ProcessOptions o;
  o.stdin_mode = Stdin::data;
  o.stdin_data = "fed";
  EXPECT_EQ(run_process({"cat"}, o).out, "fed");
}

TEST(Process, AChildThatStopsReadingItsInputIsNoHarm) {
  // More input than a pipe holds, to a child that exits without reading: without care the write
  // raises SIGPIPE and ends the test process.
  ProcessOptions o;
  o.stdin_mode = Stdin::data;
  o.stdin_data.assign(4 << 20, 'x');
  const auto r = run_process({"sh", "-c", "echo gone; exit 3"}, o);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "gone\n");
  sigset_t pending;
  sigpending(&pending);
  // Blocking the signal during the write is not enough: one left pending would strike as soon as
  // it is unblocked.
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(Process, WorkingDirectoryAndEnvironment) {
  vorlix::testing::TempDir dir;
  ProcessOptions o;
  o.cwd = dir.path();
  o.env["VORLIX_PROBE"] = "42";
  const auto r = run_process({"sh", "-c", "pwd; echo $VORLIX_PROBE"}, o);
  EXPECT_EQ(r.out, dir.path() + "\n42\n");
}

TEST(Process, AProgramThatCannotBeStartedIsASpawnError) {
  EXPECT_THROW(run_process({"vorlix-no-such-program-xyz"}), SpawnError);
  ProcessOptions o;
  o.cwd = "/nonexistent/dir";
  // The program itself can be started, so the missing directory alone causes the error.
  EXPECT_THROW(run_process({"true"}, o), SpawnError);
}

TEST(Process, WaitsAreInterruptible) {
  clear_pending();
  std::thread t([] {
    // The delay makes it likely that the main thread is already waiting when the interrupt comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    raise_pending(PendingSignal::interrupt);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(run_process({"sleep", "30"}), Interrupted);
  t.join();
  // The bound shows that the wait ended early instead of lasting the child's 30 seconds. The check
  // after it shows that the throw used up the pending signal.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(pending(), PendingSignal::none);
}

TEST(Process, WaitForGivesUpAfterItsTime) {
  Process p({"sleep", "30"});
  // An empty result means that the time ran out before the child ended.
  EXPECT_FALSE(p.wait_for(0.2).has_value());
}
